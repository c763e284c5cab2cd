// The statistics kernel on known signals in every measurable layout, in
// every variant the processor offers: every expected figure follows from the
// signal that the test builds.
#include "meter/core/CLevelStatistics.h"
#include "meter/core/KernelIsa.h"

#include "StatisticsSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Figures
{
    std::vector<TRV7ChannelFigures> channels;
    uint64_t frames;
};

// Every variant of the kernel this processor runs.
std::vector<TRV7KernelIsa> AvailableIsas()
{
    std::vector<TRV7KernelIsa> isas;
    for (const TRV7KernelIsa isa : kKernelIsas)
        if (KernelIsaAvailable(isa))
            isas.push_back(isa);
    return isas;
}

TRV7StatisticsKernel KernelOf(const CSampleLayout &layout, TRV7KernelIsa isa)
{
    return ChooseStatisticsKernel(layout.Encoding(), layout.ContainerBytes(), isa);
}

// One run of frames, with one more figure entry than channels, filled with a
// sentinel, to see a stray write.
Figures Measure(const CSampleLayout &layout, const std::vector<uint8_t> &bytes, TRV7KernelIsa isa)
{
    Figures figures;
    TRV7ChannelFigures sentinel;
    std::memset(&sentinel, 0xA5, sizeof sentinel);
    figures.channels.assign(size_t{layout.Channels()} + 1, sentinel);
    CLevelStatistics statistics(layout, KernelOf(layout, isa), figures.channels.data());
    statistics.Add(bytes.data(), bytes.size() / layout.BlockAlign());
    statistics.Finish();
    figures.frames = statistics.Frames();
    EXPECT_EQ(std::memcmp(&figures.channels.back(), &sentinel, sizeof sentinel), 0)
        << "nothing written past the channel count";
    figures.channels.pop_back();
    return figures;
}

class StatisticsFormats : public ::testing::TestWithParam<std::tuple<TestFormat, TRV7KernelIsa>>
{
protected:
    const TestFormat &Format() const { return std::get<0>(GetParam()); }
    TRV7KernelIsa Isa() const { return std::get<1>(GetParam()); }
    double Lsb() const { return Format().IsFloat() ? 1e-7 : 1.0 / FullScale(Format()); }
    Figures Measure(const CSampleLayout &layout, const std::vector<uint8_t> &bytes) const
    {
        return ::Measure(layout, bytes, Isa());
    }
    TRV7StatisticsKernel Kernel(const CSampleLayout &layout) const { return KernelOf(layout, Isa()); }
};

class StatisticsExtremes : public ::testing::TestWithParam<TRV7KernelIsa>
{
protected:
    Figures Measure(const CSampleLayout &layout, const std::vector<uint8_t> &bytes) const
    {
        return ::Measure(layout, bytes, GetParam());
    }
    TRV7StatisticsKernel Kernel(const CSampleLayout &layout) const { return KernelOf(layout, GetParam()); }
};

TEST_P(StatisticsFormats, ConstantAndSquareReadTheirAmplitude)
{
    // Channel 0 a constant of half scale, channel 1 a square of a quarter,
    // channel 2 a negative constant of an eighth: all exact in every format.
    const CSampleLayout layout = SampleLayoutOf(Format(), 3);
    ASSERT_TRUE(layout.Measurable());
    const auto bytes = Frames(Format(), 3, 1000, [](size_t f, uint16_t ch) {
        if (ch == 0)
            return 0.5;
        if (ch == 1)
            return f % 2 == 0 ? 0.25 : -0.25;
        return -0.125;
    });
    const Figures got = Measure(layout, bytes);
    EXPECT_EQ(got.frames, 1000u);
    const double amplitude[3] = {0.5, 0.25, 0.125};
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_DOUBLE_EQ(got.channels[ch].mean, amplitude[ch]);
        EXPECT_DOUBLE_EQ(got.channels[ch].rms, amplitude[ch]);
        EXPECT_DOUBLE_EQ(got.channels[ch].peak, amplitude[ch]);
        EXPECT_EQ(got.channels[ch].clipped, 0u);
    }
}

