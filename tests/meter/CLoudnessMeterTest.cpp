// The loudness meter's own rules: the floor of quiet programmes, how a
// window's edges map to steps, the kept span and what outlives it, the reset
// rules, floats out of range, clipped integer codes, the channel weights,
// the store's bounds, and queries racing the capture.
#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using namespace trv7loudness;

namespace {

constexpr int64_t kOrigin = 5000000000;  // 500 s into the stream
constexpr int64_t S = kStepTime;

const TestFormat kU8 = TestFormat::Pcm(1, 8);
const TestFormat kS16 = TestFormat::Pcm(1, 16);
const TestFormat kF32 = TestFormat::Float(1, 32);
const TestFormat kF64 = TestFormat::Float(1, 64);

Programme Tones(unsigned channels, uint32_t rate, const std::vector<std::pair<double, double>> &secondsAndDb)
{
    Programme p;
    p.channels = channels;
    double phase = 0.0;
    for (const auto &[seconds, db] : secondsAndDb)
        AppendSine(p, rate, seconds, 1000.0, db, {}, &phase);
    return p;
}

void Measure(CLoudnessMeter &meter, const Programme &p, const TestFormat &format, uint32_t rate,
         int64_t origin = kOrigin, uint32_t mask = 0)
{
    ASSERT_TRUE(meter.Start(LayoutOf(format, p.channels), rate, mask));
    Feed(meter, Encode(p, format), origin, {4801});
}

void ExpectFinite(const TRV7LoudnessFigures &f)
{
    for (double v : {f.integrated, f.range, f.maxMomentary, f.maxShortTerm}) {
        EXPECT_FALSE(std::isnan(v));
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, kLoudnessFloor);
    }
}

TEST(LoudnessMeter, SilenceReadsTheFloorNeverNaN)
{
    for (const TestFormat *format : {&kU8, &kS16, &kF32}) {
        SCOPED_TRACE(FormatName(*format));
        Programme p;
        p.channels = 2;
        AppendSilence(p, 48000, 5.0);
        CLoudnessMeter meter;
        Measure(meter, p, *format, 48000);
        TRV7LoudnessFigures whole{}, window{};
        double tp[2], sp[2], momentary, shortTerm;
        ASSERT_EQ(meter.WholeStream(&whole, tp, sp, 2), LoudnessResult::Measured);
        ASSERT_EQ(meter.QueryWindow(kOrigin, 50 * S, &window, tp, sp, 2), LoudnessResult::Measured);
        ASSERT_EQ(meter.MomentaryAt(kOrigin + 50 * S, &momentary), LoudnessResult::Measured);
        ASSERT_EQ(meter.ShortTermAt(kOrigin + 50 * S, &shortTerm), LoudnessResult::Measured);
        for (const TRV7LoudnessFigures &f : {whole, window}) {
            ExpectFinite(f);
            EXPECT_EQ(f.integrated, kLoudnessFloor);
            EXPECT_EQ(f.maxMomentary, kLoudnessFloor);
            EXPECT_EQ(f.maxShortTerm, kLoudnessFloor);
            EXPECT_EQ(f.range, 0.0);
        }
        EXPECT_EQ(momentary, kLoudnessFloor);
        EXPECT_EQ(shortTerm, kLoudnessFloor);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(tp[c], kLoudnessFloor);
            EXPECT_EQ(sp[c], kLoudnessFloor);
        }
    }
}

// Step k of channel 0 holds the constant (k + 1) / 128, of channel 1
// (40 - k) / 128: a window's sample peaks name its last and first steps.
class WindowEdges : public testing::Test
{
protected:
    void SetUp() override
    {
        const uint32_t rate = 8000;
        Programme p;
        p.channels = 2;
        for (int k = 0; k < 40; ++k)
            for (uint32_t f = 0; f < rate / 10; ++f) {
                p.samples.push_back((k + 1) / 128.0);
                p.samples.push_back((40 - k) / 128.0);
            }
        Measure(meter, p, kF32, rate);
    }
    // The window's first and last step, or -1 for what did not measure.
    std::pair<int, int> Steps(int64_t start, int64_t duration, LoudnessResult *pResult)
    {
        TRV7LoudnessFigures f{};
        double tp[2], sp[2];
        *pResult = meter.QueryWindow(start, duration, &f, tp, sp, 2);
        if (*pResult != LoudnessResult::Measured)
            return {-1, -1};
        return {static_cast<int>(40 - std::lround(std::pow(10.0, sp[1] / 20.0) * 128)),
                static_cast<int>(std::lround(std::pow(10.0, sp[0] / 20.0) * 128) - 1)};
    }
    CLoudnessMeter meter;
};

