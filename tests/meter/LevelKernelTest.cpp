// Every variant of the level kernel the processor runs, on the edges of its
// lanes: runs shorter than a vector or a period, channel counts whose
// period is not the vector's, runs split as the history's wrap splits them,
// a frame cut off at the end, sums at the bound where a lane must be folded
// into 64 bits, and the scaling of each sum around every rounding step.
// Runs lie in regions that end at an inaccessible page, so that a read past
// a run faults.
#include "meter/core/LevelKernel.h"

#include "CGuardedBytes.h"
#include "LevelReference.h"
#include "PcmFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int32_t kUntouched = 0x7EADBEEF;
constexpr int32_t kMaxLevel = std::numeric_limits<int32_t>::max();

class LevelKernelVariants : public ::testing::TestWithParam<TRV7KernelIsa>
{
protected:
    // The levels of `runs`, one value past the channels watched for a stray write.
    std::vector<int32_t> Measure(const TRV7WaveFormat &format, const std::vector<TRV7FrameRun> &runs,
                                 uint64_t windowBytes)
    {
        std::vector<int32_t> levels(size_t{format.nChannels} + 1, kUntouched);
        ChooseLevelKernel(format.wBitsPerSample, format.nBlockAlign, format.nChannels, GetParam())(
            runs.data(), runs.size(), format.nBlockAlign, format.nChannels, windowBytes, levels.data());
        EXPECT_EQ(levels.back(), kUntouched) << "written past the last channel";
        levels.pop_back();
        return levels;
    }
};

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 11);
    }
    return out;
}

// Kept bytes split into runs of whole frames at `splits` (frame counts),
// each run in its own guarded region; the last run has the cut-off tail.
struct GuardedRuns
{
    GuardedRuns(const std::vector<uint8_t> &kept, size_t blockAlign, size_t frames, size_t tailBytes,
                const std::vector<size_t> &splits)
    {
        size_t done = 0;
        for (size_t i = 0; i <= splits.size(); ++i) {
            const bool last = i == splits.size();
            const size_t take = last ? frames - done : splits[i] - done;
            const size_t tail = last ? tailBytes : 0;
            regions.push_back(std::make_unique<CGuardedBytes>(kept.data() + done * blockAlign,
                                                              take * blockAlign + tail));
            runs.push_back({regions.back()->Data(), take, tail});
            done += take;
        }
    }

    std::vector<std::unique_ptr<CGuardedBytes>> regions;
    std::vector<TRV7FrameRun> runs;
};

size_t Period(unsigned channels)
{
    return std::lcm(size_t{channels}, size_t{16});
}

TEST_P(LevelKernelVariants, AgreeWithTheReferenceAtTheEdgesOfTheLanes)
{
    const uint16_t depths[] = {8, 16, 24, 32};
    const uint16_t channelCounts[] = {1, 2, 3, 5, 6, 7, 8, 63, 64, 65};
    for (const uint16_t bits : depths)
        for (const uint16_t channels : channelCounts) {
            const size_t container = bits / 8, blockAlign = channels * container;
            const TRV7WaveFormat format = MakeFormat(channels, bits, static_cast<uint16_t>(blockAlign));
            // Around the first vector and, for each period the lanes may walk
            // (16 samples or 48, rounded up to whole frames), around the
            // point where they take over from the frame walk, and past it.
            std::vector<size_t> frameCounts = {0, 1, 2, 15, 16, 17};
            for (const size_t period : {Period(channels), std::lcm(size_t{channels}, size_t{48})}) {
                const size_t lanesFrom = 4 * period / channels;
                for (const size_t frames : {lanesFrom - 1, lanesFrom, lanesFrom + 1, 2 * period + 3})
                    if (std::find(frameCounts.begin(), frameCounts.end(), frames) == frameCounts.end())
                        frameCounts.push_back(frames);
            }
            for (const size_t frames : frameCounts)
                for (const size_t tail : {size_t{0}, blockAlign - 1, container + 1}) {
                    if (tail >= blockAlign && tail != 0)
                        continue;
                    const std::vector<uint8_t> kept = Noise(frames * blockAlign + tail, bits * 1000 + channels);
                    // One run, or three as across the history's wrap: the
                    // middle one a single frame from the bounce copy.
                    std::vector<std::vector<size_t>> splitsOf = {{}};
                    if (frames >= 3)
                        splitsOf.push_back({frames / 3, frames / 3 + 1});
                    for (const auto &splits : splitsOf) {
                        // A window of whole frames, or one that ends inside the
                        // last visited frame (cut off or not).
                        const uint64_t whole = uint64_t{frames} * blockAlign;
                        const bool inside = frames != 0 && tail == 0 && blockAlign > 1;
                        const uint64_t windows[] = {whole + (tail != 0), tail != 0 ? whole + tail : whole - inside};
                        for (const uint64_t windowBytes : windows) {
                            SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(channels) + " ch, " +
                                         std::to_string(frames) + " frames, tail " + std::to_string(tail) +
                                         ", runs " + std::to_string(splits.size() + 1) + ", window " +
                                         std::to_string(windowBytes));
                            const GuardedRuns runs(kept, blockAlign, frames, tail, splits);
                            EXPECT_EQ(Measure(format, runs.runs, windowBytes),
                                      ReferenceLevels(format, kept, windowBytes));
                        }
                    }
                }
        }
}