TEST_P(StatisticsFormats, FullScaleSineHasMeanTwoOverPiAndRmsOneOverRootTwo)
{
    // Whole periods of a sine at the largest amplitude the format holds
    // without clipping (integers: one code below full scale), and a cosine.
    constexpr size_t kPeriod = 4800;
    const TestFormat &format = Format();
    const double amplitude = format.IsFloat() ? 1.0 : (FullScale(format) - 1) / FullScale(format);
    const CSampleLayout layout = SampleLayoutOf(format, 2);
    const auto bytes = Frames(format, 2, 2 * kPeriod, [amplitude](size_t f, uint16_t ch) {
        const double phase = 2 * kPi * static_cast<double>(f % kPeriod) / kPeriod;
        return amplitude * (ch == 0 ? std::sin(phase) : std::cos(phase));
    });
    const Figures got = Measure(layout, bytes);
    EXPECT_EQ(got.frames, 2 * kPeriod);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        // Rounding to the format's codes moves a sample by half a step at most.
        EXPECT_NEAR(got.channels[ch].mean, amplitude * 2 / kPi, Lsb() / 2 + 1e-6);
        EXPECT_NEAR(got.channels[ch].rms, amplitude / std::sqrt(2.0), Lsb() / 2 + 1e-6);
        EXPECT_DOUBLE_EQ(got.channels[ch].peak, amplitude);
    }
    if (format.IsFloat()) {
        // Exactly +1.0 and -1.0 once per period each.
        EXPECT_EQ(got.channels[0].clipped, 4u);
        EXPECT_EQ(got.channels[1].clipped, 4u);
    }
}

TEST_P(StatisticsFormats, ClippedSamplesAreThoseAtFullScale)
{
    // Channel 0: every fourth frame at the top code (or +1.0), every fourth
    // at the bottom (or -1.0), the rest at half scale; channel 1 just below
    // full scale throughout, which is no clipping.
    const TestFormat &format = Format();
    const CSampleLayout layout = SampleLayoutOf(format, 2);
    const double top = format.IsFloat() ? 1.0 : (FullScale(format) - 1) / FullScale(format);
    const double below = format.IsFloat() ? 1.0 - 1.0 / 1024 : (FullScale(format) - 2) / FullScale(format);
    const auto bytes = Frames(format, 2, 1000, [&](size_t f, uint16_t ch) {
        if (ch == 1)
            return below;
        return f % 4 == 0 ? top : f % 4 == 2 ? -1.0 : 0.5;
    });
    const Figures got = Measure(layout, bytes);
    EXPECT_EQ(got.channels[0].clipped, 500u);
    EXPECT_DOUBLE_EQ(got.channels[0].peak, 1.0);
    EXPECT_DOUBLE_EQ(got.channels[0].mean, (250 * top + 250 * 1.0 + 500 * 0.5) / 1000);
    EXPECT_EQ(got.channels[1].clipped, 0u);
    EXPECT_DOUBLE_EQ(got.channels[1].peak, below);
}

TEST_P(StatisticsFormats, RunsAddUpToTheWholeAndManyChannelsKeepTheirOwn)
{
    // 40 channels take two passes; channel c holds (c + 1) / 64 of full
    // scale with a sign that alternates by frame. The frames come as three
    // runs, the middle one a single frame of its own (a wrapped history's
    // straddling frame), and must give the same figures as one run.
    constexpr uint16_t kChannels = 40;
    const TestFormat &format = Format();
    const CSampleLayout layout = SampleLayoutOf(format, kChannels);
    ASSERT_TRUE(layout.Measurable());
    const auto bytes = Frames(format, kChannels, 301, [](size_t f, uint16_t ch) {
        return (f % 2 == 0 ? 1.0 : -1.0) * (ch + 1) / 64.0;
    });
    const size_t block = layout.BlockAlign();
    const std::vector<uint8_t> straddling(bytes.begin() + 100 * block, bytes.begin() + 101 * block);

    std::vector<TRV7ChannelFigures> runs(kChannels);
    CLevelStatistics statistics(layout, Kernel(layout), runs.data());
    statistics.Add(bytes.data(), 100);
    statistics.Add(straddling.data(), 1);
    statistics.Add(bytes.data() + 101 * block, 200);
    statistics.Finish();
    EXPECT_EQ(statistics.Frames(), 301u);

    const Figures whole = Measure(layout, bytes);
    for (uint16_t ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const double amplitude = (ch + 1) / 64.0;
        EXPECT_DOUBLE_EQ(runs[ch].mean, amplitude);
        EXPECT_DOUBLE_EQ(runs[ch].rms, amplitude);
        EXPECT_DOUBLE_EQ(runs[ch].peak, amplitude);
        EXPECT_DOUBLE_EQ(whole.channels[ch].mean, amplitude);
        EXPECT_DOUBLE_EQ(whole.channels[ch].rms, amplitude);
    }
}

