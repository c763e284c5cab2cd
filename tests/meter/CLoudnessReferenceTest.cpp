// The loudness meter against libebur128, the peer reference: the same
// samples through both, random and structured programmes, every rate class
// from 8 to 192 kHz, one to eight channels, integer and float formats, fed
// in chunks from one byte to seconds. Momentary, short-term, integrated
// loudness and loudness range agree within 0.01 LU from 32 kHz up (below,
// libebur128's own filter strays from the 48 kHz response: Tolerance), true
// peak within 0.05 dB. Rates whose 100 ms are a whole number of frames
// only: at 11025 Hz libebur128 rounds its step to 1103 frames, where the
// meter's steps stay 100 ms (1102 or 1103 frames), and the two measure
// different blocks.
#include "LoudnessSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace trv7loudness;

namespace {

constexpr int64_t kOrigin = 123456789;  // stream time of the first sample

const TestFormat kU8 = TestFormat::Pcm(1, 8);
const TestFormat kS16 = TestFormat::Pcm(1, 16);
const TestFormat kS24 = TestFormat::Pcm(1, 24);
const TestFormat kS20in24 = TestFormat::Pcm(1, 24).Extensible(20);
const TestFormat kS32 = TestFormat::Pcm(1, 32);
const TestFormat kF32 = TestFormat::Float(1, 32);
const TestFormat kF64 = TestFormat::Float(1, 64);

enum class Kind
{
    Noise,  // white noise whose level jumps every second or two, with gaps
    Tones   // sums of sines, a new mix each segment, channels apart
};

struct Case
{
    const char *name;
    uint32_t rate;
    unsigned channels;
    uint32_t mask;  // 0: the default order
    const TestFormat *format;
    Kind kind;
    double seconds;
    size_t mostChunkBytes;
};

// Segments of random length and level; the level steps make a loudness range.
Programme MakeProgramme(const Case &c, std::mt19937 &random)
{
    Programme p;
    p.channels = c.channels;
    const size_t total = static_cast<size_t>(c.seconds * c.rate);
    std::uniform_real_distribution<double> length(0.3, 2.5), level(-45.0, -6.0), unit(-1.0, 1.0);
    // Tones stay below 20 kHz, as programmes at the high rates do.
    std::uniform_real_distribution<double> frequency(40.0, std::min(0.45 * c.rate, 20000.0));
    std::vector<double> phase(c.channels * 3, 0.0), step(c.channels * 3), gain(c.channels);
    while (p.Frames() < total) {
        const size_t frames = std::min(total - p.Frames(), static_cast<size_t>(length(random) * c.rate));
        const bool gap = unit(random) > 0.8;
        for (unsigned ch = 0; ch < c.channels; ++ch)
            gain[ch] = gap ? 0.0 : std::pow(10.0, (level(random) + 3.0 * unit(random)) / 20.0);
        for (double &s : step)
            s = 2.0 * 3.14159265358979323846 * frequency(random) / c.rate;
        for (size_t f = 0; f < frames; ++f) {
            for (unsigned ch = 0; ch < c.channels; ++ch) {
                double v;
                if (c.kind == Kind::Noise) {
                    v = unit(random);
                } else {
                    v = 0.0;
                    for (unsigned k = 0; k < 3; ++k) {
                        double &ph = phase[ch * 3 + k];
                        v += std::sin(ph) / 3.0;
                        ph = std::fmod(ph + step[ch * 3 + k], 2.0 * 3.14159265358979323846);
                    }
                }
                p.samples.push_back(gain[ch] * v);
            }
        }
    }
    // A quiet end lets both interpolators see the last samples' peaks.
    AppendSilence(p, c.rate, 0.25);
    return p;
}

struct EbuState
{
    ebur128_state *state;
    ~EbuState() { ebur128_destroy(&state); }
};

// libebur128 keeps BS.1770-4's 48 kHz forms at every rate: a high-pass
// numerator of 1, -2, 1, and the bilinear shelf. The meter keeps the 48 kHz
// response instead (CKWeightingFilter.h). The numerator is a constant gain,
// 20 log10(a0 / a0 at 48 kHz) more in libebur128 (+0.21 dB at 8 kHz), taken
// off its figures here; the shelf bends below 32 kHz, by as much as the
// tolerance at that rate allows beyond 0.01 LU (0.2 dB at 1 kHz at 8 kHz).
double ReferenceExcess(uint32_t rate)
{
    auto a0 = [](double fs) {
        const double k = std::tan(3.14159265358979323846 * 38.13547087602444 / fs);
        return 1.0 + k / 0.5003270373238773 + k * k;
    };
    return 20.0 * std::log10(a0(rate) / a0(48000.0));
}

double Tolerance(uint32_t rate)
{
    return rate >= 32000 ? 0.01 : rate >= 22050 ? 0.04 : rate >= 16000 ? 0.08 : 0.25;
}

void ExpectLoudness(double reference, double measured, double tolerance, const char *what, int64_t step)
{
    if (reference < -150.0) {
        EXPECT_LT(measured, -140.0) << what << " at step " << step;
        return;
    }
    EXPECT_NEAR(reference, measured, tolerance) << what << " at step " << step;
}

class LoudnessReference : public testing::TestWithParam<Case>
{
};

TEST_P(LoudnessReference, AgreesWithLibebur128)
{
    const Case &c = GetParam();
    std::mt19937 random(c.rate * 31 + c.channels);
    const Programme programme = MakeProgramme(c, random);
    const std::vector<double> decoded = Decode(programme, *c.format);

    CLoudnessMeter meter;
    ASSERT_TRUE(meter.Start(LayoutOf(*c.format, c.channels), c.rate, c.mask));
    const std::vector<uint8_t> bytes = Encode(programme, *c.format);
    Feed(meter, bytes, kOrigin, RandomChunks(random, bytes.size(), c.mostChunkBytes));

    EbuState ebu{ebur128_init(c.channels, c.rate,
                              EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK |
                                  EBUR128_MODE_SAMPLE_PEAK)};
    ASSERT_NE(ebu.state, nullptr);
    std::vector<float> weights(c.channels);
    CLoudnessMeter::ChannelWeights(c.mask, c.channels, weights.data());
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        const int speaker = weights[ch] == 0.0f ? EBUR128_UNUSED
                            : weights[ch] == 1.0f ? EBUR128_LEFT
                                                  : EBUR128_LEFT_SURROUND;
        ASSERT_EQ(ebur128_set_channel(ebu.state, ch, speaker), EBUR128_SUCCESS);
    }