// Frames whose samples all have the largest magnitude of their container:
// a lane that kept one addition too many before its fold would wrap, and
// the level would fall far below the magnitude.
TEST_P(LevelKernelVariants, LoudestSamplesPastTheBoundOfALane)
{
    const struct
    {
        const char *name;
        uint16_t bits, channels;
        int32_t value;
        size_t frames;
        int32_t expected;
    } cases[] = {
        // A lane of 16-bit magnitudes takes 131,071 of them; mono has 16 lanes.
        {"16-bit mono, one fold short of the bound", 16, 1, -32768, 16 * 131071 - 16, 32768},
        {"16-bit mono, at the bound", 16, 1, -32768, 16 * 131071, 32768},
        {"16-bit mono, one period past the bound", 16, 1, -32768, 16 * 131071 + 16, 32768},
        {"16-bit mono, one sample past the bound", 16, 1, -32768, 16 * 131071 + 1, 32768},
        {"16-bit stereo, past the bound", 16, 2, -32768, 8 * 131071 + 9, 32768},
        // A lane of 24-bit magnitudes takes 511.
        {"24-bit mono, past the bound", 24, 1, -8388608, 16 * 511 + 17, 8388608},
        {"24-bit six channels, past the bound", 24, 6, -8388608, 8 * 511 + 5, 8388608},
        {"24-bit 63 channels, past the bound", 24, 63, -8388608, 16 * 511 + 3, 8388608},
        // 32-bit lanes are 64 bits wide; the level of 2^31 is clamped.
        {"32-bit mono, largest negative", 32, 1, std::numeric_limits<int32_t>::min(), 70000, kMaxLevel},
        {"32-bit mono, largest positive", 32, 1, kMaxLevel, 70000, kMaxLevel},
        {"32-bit seven channels", 32, 7, -2000000000, 9000, 2000000000},
        {"8-bit mono, loudest", 8, 1, 0x00, 70000, 32768},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t container = c.bits / 8, blockAlign = c.channels * container;
        const TRV7WaveFormat format = MakeFormat(c.channels, c.bits, static_cast<uint16_t>(blockAlign));
        const std::vector<uint8_t> kept =
            PcmFrames(container, blockAlign, std::vector<int32_t>(c.channels, c.value), c.frames);
        // One run: each run has lanes of its own.
        const GuardedRuns runs(kept, blockAlign, c.frames, 0, {});
        const uint64_t windowBytes = uint64_t{c.frames} * blockAlign;
        EXPECT_EQ(Measure(format, runs.runs, windowBytes), std::vector<int32_t>(c.channels, c.expected));
        // Over twice the window each level halves, rounded down: every
        // addition counted, none twice.
        EXPECT_EQ(Measure(format, runs.runs, 2 * windowBytes),
                  ReferenceLevels(format, kept, 2 * windowBytes));
    }
}