TEST_F(WindowEdges, StepsWhollyInsideTheWindow)
{
    const struct
    {
        int64_t start, duration;
        LoudnessResult result;
        int first, last;
    } cases[] = {
        {kOrigin + 2 * S, 3 * S, LoudnessResult::Measured, 2, 4},
        {kOrigin + 2 * S + 1, 3 * S, LoudnessResult::Measured, 3, 4},     // step 2 starts before it
        {kOrigin + 2 * S - 1, 3 * S, LoudnessResult::Measured, 2, 3},     // step 4 ends after it
        {kOrigin + 2 * S, 3 * S - 1, LoudnessResult::Measured, 2, 3},
        {kOrigin + 2 * S, 3 * S + 1, LoudnessResult::Measured, 2, 4},
        {kOrigin + 2 * S, S, LoudnessResult::Measured, 2, 2},
        {kOrigin + 2 * S + 1, S, LoudnessResult::NoData, -1, -1},         // no whole step
        {kOrigin + 2 * S, 0, LoudnessResult::NoData, -1, -1},
        {kOrigin + 2 * S, -S, LoudnessResult::NoData, -1, -1},
        // The kept span's edges: all of it, and a step beyond either end.
        {kOrigin, 40 * S, LoudnessResult::Measured, 0, 39},
        {kOrigin - 1, 40 * S + 2, LoudnessResult::Measured, 0, 39},
        {kOrigin - S, 41 * S, LoudnessResult::OutsideSpan, -1, -1},
        {kOrigin, 41 * S, LoudnessResult::OutsideSpan, -1, -1},
        {kOrigin + 39 * S, S, LoudnessResult::Measured, 39, 39},
        // Stream times that do not fit the arithmetic.
        {INT64_MIN, 10 * S, LoudnessResult::OutsideSpan, -1, -1},
        {INT64_MAX - S, INT64_MAX, LoudnessResult::OutsideSpan, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " duration " << c.duration);
        LoudnessResult result;
        const auto [first, last] = Steps(c.start, c.duration, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(WindowEdges, MomentaryAndShortTermEndAtTheLastBoundaryBeforeTheTime)
{
    double lufs;
    EXPECT_EQ(meter.MomentaryAt(kOrigin + 4 * S, &lufs), LoudnessResult::Measured);
    EXPECT_EQ(meter.MomentaryAt(kOrigin + 4 * S - 1, &lufs), LoudnessResult::OutsideSpan);
    EXPECT_EQ(meter.MomentaryAt(kOrigin + 40 * S + S - 1, &lufs), LoudnessResult::Measured);
    EXPECT_EQ(meter.MomentaryAt(kOrigin + 41 * S, &lufs), LoudnessResult::OutsideSpan);
    EXPECT_EQ(meter.ShortTermAt(kOrigin + 30 * S, &lufs), LoudnessResult::Measured);
    EXPECT_EQ(meter.ShortTermAt(kOrigin + 29 * S, &lufs), LoudnessResult::OutsideSpan);
    EXPECT_EQ(meter.MomentaryAt(INT64_MIN, &lufs), LoudnessResult::OutsideSpan);
    EXPECT_EQ(meter.MomentaryAt(kOrigin, nullptr), LoudnessResult::NullPointer);
    // Any time inside step 10 names the block that ends where it begins.
    double a, b;
    ASSERT_EQ(meter.MomentaryAt(kOrigin + 10 * S, &a), LoudnessResult::Measured);
    ASSERT_EQ(meter.MomentaryAt(kOrigin + 11 * S - 1, &b), LoudnessResult::Measured);
    EXPECT_EQ(a, b);
}

// The range takes the short-term value of every step: a window of n steps
// ranges over the n - 29 short-term values that end at its step boundaries
// 30 to n, the whole stream over those that end at each of its boundaries
// from the 30th on; each held against the range of the meter's own
// short-term loudness at those boundaries.
TEST(LoudnessMeter, RangeTakesTheShortTermValueOfEveryStep)
{
    // Levels that change within a second or two, a stretch below the
    // absolute gate and one more than 20 LU below the rest: 18 s, 180 steps.
    const Programme p = Tones(2, 48000,
                              {{1.3, -20.0}, {0.7, -31.0}, {2.1, -24.0}, {0.9, -38.0}, {1.7, -18.0},
                               {4.0, -80.0}, {1.6, -27.0}, {3.5, -50.0}, {2.2, -22.0}});
    CLoudnessMeter meter;
    Measure(meter, p, kS16, 48000);
    const int64_t steps = 180;
    auto shortTerms = [&](int64_t first, int64_t n) {
        std::vector<double> values;
        for (int64_t k = first + kShortTermSteps; k <= first + n; ++k) {
            double lufs = 0.0;
            EXPECT_EQ(meter.ShortTermAt(kOrigin + k * S, &lufs), LoudnessResult::Measured) << "step " << k;
            values.push_back(lufs);
        }
        return values;
    };
    const struct
    {
        int64_t first, n;
        bool ranged;  // has two values above the gates
    } windows[] = {
        {0, 30, false},   // one short-term value
        {0, 31, true},    // two: the percentiles are the two of them
        {0, 39, true},    // ten, where values 1 s apart would be one
        {7, 45, true},
        {13, 100, true},
        {55, 125, true},  // the stretch below the absolute gate first
        {68, 39, false},  // all below the absolute gate
        {0, steps, true},
    };
    for (const auto &w : windows) {
        SCOPED_TRACE(testing::Message() << "steps " << w.first << " to " << w.first + w.n - 1);
        TRV7LoudnessFigures f{};
        ASSERT_EQ(meter.QueryWindow(kOrigin + w.first * S, w.n * S, &f, nullptr, nullptr, 0), LoudnessResult::Measured);
        const double expected = RangeOfShortTerms(shortTerms(w.first, w.n));
        EXPECT_NEAR(f.range, expected, 1e-6);
        EXPECT_EQ(expected > 0.0, w.ranged) << expected;
    }
    // The whole stream's histogram reads each percentile within a bin.
    TRV7LoudnessFigures whole{};
    ASSERT_EQ(meter.WholeStream(&whole, nullptr, nullptr, 0), LoudnessResult::Measured);
    EXPECT_NEAR(whole.range, RangeOfShortTerms(shortTerms(0, steps)), 2 * CLoudnessHistogram::kBinWidth + 1e-9);
}

TEST(LoudnessMeter, WindowShorterThanABlockHasPeaksButNoLoudness)
{
    CLoudnessMeter meter;
    Measure(meter, Tones(2, 48000, {{3.0, -20.0}}), kS16, 48000);
    TRV7LoudnessFigures f{};
    double tp[2], sp[2];
    ASSERT_EQ(meter.QueryWindow(kOrigin + 10 * S, 3 * S, &f, tp, sp, 2), LoudnessResult::Measured);
    EXPECT_EQ(f.integrated, kLoudnessFloor);
    EXPECT_EQ(f.maxMomentary, kLoudnessFloor);
    EXPECT_EQ(f.maxShortTerm, kLoudnessFloor);
    EXPECT_EQ(f.range, 0.0);
    EXPECT_NEAR(sp[0], -20.0, 0.01);
    EXPECT_NEAR(tp[1], -20.0, 0.05);
    // One step more and the block is there.
    ASSERT_EQ(meter.QueryWindow(kOrigin + 10 * S, 4 * S, &f, tp, sp, 2), LoudnessResult::Measured);
    EXPECT_NEAR(f.integrated, -20.0, 0.05);
    EXPECT_NEAR(f.maxMomentary, -20.0, 0.05);
}

// A stream longer than the kept span: the old steps go, the whole stream's
// figures stay those of every step.
TEST(LoudnessMeter, StreamLongerThanTheKeptSpan)
{
    const Programme p = Tones(2, 44100, {{20.0, -20.0}, {20.0, -30.0}, {5.0, -25.0}});
    CLoudnessMeter small(50), large;
    Measure(small, p, kS16, 44100);
    Measure(large, p, kS16, 44100);
    int64_t start, end;
    ASSERT_EQ(small.KeptSpan(&start, &end), LoudnessResult::Measured);
    EXPECT_EQ(end, kOrigin + 450 * S);
    EXPECT_EQ(start, end - 50 * S);

    TRV7LoudnessFigures a{}, b{}, all{};
    double tpA[2], tpB[2], spA[2], spB[2];
    ASSERT_EQ(small.WholeStream(&a, tpA, spA, 2), LoudnessResult::Measured);
    ASSERT_EQ(large.WholeStream(&b, tpB, spB, 2), LoudnessResult::Measured);
    ASSERT_EQ(large.QueryWindow(kOrigin, 450 * S, &all, nullptr, nullptr, 0), LoudnessResult::Measured);
    EXPECT_EQ(a.integrated, b.integrated);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.maxMomentary, b.maxMomentary);
    EXPECT_EQ(a.maxShortTerm, b.maxShortTerm);
    EXPECT_NEAR(a.integrated, all.integrated, 0.002);
    EXPECT_NEAR(a.range, all.range, 0.004);
    EXPECT_NEAR(a.integrated, 10.0 * std::log10((20 * 0.01 + 20 * 0.001 + 5 * std::pow(10.0, -2.5)) / 45), 0.1);
    EXPECT_NEAR(a.maxMomentary, -20.0, 0.05);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(tpA[c], tpB[c]);
        EXPECT_EQ(spA[c], spB[c]);
    }
    // The kept span answers, what went before it does not.
    TRV7LoudnessFigures w{};
    EXPECT_EQ(small.QueryWindow(start, 50 * S, &w, nullptr, nullptr, 0), LoudnessResult::Measured);
    EXPECT_NEAR(w.integrated, -25.0, 0.05);
    EXPECT_EQ(small.QueryWindow(start - S, 2 * S, &w, nullptr, nullptr, 0), LoudnessResult::OutsideSpan);
    EXPECT_EQ(small.QueryWindow(kOrigin, 10 * S, &w, nullptr, nullptr, 0), LoudnessResult::OutsideSpan);
    double lufs;
    EXPECT_EQ(small.MomentaryAt(start + 4 * S, &lufs), LoudnessResult::Measured);
    EXPECT_EQ(small.MomentaryAt(start + 3 * S, &lufs), LoudnessResult::OutsideSpan);
}

TEST(LoudnessMeter, ResetRules)
{
    const Programme p = Tones(2, 48000, {{2.0, -20.0}});
    const CSampleLayout s16 = LayoutOf(kS16, 2);
    const std::vector<uint8_t> bytes = Encode(p, kS16);
    int64_t start, end;
    TRV7LoudnessFigures f{};

    struct Change
    {
        const char *name;
        CSampleLayout layout;
        uint32_t rate, mask;
        bool kept;
    };
    const Change changes[] = {
        {"same format", s16, 48000, 0, true},
        {"same format, its mask stated", s16, 48000, 0x3, true},
        {"another rate", s16, 44100, 0, false},
        {"another encoding", LayoutOf(kF32, 2), 48000, 0, false},
        {"fewer valid bits", CSampleLayout::Make(SampleEncoding::Integer, 2, 2, 12), 48000, 0, false},
        {"other speakers", s16, 48000, 0x30, false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        CLoudnessMeter meter;
        ASSERT_TRUE(meter.Start(s16, 48000, 0));
        Feed(meter, bytes, kOrigin, {});
        ASSERT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::Measured);
        ASSERT_TRUE(meter.Start(c.layout, c.rate, c.mask));
        if (c.kept) {
            EXPECT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::Measured);
            EXPECT_EQ(end, kOrigin + 20 * S);
        } else {
            EXPECT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::NoData);
            EXPECT_EQ(meter.WholeStream(&f, nullptr, nullptr, 0), LoudnessResult::NoData);
        }
    }

    CLoudnessMeter meter;
    ASSERT_TRUE(meter.Start(s16, 48000, 0));
    Feed(meter, bytes, kOrigin, {});
    // A flush, seek or stop: the measurement anew, its origin the next
    // capture's start.
    meter.Reset();
    EXPECT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::NoData);
    EXPECT_EQ(meter.WholeStream(&f, nullptr, nullptr, 0), LoudnessResult::NoData);
    EXPECT_EQ(meter.QueryWindow(kOrigin, 10 * S, &f, nullptr, nullptr, 0), LoudnessResult::NoData);
    Feed(meter, Encode(Tones(2, 48000, {{1.0, -30.0}}), kS16), 7 * S, {1001});
    ASSERT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::Measured);
    EXPECT_EQ(start, 7 * S);
    EXPECT_EQ(end, 17 * S);
    ASSERT_EQ(meter.WholeStream(&f, nullptr, nullptr, 0), LoudnessResult::Measured);
    EXPECT_NEAR(f.maxMomentary, -30.0, 0.05);  // nothing of the -20 dB tone before

    // Formats the meter does not measure, and rates outside 8 to 192 kHz.
    EXPECT_FALSE(meter.Start(CSampleLayout(), 48000, 0));
    EXPECT_FALSE(meter.Measuring());
    EXPECT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::NoData);
    meter.Capture(0, 1, bytes.data(), bytes.size());
    EXPECT_EQ(meter.WholeStream(&f, nullptr, nullptr, 0), LoudnessResult::NoData);
    EXPECT_FALSE(meter.Start(s16, 7999, 0));
    EXPECT_FALSE(meter.Start(s16, 192001, 0));
    EXPECT_TRUE(meter.Start(s16, 8000, 0));
    EXPECT_TRUE(meter.Start(s16, 192000, 0));
    meter.Free();
    EXPECT_EQ(meter.WholeStream(&f, nullptr, nullptr, 0), LoudnessResult::NoData);
    EXPECT_EQ(meter.WholeStream(nullptr, nullptr, nullptr, 0), LoudnessResult::NullPointer);
}