    const double excess = ReferenceExcess(c.rate);
    const double tolerance = Tolerance(c.rate);
    // Step by step through the reference: its momentary and short-term
    // loudness at each step's end against the meter's history.
    const int64_t steps = static_cast<int64_t>(programme.Frames()) * 10 / c.rate;
    std::vector<double> shortTerms;
    int64_t fed = 0;
    for (int64_t k = 1; k <= steps; ++k) {
        const int64_t next = StepFirstFrame(k, c.rate);
        ASSERT_EQ(ebur128_add_frames_double(ebu.state, decoded.data() + fed * c.channels,
                                            static_cast<size_t>(next - fed)),
                  EBUR128_SUCCESS);
        fed = next;
        double reference, measured;
        if (k >= kMomentarySteps) {
            ASSERT_EQ(ebur128_loudness_momentary(ebu.state, &reference), EBUR128_SUCCESS);
            ASSERT_EQ(meter.MomentaryAt(StepTime(kOrigin, k), &measured), LoudnessResult::Measured);
            ExpectLoudness(reference - excess, measured, tolerance, "momentary", k);
        }
        if (k >= kShortTermSteps) {
            ASSERT_EQ(ebur128_loudness_shortterm(ebu.state, &reference), EBUR128_SUCCESS);
            ASSERT_EQ(meter.ShortTermAt(StepTime(kOrigin, k), &measured), LoudnessResult::Measured);
            ExpectLoudness(reference - excess, measured, tolerance, "short-term", k);
            shortTerms.push_back(reference - excess);
        }
        if (HasFailure())
            return;
    }