// One sum scaled by windows around 2^31 and 2^32 and quotients just below,
// at and above each multiple of the window, up to the clamp: each level is
// the quotient rounded down, as in exact arithmetic.
TEST_P(LevelKernelVariants, ScalingRoundsDownAroundEveryQuotient)
{
    const uint64_t windows[] = {1,           3,           4,           7,           1000003,
                                0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x100000000u, 0x100000003u,
                                uint64_t{1} << 40, std::numeric_limits<uint64_t>::max()};
    const uint64_t quotients[] = {0, 1, 12345, 1u << 30, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u};
    for (const uint16_t frames : {uint16_t{1}, uint16_t{16}})
        for (const uint64_t windowBytes : windows)
            for (const uint64_t quotient : quotients)
                for (const int delta : {-1, 0, 1}) {
                    // 32-bit mono samples of one magnitude m, frames of them:
                    // the sum frames * m times 4 lands near quotient * window.
                    const uint64_t target = ReferenceMulDiv(quotient, windowBytes, 4u * frames);
                    if (target > 0x80000000u || (delta < 0 && target == 0))
                        continue;
                    const uint64_t magnitude = delta < 0 ? target - 1 : target + static_cast<unsigned>(delta);
                    if (magnitude == 0 || magnitude > 0x80000000u)
                        continue;
                    const auto value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
                    SCOPED_TRACE(std::to_string(windowBytes) + " bytes, quotient " + std::to_string(quotient) +
                                 (delta < 0 ? " - 1" : delta > 0 ? " + 1" : "") + ", " + std::to_string(frames) +
                                 " frames");
                    const std::vector<uint8_t> kept = PcmFrames(4, 4, {value}, frames);
                    const GuardedRuns runs(kept, 4, frames, 0, {});
                    const TRV7WaveFormat format = MakeFormat(1, 32, 4);
                    // The kernel sums the frames it is given, whatever the window.
                    const uint64_t level = ReferenceMulDiv(frames * magnitude, 4, windowBytes);
                    EXPECT_EQ(Measure(format, runs.runs, windowBytes),
                              std::vector<int32_t>{static_cast<int32_t>(std::min<uint64_t>(level, kMaxLevel))});
                }
}

// The scaling alone, where its estimate is closest to being wrong: large
// products (the factor of 8-bit frames of up to 65,535 bytes is 2^24) just
// below, at and just above a multiple of the window, where a quotient
// estimated without its step up or down would be one off.
TEST(LevelScale, RoundsDownExactlyBesideEveryMultipleOfTheWindow)
{
    const uint64_t factors[] = {1, 4, 256, 65535, uint64_t{65535} * 256, 0xFFFFFFFFu, uint64_t{1} << 32};
    const uint64_t windows[] = {1, 3, 1000003, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFBu, 0xFFFFFFFFu,
                                uint64_t{1} << 32, (uint64_t{1} << 40) + 7};
    const uint64_t quotients[] = {1, 3, 12345, 1u << 30, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u};
    for (const uint64_t factor : factors)
        for (const uint64_t windowBytes : windows) {
            const TRV7LevelScale scale(factor, windowBytes);
            for (const uint64_t quotient : quotients) {
                // The sums whose products lie nearest to quotient * window.
                const uint64_t middle = ReferenceMulDiv(quotient, windowBytes, factor);
                for (int delta = -2; delta <= 2; ++delta) {
                    const uint64_t sum = middle + static_cast<uint64_t>(int64_t{delta});
                    if ((delta < 0 && middle < static_cast<unsigned>(-delta)) ||
                        middle >= std::numeric_limits<uint64_t>::max() - 2)
                        continue;
                    const uint64_t level = ReferenceMulDiv(sum, factor, windowBytes);
                    EXPECT_EQ(scale.LevelOf(sum), static_cast<int32_t>(std::min<uint64_t>(level, kMaxLevel)))
                        << "sum " << sum << ", factor " << factor << ", window " << windowBytes;
                }
            }
        }
}

// Products whose quotient a multiplication by the reciprocal puts one below
// before its step: just below a multiple of the window, at one, and of
// 2^56 (the 8-bit factor of 65,535-byte frames).
TEST(LevelScale, LargeProductsBesideAMultipleOfTheWindow)
{
    const struct
    {
        uint64_t sum, factor, windowBytes;
    } cases[] = {
        {2023019520, 16776960, 3018598609}, {3408739064, 16776960, 3815324143},
        {4276241569, 16776960, 1913832527}, {2613205669, 16776960, 1230202819},
        {107448120, 31724, 3708},           {6076, 51711654, 196},
        {2467833, 32445, 103},              {870407, 2256722, 1898},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TRV7LevelScale(c.factor, c.windowBytes).LevelOf(c.sum),
                  static_cast<int32_t>(ReferenceMulDiv(c.sum, c.factor, c.windowBytes)))
            << "sum " << c.sum << ", factor " << c.factor << ", window " << c.windowBytes;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, LevelKernelVariants, ::testing::ValuesIn(AvailableKernelIsas()),
                         [](const ::testing::TestParamInfo<TRV7KernelIsa> &info) {
                             return std::string(KernelIsaName(info.param));
                         });

} // namespace