// NaN reads 0, magnitudes beyond 2^24 read 2^24: the figures stay finite
// and the filters' state recovers for the audio after.
TEST(LoudnessMeter, NaNAndHugeFloats)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const TestFormat *format : {&kF32, &kF64}) {
        for (double bad : {nan, inf, -inf, 1e30, -static_cast<double>(FLT_MAX), 1e300}) {
            if (format == &kF32 && bad == 1e300)
                continue;
            SCOPED_TRACE(testing::Message() << FormatName(*format) << " " << bad);
            Programme p = Tones(2, 48000, {{1.0, -20.0}});
            p.samples.insert(p.samples.end(), 2 * 24000, bad);
            double phase = 0.0;
            AppendSine(p, 48000, 6.0, 1000.0, -20.0, {}, &phase);
            CLoudnessMeter meter;
            Measure(meter, p, *format, 48000);
            TRV7LoudnessFigures whole{}, garbage{};
            double tp[2], sp[2];
            ASSERT_EQ(meter.WholeStream(&whole, tp, sp, 2), LoudnessResult::Measured);
            ExpectFinite(whole);
            ASSERT_EQ(meter.QueryWindow(kOrigin + 10 * S, 5 * S, &garbage, tp, sp, 2), LoudnessResult::Measured);
            ExpectFinite(garbage);
            for (int c = 0; c < 2; ++c) {
                EXPECT_TRUE(std::isfinite(tp[c]) && std::isfinite(sp[c]));
                if (bad == bad)
                    EXPECT_NEAR(sp[c], 20.0 * std::log10(16777216.0), 1e-3);
                else
                    EXPECT_LE(sp[c], -19.9);  // NaN reads 0: the tone's peak before it
            }
            double lufs;
            ASSERT_EQ(meter.MomentaryAt(kOrigin + 75 * S, &lufs), LoudnessResult::Measured);
            EXPECT_NEAR(lufs, -20.0, 0.05);
        }
    }
}

