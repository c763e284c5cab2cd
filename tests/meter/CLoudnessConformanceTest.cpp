// The conformance cases of EBU Tech 3341 ("EBU Mode" loudness and true peak)
// and Tech 3342 (loudness range) that the documents define as synthetic
// signals, generated here as they describe them, each within the documents'
// tolerance: loudness +-0.1 LU, true peak +0.2/-0.4 dB, loudness range
// +-1 LU. The loudness cases run at 48 kHz and at 44.1 kHz; the true-peak
// cases at 48 kHz, the rate they state. Then BS.1770-4's own anchors: its
// K-weighting coefficients at 48 kHz, and a 0 dBFS 997 Hz sine on one front
// channel reading -3.01 LKFS at every rate.
#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace trv7loudness;

namespace {

constexpr int64_t kOrigin = 0;
constexpr double kOff = -std::numeric_limits<double>::infinity();

const StatsFormat kS16{"s16", SampleEncoding::Integer, 2, 16};
const StatsFormat kS24{"s24", SampleEncoding::Integer, 3, 24};
const StatsFormat kF32{"f32", SampleEncoding::Float, 4, 32};

struct Rate
{
    uint32_t rate;
    const StatsFormat *format;
};
const Rate kRates[] = {{48000, &kS24}, {44100, &kS16}, {44100, &kF32}, {48000, &kF32}};

// One stretch of a stereo (or wider) 1 kHz sine.
struct Tone
{
    double seconds;
    double peakDb;  // every channel
};

struct Measured
{
    CLoudnessMeter meter;
    int64_t steps = 0;
};

void Measure(Measured &m, const Programme &programme, uint32_t rate, const StatsFormat &format)
{
    ASSERT_TRUE(m.meter.Start(LayoutOf(format, programme.channels), rate, 0));
    Feed(m.meter, Encode(programme, format), kOrigin, {rate / 7 * format.containerBytes});
    m.steps = static_cast<int64_t>(programme.Frames()) * 10 / rate;
}

Programme StereoTones(uint32_t rate, const std::vector<Tone> &tones)
{
    Programme p;
    p.channels = 2;
    double phase = 0.0;
    for (const Tone &t : tones)
        AppendSine(p, rate, t.seconds, 1000.0, t.peakDb, {}, &phase);
    return p;
}

// The whole stream's figures (the histograms') and those of a window over
// all of it (the steps').
void BothFigures(Measured &m, TRV7LoudnessFigures *pWhole, TRV7LoudnessFigures *pWindow)
{
    ASSERT_EQ(m.meter.WholeStream(pWhole, nullptr, nullptr, 0), LoudnessResult::Measured);
    ASSERT_EQ(m.meter.QueryWindow(kOrigin, m.steps * kStepTime, pWindow, nullptr, nullptr, 0),
              LoudnessResult::Measured);
}

std::string Name(const Rate &r)
{
    return std::to_string(r.rate) + "_" + r.format->name;
}

class Tech3341 : public testing::TestWithParam<Rate>
{
};

// Cases 1 to 5: integrated loudness of stereo 1 kHz sequences; 1 and 2 also
// read their momentary and short-term loudness at the end.
TEST_P(Tech3341, IntegratedLoudnessOfToneSequences)
{
    struct Case
    {
        int number;
        std::vector<Tone> tones;
        double expected;
        bool constant;  // momentary and short-term read the same at the end
    };
    const Case cases[] = {
        {1, {{20.0, -23.0}}, -23.0, true},
        {2, {{20.0, -33.0}}, -33.0, true},
        {3, {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, -23.0, false},
        {4, {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}}, -23.0, false},
        {5, {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}, -23.0, false},
    };
    const Rate &r = GetParam();
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.number));
        Measured m;
        Measure(m, StereoTones(r.rate, c.tones), r.rate, *r.format);
        TRV7LoudnessFigures whole{}, window{};
        BothFigures(m, &whole, &window);
        EXPECT_NEAR(whole.integrated, c.expected, 0.1);
        EXPECT_NEAR(window.integrated, c.expected, 0.1);
        if (c.constant) {
            double momentary, shortTerm;
            ASSERT_EQ(m.meter.MomentaryAt(StepTime(kOrigin, m.steps), &momentary), LoudnessResult::Measured);
            ASSERT_EQ(m.meter.ShortTermAt(StepTime(kOrigin, m.steps), &shortTerm), LoudnessResult::Measured);
            EXPECT_NEAR(momentary, c.expected, 0.1);
            EXPECT_NEAR(shortTerm, c.expected, 0.1);
        }
    }
}

// Case 6: five channels, L R C Ls Rs (the default order of five), each at
// its own level: the surrounds' weight brings them to -23 together.
TEST_P(Tech3341, IntegratedLoudnessOfFiveChannels)
{
    const Rate &r = GetParam();
    Programme p;
    p.channels = 5;
    double phase = 0.0;
    AppendSine(p, r.rate, 20.0, 1000.0, 0.0, {-28.0, -28.0, -24.0, -30.0, -30.0}, &phase);
    Measured m;
    Measure(m, p, r.rate, *r.format);
    TRV7LoudnessFigures whole{};
    ASSERT_EQ(m.meter.WholeStream(&whole, nullptr, nullptr, 0), LoudnessResult::Measured);
    EXPECT_NEAR(whole.integrated, -23.0, 0.1);
}