TEST_P(StatisticsFormats, EveryChannelCountWithPeaksInsideALongRun)
{
    // Channel counts that take vector lanes and those that do not; an odd
    // frame count leaves frames over; a top and a bottom sample deep inside
    // the run send one group the slow way. Expected figures are summed from
    // the values written.
    const TestFormat &format = Format();
    const double top = format.IsFloat() ? 1.0 : (FullScale(format) - 1) / FullScale(format);
    for (const uint16_t channels : {1, 2, 3, 4, 6, 8, 40}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        constexpr size_t kFrames = 1003;
        auto value = [&](size_t f, uint16_t ch) {
            if (f == 500u + ch)
                return top;
            if (f == 777)
                return -1.0;
            return (f % 2 == 0 ? 1.0 : -1.0) * (ch + 1) / 64.0;
        };
        const CSampleLayout layout = SampleLayoutOf(format, channels);
        const Figures got = Measure(layout, Frames(format, channels, kFrames, value));
        EXPECT_EQ(got.frames, kFrames);
        for (uint16_t ch = 0; ch < channels; ++ch) {
            double sum = 0, squares = 0;
            for (size_t f = 0; f < kFrames; ++f) {
                const double v = std::fabs(value(f, ch));
                sum += v;
                squares += v * v;
            }
            EXPECT_NEAR(got.channels[ch].mean, sum / kFrames, 1e-12) << "channel " << ch;
            EXPECT_NEAR(got.channels[ch].rms, std::sqrt(squares / kFrames), 1e-12) << "channel " << ch;
            EXPECT_DOUBLE_EQ(got.channels[ch].peak, 1.0) << "channel " << ch;
            EXPECT_EQ(got.channels[ch].clipped, 2u) << "channel " << ch;
        }
    }
}

TEST_P(StatisticsFormats, NoFramesGiveZeros)
{
    const CSampleLayout layout = SampleLayoutOf(Format(), 2);
    std::vector<TRV7ChannelFigures> figures(2);
    std::memset(figures.data(), 0xA5, figures.size() * sizeof figures[0]);
    CLevelStatistics statistics(layout, Kernel(layout), figures.data());
    statistics.Add(nullptr, 0);
    statistics.Finish();
    EXPECT_EQ(statistics.Frames(), 0u);
    for (const auto &f : figures) {
        EXPECT_EQ(f.mean, 0.0);
        EXPECT_EQ(f.rms, 0.0);
        EXPECT_EQ(f.peak, 0.0);
        EXPECT_EQ(f.clipped, 0u);
    }
}

const TestFormat kFormats[] = {
    TestFormat::Pcm(1, 8),
    TestFormat::Pcm(1, 16),
    TestFormat::Pcm(1, 24),
    TestFormat::Pcm(1, 32),
    TestFormat::Pcm(1, 32).Extensible(24),
    TestFormat::Pcm(1, 24).Extensible(20),
    TestFormat::Pcm(1, 16).Extensible(12),
    TestFormat::Float(1, 32),
    TestFormat::Float(1, 64),
};