// Integer codes at the extremes: the lowest code reads full scale, and a
// square of full-scale codes a quarter of the rate has its true peak 3 dB
// above them.
TEST(LoudnessMeter, ClippedIntegerCodes)
{
    const TestFormat *formats[] = {&kU8, &kS16};
    for (const TestFormat *format : formats) {
        SCOPED_TRACE(FormatName(*format));
        Programme p;
        p.channels = 1;
        for (int i = 0; i < 48000 * 2; ++i)
            p.samples.push_back((i / 2) % 2 ? -1.0 : 1.0);  // codes clamp to the highest and lowest
        CLoudnessMeter meter;
        Measure(meter, p, *format, 48000);
        TRV7LoudnessFigures f{};
        double tp, sp;
        ASSERT_EQ(meter.QueryWindow(kOrigin + 5 * S, 10 * S, &f, &tp, &sp, 1), LoudnessResult::Measured);
        EXPECT_NEAR(sp, 0.0, 1e-9);
        EXPECT_NEAR(tp, 3.01, 0.2);
        ExpectFinite(f);
    }
}

TEST(LoudnessMeter, ChannelWeights)
{
    const float w = CLoudnessMeter::kSurroundWeight;
    const struct
    {
        uint32_t mask;
        std::vector<float> weights;
    } cases[] = {
        {0, {1}},
        {0, {1, 1}},
        {0, {1, 1, 1}},
        {0, {1, 1, w, w}},
        {0, {1, 1, 1, w, w}},
        {0, {1, 1, 1, 0, w, w}},
        {0, {1, 1, 1, 0, w, w, 1}},
        {0, {1, 1, 1, 0, w, w, w, w}},
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x3F, {1, 1, 1, 0, w, w}},        // 5.1 with back speakers
        {0x60F, {1, 1, 1, 0, w, w}},       // 5.1 with side speakers
        {0x63F, {1, 1, 1, 0, w, w, w, w}}, // 7.1 surround
        {0xFF, {1, 1, 1, 0, w, w, 1, 1}},  // 7.1 with front centres
        {0x8, {0, 1, 1}},                  // fewer speakers than channels
        {0x4, {1}},
        {0x30000, {1, 1}},                 // top speakers
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << ", " << c.weights.size() << " channels");
        std::vector<float> got(c.weights.size(), -1.0f);
        CLoudnessMeter::ChannelWeights(c.mask, static_cast<unsigned>(got.size()), got.data());
        EXPECT_EQ(got, c.weights);
    }
}