// Cases 9 and 12: tone bursts whose period is the short-term (3 s: 1.34 s
// at -20 dBFS, 1.66 s at -30 dBFS) or the momentary window (0.4 s: 0.18 s
// at -20, 0.22 s at -30): every short-term or momentary value once the
// window is full reads -23.
TEST_P(Tech3341, ShortTermAndMomentaryOfToneBursts)
{
    const Rate &r = GetParam();
    struct Case
    {
        int number;
        double loud, quiet;
        uint32_t windowSteps;
    };
    for (const Case &c : {Case{9, 1.34, 1.66, kShortTermSteps}, Case{12, 0.18, 0.22, kMomentarySteps}}) {
        SCOPED_TRACE("case " + std::to_string(c.number));
        std::vector<Tone> tones;
        for (int i = 0; i < 20; ++i) {
            tones.push_back({c.loud, -20.0});
            tones.push_back({c.quiet, -30.0});
        }
        Measured m;
        Measure(m, StereoTones(r.rate, tones), r.rate, *r.format);
        for (int64_t k = c.windowSteps; k <= m.steps; ++k) {
            double lufs;
            const LoudnessResult result = c.windowSteps == kShortTermSteps
                                              ? m.meter.ShortTermAt(StepTime(kOrigin, k), &lufs)
                                              : m.meter.MomentaryAt(StepTime(kOrigin, k), &lufs);
            ASSERT_EQ(result, LoudnessResult::Measured) << "step " << k;
            ASSERT_NEAR(lufs, -23.0, 0.1) << "step " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Tech3341, testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<Rate> &info) { return Name(info.param); });

// Cases 15 to 19: sines at 48 kHz whose peaks fall between the samples;
// the true peak reads the sine's peak, not the samples'.
TEST(Tech3341TruePeak, SinesBetweenTheSamples)
{
    struct Case
    {
        int number;
        double fraction;  // of the sample rate
        double peakDb;
        double phaseDegrees;
        double expected;
    };
    const Case cases[] = {
        {15, 1.0 / 4, -6.0, 0.0, -6.0},
        {16, 1.0 / 4, -6.0, 45.0, -6.0},
        {17, 1.0 / 6, -6.0, 60.0, -6.0},
        {18, 1.0 / 8, -6.0, 67.5, -6.0},
        // The samples at 0 dBFS, the sine's peak 3 dB above them.
        {19, 1.0 / 4, 20.0 * std::log10(std::sqrt(2.0)), 45.0, 3.0},
    };
    const uint32_t rate = 48000;
    for (const StatsFormat *format : {&kS24, &kF32}) {
        for (const Case &c : cases) {
            if (c.expected > 0.0 && !format->IsFloat())
                continue;  // beyond full scale only floats can hold the sine itself
            SCOPED_TRACE("case " + std::to_string(c.number) + " " + format->name);
            Programme p;
            p.channels = 2;
            double phase = c.phaseDegrees * 3.14159265358979323846 / 180.0;
            AppendSine(p, rate, 5.0, c.fraction * rate, c.peakDb, {}, &phase);
            Measured m;
            Measure(m, p, rate, *format);
            // The steady sine: its abrupt start and end ring in any
            // band-limited interpolation, and are not what the case measures.
            TRV7LoudnessFigures window{};
            double truePeaks[2], samplePeaks[2];
            ASSERT_EQ(m.meter.QueryWindow(StepTime(kOrigin, 5), 40 * kStepTime, &window, truePeaks, samplePeaks, 2),
                      LoudnessResult::Measured);
            for (double tp : truePeaks) {
                EXPECT_LE(tp, c.expected + 0.2);
                EXPECT_GE(tp, c.expected - 0.4);
            }
        }
    }
}

// Case 19 as a 24-bit file carries it: samples at full scale (the highest
// code), the sine between them 3 dB higher.
TEST(Tech3341TruePeak, FullScaleSamplesOfAnIntegerFormat)
{
    const StatsFormat &format = kS24;
    const uint32_t rate = 48000;
    Programme p;
    p.channels = 2;
    double phase = 3.14159265358979323846 / 4;
    AppendSine(p, rate, 5.0, rate / 4.0, 20.0 * std::log10(std::sqrt(2.0)), {}, &phase);
    // The coding clamps each sample to the highest code, 0 dBFS.
    Measured m;
    Measure(m, p, rate, format);
    TRV7LoudnessFigures window{};
    double truePeaks[2], samplePeaks[2];
    ASSERT_EQ(m.meter.QueryWindow(StepTime(kOrigin, 5), 40 * kStepTime, &window, truePeaks, samplePeaks, 2),
              LoudnessResult::Measured);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(samplePeaks[ch], 0.0, 0.001);
        EXPECT_LE(truePeaks[ch], 3.0 + 0.2);
        EXPECT_GE(truePeaks[ch], 3.0 - 0.4);
    }
}