    // The range from libebur128's own short-term loudness at every step:
    // ebur128_loudness_range takes a short-term value only each second (Tech
    // 3342 of 2011), the meter one every 100 ms (Tech 3342 of 2016).
    double integrated;
    ASSERT_EQ(ebur128_loudness_global(ebu.state, &integrated), EBUR128_SUCCESS);
    const double range = RangeOfShortTerms(shortTerms);
    TRV7LoudnessFigures whole{}, window{};
    std::vector<double> truePeaks(c.channels), samplePeaks(c.channels);
    std::vector<double> windowTrue(c.channels), windowSample(c.channels);
    ASSERT_EQ(meter.WholeStream(&whole, truePeaks.data(), samplePeaks.data(), c.channels),
              LoudnessResult::Measured);
    ASSERT_EQ(meter.QueryWindow(kOrigin, steps * kStepTime, &window, windowTrue.data(), windowSample.data(),
                                c.channels),
              LoudnessResult::Measured);
    // The whole stream from the histogram and the window from the steps:
    // both within the tolerance of the reference.
    ExpectLoudness(integrated - excess, whole.integrated, tolerance, "integrated (whole stream)", steps);
    ExpectLoudness(integrated - excess, window.integrated, tolerance, "integrated (window)", steps);
    EXPECT_NEAR(range, whole.range, tolerance) << "range (whole stream)";
    EXPECT_NEAR(range, window.range, tolerance) << "range (window)";
    // The whole stream keeps its highest blocks as floats.
    EXPECT_NEAR(whole.maxMomentary, window.maxMomentary, 1e-5);
    EXPECT_NEAR(whole.maxShortTerm, window.maxShortTerm, 1e-5);
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        double peak;
        ASSERT_EQ(ebur128_true_peak(ebu.state, ch, &peak), EBUR128_SUCCESS);
        // From 96 kHz the two oversample differently (libebur128 not at all
        // at 192 kHz), which shows on content near the Nyquist frequency:
        // there only programmes below 20 kHz compare.
        if (c.rate < 96000 || (c.kind == Kind::Tones && c.rate < 192000))
            EXPECT_NEAR(20.0 * std::log10(peak), truePeaks[ch], 0.05) << "true peak of channel " << ch;
        EXPECT_EQ(truePeaks[ch], windowTrue[ch]);
        ASSERT_EQ(ebur128_sample_peak(ebu.state, ch, &peak), EBUR128_SUCCESS);
        EXPECT_NEAR(20.0 * std::log10(peak), samplePeaks[ch], 1e-5) << "sample peak of channel " << ch;
        EXPECT_EQ(samplePeaks[ch], windowSample[ch]);
    }
}

const Case kCases[] = {
    {"s16_stereo_48k_noise", 48000, 2, 0, &kS16, Kind::Noise, 40.0, 20000},
    {"s16_stereo_44k1_tones", 44100, 2, 0, &kS16, Kind::Tones, 40.0, 7},
    {"s24_5_1_48k_tones", 48000, 6, 0, &kS24, Kind::Tones, 30.0, 60000},
    {"s20in24_quad_32k_noise", 32000, 4, 0, &kS20in24, Kind::Noise, 25.0, 3000},
    {"f32_7_1_48k_noise", 48000, 8, 0, &kF32, Kind::Noise, 25.0, 100000},
    {"f32_mono_8k_tones", 8000, 1, 0, &kF32, Kind::Tones, 40.0, 1},
    {"u8_3ch_16k_noise", 16000, 3, 0, &kU8, Kind::Noise, 30.0, 500},
    {"s32_5ch_22k05_tones", 22050, 5, 0, &kS32, Kind::Tones, 30.0, 4000},
    {"f64_stereo_96k_noise", 96000, 2, 0, &kF64, Kind::Noise, 20.0, 400000},
    {"s24_stereo_88k2_tones", 88200, 2, 0, &kS24, Kind::Tones, 20.0, 9000},
    {"f32_stereo_176k4_tones", 176400, 2, 0, &kF32, Kind::Tones, 15.0, 50000},
    {"s16_6ch_192k_noise", 192000, 6, 0, &kS16, Kind::Noise, 12.0, 1 << 20},
    {"f32_7ch_44k1_side_mask", 44100, 7, 0x63F & ~0x8u, &kF32, Kind::Tones, 25.0, 30000},
};

INSTANTIATE_TEST_SUITE_P(Formats, LoudnessReference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