// The weights through the whole meter: the LFE is left out, a surround
// counts 1.41 times a front channel.
TEST(LoudnessMeter, LfeLeftOutSurroundsWeighed)
{
    auto loudnessOf = [](unsigned loud) {
        std::vector<double> levels(6, -std::numeric_limits<double>::infinity());
        levels[loud] = -20.0;
        Programme p;
        p.channels = 6;
        double phase = 0.0;
        AppendSine(p, 48000, 3.0, 1000.0, 0.0, levels, &phase);
        CLoudnessMeter meter;
        Measure(meter, p, kS16, 48000);
        TRV7LoudnessFigures f{};
        double tp[6], sp[6];
        EXPECT_EQ(meter.WholeStream(&f, tp, sp, 6), LoudnessResult::Measured);
        EXPECT_NEAR(sp[loud], -20.0, 0.01);  // its peaks are measured all the same
        return f.integrated;
    };
    EXPECT_EQ(loudnessOf(3), kLoudnessFloor);
    EXPECT_NEAR(loudnessOf(4) - loudnessOf(0), 10.0 * std::log10(1.41), 0.001);
    EXPECT_NEAR(loudnessOf(2), loudnessOf(1), 0.001);
}

// The store stays within its cap whatever the channel count; the default
// keeps an hour.
TEST(LoudnessMeter, StoreBounds)
{
    EXPECT_EQ(CLoudnessHistory::KeptSteps(2, 36000, CLoudnessHistory::kDefaultMaxStoreBytes), 36000u);
    EXPECT_EQ(CLoudnessHistory::KeptSteps(8, 36000, CLoudnessHistory::kDefaultMaxStoreBytes), 36000u);
    for (unsigned channels : {200u, 4096u, 65535u}) {
        const uint32_t kept = CLoudnessHistory::KeptSteps(channels, 36000, CLoudnessHistory::kDefaultMaxStoreBytes);
        EXPECT_GE(kept, kShortTermSteps);
        EXPECT_LE((kept + 1) * CLoudnessHistory::StepBytes(channels), CLoudnessHistory::kDefaultMaxStoreBytes);
        // The folded groups' bytes too.
        CLoudnessHistory history;
        ASSERT_TRUE(history.Allocate(channels, 8000, kept));
        EXPECT_LE(history.StoreBytes(), CLoudnessHistory::kDefaultMaxStoreBytes);
        EXPECT_GT(history.StoreBytes() + CLoudnessHistory::StepBytes(channels), CLoudnessHistory::kDefaultMaxStoreBytes)
            << "a step more would still fit";
    }
    // A meter of the most channels a frame of bytes can have starts within
    // the cap and a few hundred bytes per channel; a wide one measures.
    const CSampleLayout widest = CSampleLayout::Make(SampleEncoding::Integer, 65535, 1, 8);
    ASSERT_TRUE(widest.Measurable());
    CLoudnessMeter meter;
    ASSERT_TRUE(meter.Start(widest, 8000, 0));
    EXPECT_LE(meter.StoreBytes(), CLoudnessHistory::kDefaultMaxStoreBytes + 2 * CLoudnessHistogram::kStoreBytes +
                                      uint64_t{65535} * 256);
    const unsigned wide = 4096;
    ASSERT_TRUE(meter.Start(CSampleLayout::Make(SampleEncoding::Integer, wide, 1, 8), 8000, 0));
    std::vector<uint8_t> frames(size_t{wide} * 1700, 0xC0);
    meter.Capture(0, 1, frames.data(), frames.size());
    TRV7LoudnessFigures f{};
    std::vector<double> sp(wide);
    ASSERT_EQ(meter.QueryWindow(0, 2 * S, &f, nullptr, sp.data(), wide), LoudnessResult::Measured);
    EXPECT_NEAR(sp[wide - 1], 20.0 * std::log10(0.5), 1e-6);
    // An hour of stereo: the documented 28 bytes a step and 16 per group of
    // 64 steps, for the 36 001 places and their 564 groups.
    CLoudnessHistory history;
    ASSERT_TRUE(history.Allocate(2, 48000, 36000));
    EXPECT_EQ(history.StoreBytes(), 36001u * 28u + 564u * 16u);
}