INSTANTIATE_TEST_SUITE_P(Layouts, StatisticsFormats,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(AvailableIsas())),
                         [](const auto &info) {
                             return FormatName(std::get<0>(info.param)) + "_" +
                                    KernelIsaName(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Variants, StatisticsExtremes, ::testing::ValuesIn(AvailableIsas()),
                         [](const auto &info) { return std::string(KernelIsaName(info.param)); });

TEST_P(StatisticsExtremes, IntegerExtremeCodesAreClippedAndTheBottomOneIsFullScale)
{
    // 16 bits: -32768 reads 1.0, 32767 reads 32767/32768; both are clipped,
    // 32766 and -32767 are not.
    const TestFormat s16 = TestFormat::Pcm(1, 16);
    const int64_t codes[] = {-32768, 32767, 32766, -32767};
    const auto bytes = CodeFrames(s16, 1, 4, [&](size_t f, uint16_t) { return codes[f]; });
    const Figures got = Measure(SampleLayoutOf(s16, 1), bytes);
    EXPECT_EQ(got.channels[0].clipped, 2u);
    EXPECT_DOUBLE_EQ(got.channels[0].peak, 1.0);
    EXPECT_DOUBLE_EQ(got.channels[0].mean, (32768.0 + 32767 + 32766 + 32767) / 4 / 32768);

    // Eight-bit: byte 0 is -128 (clipped, 1.0), byte 255 is 127 (clipped),
    // byte 128 silence.
    const TestFormat u8 = TestFormat::Pcm(1, 8);
    const auto eight = CodeFrames(u8, 1, 3, [](size_t f, uint16_t) { return f == 0 ? -128 : f == 1 ? 127 : 0; });
    const Figures got8 = Measure(SampleLayoutOf(u8, 1), eight);
    EXPECT_EQ(got8.channels[0].clipped, 2u);
    EXPECT_DOUBLE_EQ(got8.channels[0].mean, (128.0 + 127) / 3 / 128);
}

TEST_P(StatisticsExtremes, FloatsBeyondFullScaleAreTakenAsTheyAre)
{
    const TestFormat f32 = TestFormat::Float(1, 32);
    const double values[] = {1.5, -2.0, 0.25, -0.25};
    const auto bytes = Frames(f32, 1, 4, [&](size_t f, uint16_t) { return values[f]; });
    const Figures got = Measure(SampleLayoutOf(f32, 1), bytes);
    EXPECT_DOUBLE_EQ(got.channels[0].peak, 2.0);
    EXPECT_DOUBLE_EQ(got.channels[0].mean, 4.0 / 4);
    EXPECT_DOUBLE_EQ(got.channels[0].rms, std::sqrt((2.25 + 4 + 0.0625 + 0.0625) / 4));
    EXPECT_EQ(got.channels[0].clipped, 2u);
}

TEST_P(StatisticsExtremes, NanAndInfinityCountAsClippedFullScaleInTheirChannelOnly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Channel 0 cycles a few values; its neighbours are constants. NaN among
    // smaller samples only, with no infinity beside it, five frames apart,
    // so that every lane of a walk meets it between ordinary samples: a
    // walk's running peak may pass over NaN, and the walk must still see it.
    struct Case
    {
        const char *name;
        std::vector<double> cycle;
        double mean, meanSquare;
        uint64_t clipped;
    };
    const Case cases[] = {
        {"NaN and infinities", {nan, inf, -inf, 0.5}, (3 * 1.0 + 0.5) / 4, (3 * 1.0 + 0.25) / 4, 300},
        {"NaN among smaller samples", {nan, 0.5, -0.25, 0.5, 0.25}, (1.0 + 1.5) / 5, (1.0 + 0.625) / 5, 80},
    };
    for (const Case &c : cases) {
        for (const TestFormat format : {TestFormat::Float(1, 32), TestFormat::Float(1, 64)}) {
            SCOPED_TRACE(std::string(c.name) + ", " + FormatName(format));
            const auto bytes = Frames(format, 3, 400, [&](size_t f, uint16_t ch) {
                return ch == 0 ? c.cycle[f % c.cycle.size()] : ch == 1 ? 0.25 : -0.5;
            });
            const Figures got = Measure(SampleLayoutOf(format, 3), bytes);
            EXPECT_DOUBLE_EQ(got.channels[0].mean, c.mean);
            EXPECT_DOUBLE_EQ(got.channels[0].rms, std::sqrt(c.meanSquare));
            EXPECT_DOUBLE_EQ(got.channels[0].peak, 1.0);
            EXPECT_EQ(got.channels[0].clipped, c.clipped);
            EXPECT_DOUBLE_EQ(got.channels[1].mean, 0.25);
            EXPECT_DOUBLE_EQ(got.channels[1].rms, 0.25);
            EXPECT_EQ(got.channels[1].clipped, 0u);
            EXPECT_DOUBLE_EQ(got.channels[2].peak, 0.5);
            EXPECT_EQ(got.channels[2].clipped, 0u);
        }
    }
}

TEST_P(StatisticsExtremes, HugeDoublesStayFinite)
{
    const TestFormat f64 = TestFormat::Float(1, 64);
    const double cap = 18446744073709551616.0;  // 2^64
    const double values[] = {1e300, -std::numeric_limits<double>::max(), 3.0, cap};
    const auto bytes = Frames(f64, 1, 4, [&](size_t f, uint16_t) { return values[f]; });
    const Figures got = Measure(SampleLayoutOf(f64, 1), bytes);
    EXPECT_DOUBLE_EQ(got.channels[0].peak, cap);
    EXPECT_DOUBLE_EQ(got.channels[0].mean, (3 * cap + 3.0) / 4);
    EXPECT_TRUE(std::isfinite(got.channels[0].rms));
    EXPECT_EQ(got.channels[0].clipped, 4u);
}

TEST_P(StatisticsExtremes, PaddingBelowTheValidBitsIsIgnored)
{
    // 24 valid bits in 32: the container 0x7FFFFF00 | 0xFF is the top code.
    const TestFormat s24in32 = TestFormat::Pcm(1, 32).Extensible(24);
    const auto bytes = CodeFrames(s24in32, 1, 2, [](size_t f, uint16_t) { return f == 0 ? 0x7FFFFF : 0; });
    const Figures got = Measure(SampleLayoutOf(s24in32, 1), bytes);
    EXPECT_DOUBLE_EQ(got.channels[0].peak, 8388607.0 / 8388608);
    EXPECT_EQ(got.channels[0].clipped, 1u);
    EXPECT_DOUBLE_EQ(got.channels[0].mean, 8388607.0 / 8388608 / 2);
}

// A container of `bytes` holding `code` in its top `valid` bits, with the
// padding below all ones or all zeros; 8-bit containers unsigned around 128.
uint64_t Container(uint16_t bytes, uint16_t valid, int64_t code, bool paddingOnes)
{
    const unsigned padding = 8u * bytes - valid;
    uint64_t container = static_cast<uint64_t>(code) << padding;
    if (paddingOnes)
        container |= (uint64_t{1} << padding) - 1;
    if (bytes == 1)
        container += 128;
    return container & (~uint64_t{0} >> (64 - 8 * bytes));
}

std::vector<uint8_t> ContainerFrames(uint16_t bytes, const std::vector<uint64_t> &containers, size_t frames)
{
    std::vector<uint8_t> out;
    for (size_t f = 0; f < frames; ++f)
        for (size_t b = 0; b < bytes; ++b)
            out.push_back(static_cast<uint8_t>(containers[f % containers.size()] >> (8 * b)));
    return out;
}

TEST_P(StatisticsExtremes, EveryValidBitWidthClipsAtItsExtremeCodesOnly)
{
    // For every container and every valid-bit width in it, runs of 2,000
    // frames of one code, with either padding, and one run cycling through
    // all of them: only the lowest and the highest code of the valid bits
    // clip. With one valid bit both codes, -1 and 0, are extreme.
    constexpr size_t kFrames = 2000;
    for (const uint16_t bytes : {1, 2, 3, 4}) {
        for (uint16_t valid = 1; valid <= 8 * bytes; ++valid) {
            SCOPED_TRACE(std::to_string(valid) + " valid bits in " + std::to_string(bytes) + " bytes");
            const CSampleLayout layout = CSampleLayout::Make(SampleEncoding::Integer, 1, bytes, valid);
            ASSERT_TRUE(layout.Measurable());
            const int64_t bottom = -(int64_t{1} << (valid - 1));
            const int64_t top = -bottom - 1;
            const double fullScale = -static_cast<double>(bottom);
            std::vector<uint64_t> cycle;
            size_t extremes = 0;
            for (const int64_t code : {bottom, top, bottom + 1, top - 1, int64_t{0}, int64_t{-1}}) {
                if (code < bottom || code > top)
                    continue;
                const bool extreme = code == bottom || code == top;
                for (const bool ones : {false, true}) {
                    const uint64_t container = Container(bytes, valid, code, ones);
                    cycle.push_back(container);
                    extremes += extreme;
                    const Figures got = Measure(layout, ContainerFrames(bytes, {container}, kFrames));
                    const double magnitude = std::fabs(static_cast<double>(code)) / fullScale;
                    EXPECT_EQ(got.channels[0].clipped, extreme ? kFrames : 0u)
                        << "code " << code << ", container 0x" << std::hex << container;
                    EXPECT_DOUBLE_EQ(got.channels[0].peak, magnitude) << "code " << code;
                    EXPECT_DOUBLE_EQ(got.channels[0].mean, magnitude) << "code " << code;
                }
            }
            const size_t frames = cycle.size() * 1000;
            const Figures got = Measure(layout, ContainerFrames(bytes, cycle, frames));
            EXPECT_EQ(got.channels[0].clipped, extremes * 1000) << "the cycle of every code";
            EXPECT_DOUBLE_EQ(got.channels[0].peak, 1.0);
        }
    }
}

TEST_P(StatisticsExtremes, EightBitBytesClipWhenTheirValidBitsAreAtEitherEnd)
{
    // Unsigned 8-bit with v valid bits: a byte is the code (byte >> (8 - v))
    // - 2^(v - 1), so bytes whose top v bits are all zeros are the lowest
    // code and those whose top v bits are all ones the highest. Every byte,
    // in runs long enough that each is met again after it set the peak.
    for (uint16_t valid = 1; valid <= 8; ++valid) {
        SCOPED_TRACE(std::to_string(valid) + " valid bits");
        const CSampleLayout layout = CSampleLayout::Make(SampleEncoding::Integer, 1, 1, valid);
        const unsigned padding = 8u - valid;
        const double fullScale = std::ldexp(1.0, valid - 1);
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned top = byte >> padding;
            const bool extreme = top == 0 || top == (1u << valid) - 1;
            const Figures got = Measure(layout, std::vector<uint8_t>(300, static_cast<uint8_t>(byte)));
            EXPECT_EQ(got.channels[0].clipped, extreme ? 300u : 0u) << "byte " << byte;
            EXPECT_DOUBLE_EQ(got.channels[0].peak,
                             std::fabs(static_cast<double>(top) - fullScale) / fullScale)
                << "byte " << byte;
        }
    }
}