class Tech3342 : public testing::TestWithParam<Rate>
{
};

// Cases 1 to 4: stereo 1 kHz steps of 20 s each.
TEST_P(Tech3342, LoudnessRangeOfToneSteps)
{
    struct Case
    {
        int number;
        std::vector<double> levels;
        double expected;
    };
    const Case cases[] = {
        {1, {-20.0, -30.0}, 10.0},
        {2, {-20.0, -15.0}, 5.0},
        {3, {-40.0, -20.0}, 20.0},
        {4, {-50.0, -35.0, -20.0, -35.0, -50.0}, 15.0},
    };
    const Rate &r = GetParam();
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.number));
        std::vector<Tone> tones;
        for (double level : c.levels)
            tones.push_back({20.0, level});
        Measured m;
        Measure(m, StereoTones(r.rate, tones), r.rate, *r.format);
        TRV7LoudnessFigures whole{}, window{};
        BothFigures(m, &whole, &window);
        EXPECT_NEAR(whole.range, c.expected, 1.0);
        EXPECT_NEAR(window.range, c.expected, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Tech3342, testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<Rate> &info) { return Name(info.param); });

// BS.1770-4 Annex 1, tables 1 and 2: the coefficients at 48 kHz.
TEST(KWeighting, CoefficientsAt48kHzAreTheStandards)
{
    CKWeightingFilter::Biquad shelf, highPass;
    CKWeightingFilter::Design(48000, &shelf, &highPass);
    const struct
    {
        double got, want;
    } figures[] = {
        {shelf.b0, 1.53512485958697},     {shelf.b1, -2.69169618940638},
        {shelf.b2, 1.19839281085285},     {shelf.a1, -1.69065929318241},
        {shelf.a2, 0.73248077421585},     {highPass.b0, 1.0},
        {highPass.b1, -2.0},              {highPass.b2, 1.0},
        {highPass.a1, -1.99004745483398}, {highPass.a2, 0.99007225036621},
    };
    for (const auto &f : figures)
        EXPECT_NEAR(f.got, f.want, 1e-10);
}

// The filter's response at each rate against the one at 48 kHz, the
// standard's, up to 0.45 of the rate: the derivation keeps the response,
// not the coefficients.
TEST(KWeighting, EveryRateHasTheResponseOf48kHz)
{
    auto response = [](uint32_t rate, double frequency) {
        CKWeightingFilter::Biquad s, h;
        CKWeightingFilter::Design(rate, &s, &h);
        const double phi = std::pow(std::sin(3.14159265358979323846 * frequency / rate), 2);
        // |b0 + b1 z^-1 + b2 z^-2|^2 at z = e^{jw}, in phi = sin^2(w / 2).
        auto power = [phi](double c0, double c1, double c2) {
            return (c0 + c1 + c2) * (c0 + c1 + c2) - 4.0 * phi * (c0 * c1 + c1 * c2 + 4.0 * c0 * c2) +
                   16.0 * c0 * c2 * phi * phi;
        };
        return 10.0 * std::log10(power(s.b0, s.b1, s.b2) / power(1.0, s.a1, s.a2) *
                                 power(h.b0, h.b1, h.b2) / power(1.0, h.a1, h.a2));
    };
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 88200u, 96000u, 176400u, 192000u}) {
        for (double frequency : {20.0, 40.0, 100.0, 500.0, 1000.0, 1500.0, 2000.0, 3000.0, 5000.0, 8000.0,
                                 12000.0, 16000.0, 20000.0}) {
            if (frequency > 0.45 * rate)
                continue;
            SCOPED_TRACE(std::to_string(rate) + " Hz at " + std::to_string(frequency) + " Hz");
            EXPECT_NEAR(response(rate, frequency), response(48000, frequency), rate < 11025 ? 0.04 : 0.015);
        }
    }
}

// BS.1770-4's anchor: a 0 dBFS 997 Hz sine on one front channel reads
// -3.01 LKFS, at every rate from 8 to 192 kHz, through the whole meter.
TEST(KWeighting, FullScaleSineReadsMinus3LkfsAtEveryRate)
{
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
        SCOPED_TRACE(rate);
        Programme p;
        p.channels = 2;
        double phase = 0.0;
        AppendSine(p, rate, 4.0, 997.0, 0.0, {0.0, kOff}, &phase);
        Measured m;
        Measure(m, p, rate, kF32);
        TRV7LoudnessFigures whole{};
        ASSERT_EQ(m.meter.WholeStream(&whole, nullptr, nullptr, 0), LoudnessResult::Measured);
        EXPECT_NEAR(whole.integrated, -3.01, rate < 11025 ? 0.04 : 0.02);
    }
}

} // namespace