// A window's peaks over a ring that has wrapped: its edges' steps one by
// one, the groups of 64 steps wholly inside it from their folded maxima,
// wherever the window lies against the ring's places and the groups'. Each
// step's levels are random; each window's peaks are held against the
// highest of its steps' own (a window of one step each).
TEST(LoudnessMeter, WindowPeaksOverTheWrappedRing)
{
    const uint32_t rate = 8000;
    const int64_t steps = 1000;
    CLoudnessMeter meter(300);
    ASSERT_TRUE(meter.Start(LayoutOf(kF32, 2), rate, 0));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(1, 1000);
    std::vector<uint8_t> step(size_t{rate} / 10 * 2 * 4);
    for (int64_t k = 0; k < steps; ++k) {
        const float v[2] = {level(random) / 1024.0f, -level(random) / 1024.0f};
        for (size_t f = 0; f < step.size(); f += 8)
            std::memcpy(&step[f], v, 8);
        meter.Capture(0, 1, step.data(), step.size());
    }
    int64_t start, end;
    ASSERT_EQ(meter.KeptSpan(&start, &end), LoudnessResult::Measured);
    const int64_t first = start / S;
    ASSERT_EQ(first, steps - 300);
    std::vector<double> ownTrue(2 * steps), ownSample(2 * steps);
    TRV7LoudnessFigures f{};
    for (int64_t k = first; k < steps; ++k)
        ASSERT_EQ(meter.QueryWindow(k * S, S, &f, &ownTrue[2 * k], &ownSample[2 * k], 2), LoudnessResult::Measured);
    for (int64_t a = first; a < steps; a += 7) {
        for (int64_t n : {1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 193, 250, 299, 300}) {
            if (a + n > steps)
                continue;
            SCOPED_TRACE(testing::Message() << "steps " << a << " to " << a + n - 1);
            double tp[2], sp[2];
            ASSERT_EQ(meter.QueryWindow(a * S, n * S, &f, tp, sp, 2), LoudnessResult::Measured);
            for (int c = 0; c < 2; ++c) {
                double wantTrue = kLoudnessFloor, wantSample = kLoudnessFloor;
                for (int64_t k = a; k < a + n; ++k) {
                    wantTrue = std::max(wantTrue, ownTrue[2 * k + c]);
                    wantSample = std::max(wantSample, ownSample[2 * k + c]);
                }
                EXPECT_EQ(tp[c], wantTrue) << "channel " << c;
                EXPECT_EQ(sp[c], wantSample) << "channel " << c;
            }
        }
    }
}