// RMS to 1e-12 relative, or to the nearest double where the RMS itself is
// subnormal and can be no nearer.
void ExpectRms(double got, double exact, const std::string &what)
{
    const double tolerance = std::max(1e-12 * exact, std::numeric_limits<double>::denorm_min());
    EXPECT_NEAR(got, exact, tolerance) << what;
}

// A sample's container in bytes.
size_t ContainerBytes(const TestFormat &format)
{
    return format.Bits() / 8u;
}

// A float sample's bytes at p, as a float or a double.
void StoreFloat(const TestFormat &format, double value, uint8_t *p)
{
    if (ContainerBytes(format) == 4) {
        const float f = static_cast<float>(value);
        std::memcpy(p, &f, sizeof f);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

// The container bytes of a code on full scale, as Container above, padding
// left as the caller's bytes had it.
void PutExtreme(const TestFormat &format, bool top, uint8_t *p)
{
    if (format.IsFloat())
        return StoreFloat(format, top ? 1.0 : -1.0, p);
    const int64_t half = int64_t{1} << (format.ValidBits() - 1);
    uint64_t container = Container(ContainerBytes(format), format.ValidBits(), top ? half - 1 : -half, true);
    for (size_t b = 0; b < ContainerBytes(format); ++b)
        p[b] = static_cast<uint8_t>(container >> (8 * b));
}

// Bytes of every kind: mostly noise bytes, so that integers take every code
// and padding, floats every class (NaN, infinity, subnormal, beyond 2^64);
// for floats also values around full scale. Seeded, the same on every run.
std::vector<uint8_t> Noise(const TestFormat &format, size_t samples, uint32_t seed)
{
    std::vector<uint8_t> out(samples * ContainerBytes(format));
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    for (size_t i = 0; i < samples; ++i) {
        uint8_t *p = out.data() + i * ContainerBytes(format);
        if (format.IsFloat() && next() % 4 != 0) {
            StoreFloat(format, (static_cast<double>(next()) / 4294967296.0 - 0.5) * 2.4, p);
            continue;
        }
        for (size_t b = 0; b < ContainerBytes(format); ++b)
            p[b] = static_cast<uint8_t>(next() >> 24);
    }
    return out;
}

TEST_P(StatisticsExtremes, EveryLayoutMatchesTheFiguresSampleBySample)
{
    // The vector walks' edges: runs shorter than one vector, runs that end
    // inside a period or after several blocks, channel counts that do and do
    // not divide the lanes, the loudest sample and both extreme codes in the
    // last lane of a walk and in the last frame, buffers at every alignment,
    // and the frames split into three runs as a wrapped history gives them.
    const TestFormat formats[] = {
        TestFormat::Pcm(1, 8),  TestFormat::Pcm(1, 8).Extensible(5),   TestFormat::Pcm(1, 16),
        TestFormat::Pcm(1, 16).Extensible(12), TestFormat::Pcm(1, 16).Extensible(1), TestFormat::Pcm(1, 24),
        TestFormat::Pcm(1, 24).Extensible(20), TestFormat::Pcm(1, 32), TestFormat::Pcm(1, 32).Extensible(24),
        TestFormat::Float(1, 32), TestFormat::Float(1, 64),
    };
    // Up to 64 channels at every length; beyond, whose periods and frames
    // left over are longest, short runs.
    const std::vector<size_t> everyLength = {1, 3, 7, 15, 16, 17, 31, 33, 250, 2049};
    const std::vector<size_t> shortRuns = {1, 5, 17, 40};
    const struct
    {
        uint16_t channels;
        const std::vector<size_t> &frameCounts;
    } cases[] = {{1, everyLength},  {2, everyLength},  {3, everyLength}, {5, everyLength},
                 {6, everyLength},  {7, everyLength},  {8, everyLength}, {63, everyLength},
                 {64, everyLength}, {65, shortRuns},   {255, shortRuns}, {1000, shortRuns}};
    uint32_t seed = 1;
    for (const TestFormat &format : formats) {
        for (const auto &c : cases) {
            const uint16_t channels = c.channels;
            const CSampleLayout layout = SampleLayoutOf(format, channels);
            ASSERT_TRUE(layout.Measurable());
            const size_t block = layout.BlockAlign();
            for (const size_t frames : c.frameCounts) {
                const std::string what = FormatName(format) + ", " + std::to_string(channels) +
                                         " channels, " + std::to_string(frames) + " frames";
                SCOPED_TRACE(what);
                const size_t samples = frames * channels;
                std::vector<uint8_t> bytes = Noise(format, samples, seed++);
                // Extremes at the end of the first 16 and 8 samples (a walk's
                // last lane), and the last frame both extremes.
                for (const size_t at : {size_t{7}, size_t{15}, samples - 1})
                    if (at < samples)
                        PutExtreme(format, at % 2 == 1, bytes.data() + at * ContainerBytes(format));
                if (samples >= 2)
                    PutExtreme(format, false, bytes.data() + (samples - 2) * ContainerBytes(format));
                const std::vector<ReferenceChannel> expected = Reference(format, channels, bytes.data(), frames);

                // At an offset of 0 to 7 bytes, in one run and in three.
                const size_t offset = seed % 8;
                std::vector<uint8_t> placed(offset + bytes.size());
                std::memcpy(placed.data() + offset, bytes.data(), bytes.size());
                const uint8_t *const first = placed.data() + offset;
                const size_t split1 = frames / 3, split2 = frames - frames / 5;
                for (const bool split : {false, true}) {
                    std::vector<TRV7ChannelFigures> got(channels);
                    CLevelStatistics statistics(layout, Kernel(layout), got.data());
                    if (split) {
                        statistics.Add(first, split1);
                        statistics.Add(first + split1 * block, split2 - split1);
                        statistics.Add(first + split2 * block, frames - split2);
                    } else {
                        statistics.Add(first, frames);
                    }
                    statistics.Finish();
                    for (uint16_t ch = 0; ch < channels; ++ch) {
                        const ReferenceChannel &r = expected[ch];
                        const TRV7ChannelFigures &g = got[ch];
                        const double n = static_cast<double>(frames);
                        const std::string where = (split ? "three runs" : "one run") + std::string(", channel ") +
                                                  std::to_string(ch);
                        EXPECT_EQ(g.clipped, r.clipped) << where;
                        if (format.IsFloat()) {
                            EXPECT_EQ(g.peak, r.peak) << where;
                            const double mean = static_cast<double>(r.abs / frames);
                            EXPECT_NEAR(g.mean, mean, 1e-12 * mean) << where;
                            const double rms = static_cast<double>(std::sqrt(r.squares / frames));
                            ExpectRms(g.rms, rms, where);
                        } else {
                            const double fullScale = FullScale(format);
                            EXPECT_EQ(g.peak, r.peak / fullScale) << where;
                            // The sum is exact; its quotient may be rounded
                            // twice where the test's arithmetic is the x87's.
                            EXPECT_DOUBLE_EQ(g.mean, static_cast<double>(r.absCodes) / n / fullScale) << where;
                            const double rms = static_cast<double>(std::sqrt(r.squares / frames)) / fullScale;
                            ExpectRms(g.rms, rms, where);
                        }
                    }
                }
            }
        }
    }
}

TEST_P(StatisticsExtremes, DoubleRmsIsExactFromTheSmallestSubnormalToTheCap)
{
    // Squares of doubles leave the double range at both ends: 1e-200 squares
    // to 0. Known answers: constants, pairs whose RMS follows by hand, and a
    // signal scaled by powers of two (exactly, as its values have few bits),
    // which scales its RMS alike.
    const TestFormat f64 = TestFormat::Float(1, 64);
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double cap = 18446744073709551616.0;  // 2^64, where larger values count
    struct Case
    {
        std::string what;
        std::vector<double> cycle;
        double rms;
    };
    std::vector<Case> cases = {
        {"1e-200 and 1e-160", {1e-200, 1e-160}, 1e-160 * std::sqrt(0.5)},
        {"the smallest subnormal", {tiny}, tiny},
        {"the smallest normal", {DBL_MIN, -DBL_MIN}, DBL_MIN},
        {"subnormals 3 and 4", {3 * tiny, 4 * tiny}, std::sqrt(12.5) * tiny},
        {"subnormal and normal", {1e-310, 1e-300}, 1e-300 * std::sqrt(0.5)},
        {"rising from the smallest", {tiny, 1e-300, 1e-10, 1.0}, 0.5},
        {"falling to the smallest", {1.0, 1e-10, 1e-300, tiny}, 0.5},
        {"below the cap", {1e19, -1e18}, std::sqrt((1e38 + 1e36) / 2)},
        {"near the largest", {1e300, 1e308}, cap},
        {"the largest", {DBL_MAX, -DBL_MAX}, cap},
    };
    // 1/16 to 1 in sixteenths: 1,496/4,096 of full scale squared on average.
    std::vector<double> sixteenths;
    for (int i = 1; i <= 16; ++i)
        sixteenths.push_back((i % 2 == 0 ? 1 : -1) * i / 16.0);
    double squares = 0;
    for (const double x : sixteenths)
        squares += x * x;
    const double rms = std::sqrt(squares / 16);
    for (const int power : {-1066, -1050, -1022, -1000, -700, -600, -540, -400, -100, 0, 30, 63}) {
        std::vector<double> scaled;
        for (const double x : sixteenths)
            scaled.push_back(std::ldexp(x, power));
        cases.push_back({"sixteenths times 2^" + std::to_string(power), scaled, std::ldexp(rms, power)});
    }
    for (const Case &c : cases) {
        const std::string &what = c.what;
        SCOPED_TRACE(what);
        for (const size_t frames : {c.cycle.size(), size_t{5000} * c.cycle.size()}) {
            const Figures got = Measure(SampleLayoutOf(f64, 1), Frames(f64, 1, frames, [&](size_t f, uint16_t) {
                return c.cycle[f % c.cycle.size()];
            }));
            ExpectRms(got.channels[0].rms, c.rms, what + ", " + std::to_string(frames) + " frames");
            EXPECT_TRUE(std::isfinite(got.channels[0].mean));
        }
    }
}

TEST_P(StatisticsExtremes, DoubleRmsStaysExactWhenTheLoudestComesInALaterBlockOrRun)
{
    // 3,000 frames at 2^-600, then 2,000 at 2^-599, in one run (blocks of
    // 1,024 frames) and in runs of 1,000: the squares summed before the peak
    // rose count in full. The same at 2^-1070 and 2^-1069, and with two
    // channels that rise at different times; and from the subnormals to the
    // cap, where the squares so far move by more than any one power of two
    // a double holds.
    const TestFormat f64 = TestFormat::Float(1, 64);
    const std::pair<int, int> rises[] = {{-600, -599}, {-1070, -1069}, {-10, -9}, {-1070, 64}, {-1000, 30}};
    for (const auto &[lowPower, highPower] : rises) {
        SCOPED_TRACE("2^" + std::to_string(lowPower) + " to 2^" + std::to_string(highPower));
        const double low = std::ldexp(1.0, lowPower), high = std::ldexp(1.0, highPower);
        const auto bytes = Frames(f64, 2, 5000, [&](size_t f, uint16_t ch) {
            return ch == 0 ? (f < 3000 ? low : high) : (f < 4500 ? -low : -high);
        });
        const auto rms = [&](long double lowFrames, long double highFrames) {
            const long double l = low, h = high;
            return static_cast<double>(std::sqrt((lowFrames * l * l + highFrames * h * h) / 5000));
        };
        const double rms0 = rms(3000, 2000);
        const double rms1 = rms(4500, 500);
        const Figures whole = Measure(SampleLayoutOf(f64, 2), bytes);
        ExpectRms(whole.channels[0].rms, rms0, "one run, channel 0");
        ExpectRms(whole.channels[1].rms, rms1, "one run, channel 1");

        std::vector<TRV7ChannelFigures> runs(2);
        CLevelStatistics statistics(SampleLayoutOf(f64, 2), Kernel(SampleLayoutOf(f64, 2)), runs.data());
        for (size_t f = 0; f < 5000; f += 1000)
            statistics.Add(bytes.data() + f * 16, 1000);
        statistics.Finish();
        ExpectRms(runs[0].rms, rms0, "runs of 1,000, channel 0");
        ExpectRms(runs[1].rms, rms1, "runs of 1,000, channel 1");
        EXPECT_DOUBLE_EQ(runs[0].peak, high);
    }
}

TEST_P(StatisticsExtremes, SingleRmsIsExactForSubnormalAndLargestFloats)
{
    // Squares of every finite float fit a double: no scaling is needed there.
    const TestFormat f32 = TestFormat::Float(1, 32);
    const double tiny = std::numeric_limits<float>::denorm_min();
    const double largest = std::numeric_limits<float>::max();
    const struct
    {
        const char *what;
        std::vector<double> cycle;
        double rms;
    } cases[] = {
        {"the smallest subnormal", {tiny, -tiny}, tiny},
        {"subnormals 3 and 4", {3 * tiny, -4 * tiny}, std::sqrt(12.5) * tiny},
        {"subnormal and normal", {tiny, FLT_MIN}, std::sqrt((tiny * tiny + double{FLT_MIN} * FLT_MIN) / 2)},
        {"the largest", {largest, -largest}, largest},
        {"the smallest and the largest", {tiny, largest}, largest * std::sqrt(0.5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Figures got = Measure(SampleLayoutOf(f32, 1), Frames(f32, 1, 4000, [&](size_t f, uint16_t) {
            return c.cycle[f % c.cycle.size()];
        }));
        ExpectRms(got.channels[0].rms, c.rms, c.what);
    }
}

} // namespace