// Queries on another thread while the capture runs and its ring of 40 steps
// (700: windows with groups of 64 steps folded inside them) wraps around,
// and a reset under them. Step k holds constants that name it
// (channel 0 (k mod 1000 + 1) / 1024, channel 1 (1000 - k mod 1000) / 1024),
// so a window's sample peaks tell which steps the query read: a step or a
// group the writer overwrote meanwhile would show as a later one.
TEST(LoudnessMeter, QueriesRaceTheCapture)
{
    for (uint32_t span : {40u, 700u}) {
        SCOPED_TRACE(testing::Message() << "span " << span);
        const uint32_t rate = 8000;
        CLoudnessMeter meter(span);
        ASSERT_TRUE(meter.Start(LayoutOf(kF32, 2), rate, 0));
        auto peakOf = [](int64_t step, int channel) {
            const int64_t k = step % 1000;
            double db;
            MagnitudeToDecibels(static_cast<float>((channel ? 1000 - k : k + 1) / 1024.0), &db);
            return db;
        };
        std::atomic<bool> done{false};
        std::atomic<int> measured{0}, wrong{0};
        std::thread reader([&] {
            while (!done.load()) {
                int64_t start, end;
                if (meter.KeptSpan(&start, &end) != LoudnessResult::Measured)
                    continue;
                // The span's older half, which the writer overwrites soonest.
                const int64_t first = start / S, last = (start + end) / 2 / S;
                TRV7LoudnessFigures f{};
                double tp[2], sp[2];
                if (meter.QueryWindow(first * S, (last - first) * S, &f, tp, sp, 2) == LoudnessResult::Measured) {
                    ++measured;
                    double expected[2] = {kLoudnessFloor, kLoudnessFloor};
                    for (int64_t k = first; k < last; ++k)
                        for (int c = 0; c < 2; ++c)
                            expected[c] = std::max(expected[c], peakOf(k, c));
                    // Steps' peaks are 0.1 dB and more apart; the test's own
                    // arithmetic may round otherwise than the meter's.
                    if (std::fabs(sp[0] - expected[0]) > 1e-6 || std::fabs(sp[1] - expected[1]) > 1e-6)
                        ++wrong;
                }
                TRV7LoudnessFigures whole{};
                if (meter.WholeStream(&whole, tp, sp, 2) == LoudnessResult::Measured &&
                    !(std::fabs(sp[1] - peakOf(0, 1)) < 1e-6))
                    ++wrong;
            }
        });
        std::vector<uint8_t> step(size_t{rate} / 10 * 2 * 4);
        for (int pass = 0; pass < 2; ++pass) {
            for (int64_t k = 0; k < 3000; ++k) {
                const float v[2] = {static_cast<float>((k % 1000 + 1) / 1024.0),
                                    static_cast<float>((1000 - k % 1000) / 1024.0)};
                for (size_t f = 0; f < step.size(); f += 8)
                    std::memcpy(&step[f], v, 8);
                meter.Capture(0, 1, step.data(), step.size());
            }
            meter.Reset();
        }
        done.store(true);
        reader.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_GT(measured.load(), 0) << "the reader never saw a whole window (not a failure of the meter)";
    }
}

} // namespace
