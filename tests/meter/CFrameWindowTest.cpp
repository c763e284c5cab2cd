// Windows of stream time onto whole frames of the history, exactly.
#include "meter/core/CFrameWindow.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// 44.1 kHz stereo 16-bit, 1,764-byte samples of 100,000 units: 14,112 bytes
// for 800,000 units, ending at 1,000,000. A frame lasts 3,200,000 / 14,112
// units, so frame 441 begins exactly at 300,000 and frame 0 at the begin.
constexpr TRV7HistoryGeometry kCd{1000000, 800000, 14112};
constexpr int64_t kBegin = 200000;

struct Mapped
{
    bool inside;
    uint64_t first, frames;
};

Mapped Map(const TRV7HistoryGeometry &history, uint32_t blockAlign, int64_t tStart, int64_t tDuration)
{
    const CFrameWindow w = CFrameWindow::Map(history, blockAlign, tStart, tDuration);
    return Mapped{w.Inside(), w.FirstFrame(), w.Frames()};
}

void ExpectFrames(const Mapped &m, uint64_t first, uint64_t frames)
{
    EXPECT_TRUE(m.inside);
    EXPECT_EQ(m.first, first);
    EXPECT_EQ(m.frames, frames);
}

TEST(FrameWindow, TheWholeHistoryHoldsEveryFrame)
{
    ExpectFrames(Map(kCd, 4, kBegin, 800000), 0, 3528);
}

TEST(FrameWindow, AFrameBelongsToTheWindowThatHoldsItsFirstByteTime)
{
    // Frame 441 at 300,000: in a window that starts there, not in one that
    // starts a unit later or ends there.
    ExpectFrames(Map(kCd, 4, 300000, 1), 441, 1);
    ExpectFrames(Map(kCd, 4, 300001, 1000), 442, 4);
    ExpectFrames(Map(kCd, 4, kBegin, 100000), 0, 441);
    ExpectFrames(Map(kCd, 4, kBegin, 100001), 0, 442);
    // Frame 1 begins at 200,226.76: a window up to 200,226 holds frame 0 only.
    ExpectFrames(Map(kCd, 4, kBegin, 226), 0, 1);
    ExpectFrames(Map(kCd, 4, kBegin, 227), 0, 2);
    // A window between two frames' times holds none.
    ExpectFrames(Map(kCd, 4, 200001, 225), 1, 0);
}

TEST(FrameWindow, WindowsSideBySideShareNoFrameAndMissNone)
{
    uint64_t next = 0;
    for (int64_t t = kBegin; t < kCd.end; t += 997) {
        const int64_t length = std::min<int64_t>(997, kCd.end - t);
        const Mapped m = Map(kCd, 4, t, length);
        ASSERT_TRUE(m.inside);
        ASSERT_EQ(m.first, next) << "at " << t;
        next += m.frames;
    }
    EXPECT_EQ(next, 3528u);
}

TEST(FrameWindow, OnlyWindowsWhollyInsideAreMapped)
{
    EXPECT_FALSE(Map(kCd, 4, kBegin - 1, 10).inside);
    EXPECT_FALSE(Map(kCd, 4, kBegin, 800001).inside);
    EXPECT_FALSE(Map(kCd, 4, kCd.end - 10, 11).inside);
    EXPECT_FALSE(Map(kCd, 4, kCd.end + 1, 0).inside);
    EXPECT_FALSE(Map(kCd, 4, 500000, -1).inside);
    EXPECT_FALSE(Map(kCd, 4, kMin, kMax).inside);
    EXPECT_FALSE(Map(kCd, 4, kMax, kMax).inside);
    EXPECT_FALSE(Map(kCd, 0, 500000, 10).inside);
    ExpectFrames(Map(kCd, 4, kCd.end, 0), 3528, 0);
    ExpectFrames(Map(kCd, 4, kCd.end - 10, 10), 3528, 0);
    ExpectFrames(Map(kCd, 4, kBegin, 0), 0, 0);
    // No history geometry.
    EXPECT_FALSE(Map(TRV7HistoryGeometry{1000, 0, 16}, 4, 500, 10).inside);
}

TEST(FrameWindow, AHistoryWhoseBeginLiesBelowTheRangeMapsEveryWindowInsideIt)
{
    // The CD history of the first sample of a stream stamped from INT64_MIN:
    // it ends at INT64_MIN + 100,000 and begins 700,000 units below INT64_MIN.
    // Its last chunk, frames 3,087 to 3,527, is all that lies in range, and
    // every window there is inside.
    const TRV7HistoryGeometry first{kMin + 100000, 800000, 14112};
    ExpectFrames(Map(first, 4, kMin, 100000), 3087, 441);
    ExpectFrames(Map(first, 4, kMin, 0), 3087, 0);
    ExpectFrames(Map(first, 4, kMin + 100000, 0), 3528, 0);
    ExpectFrames(Map(first, 4, kMin + 25000, 50000), 3087 + 111, 220);
    uint64_t next = 3087;
    for (int64_t t = kMin; t < first.end; t += 997) {
        const Mapped m = Map(first, 4, t, std::min<int64_t>(997, first.end - t));
        ASSERT_TRUE(m.inside) << "at INT64_MIN + " << static_cast<uint64_t>(t - kMin);
        ASSERT_EQ(m.first, next);
        next += m.frames;
    }
    EXPECT_EQ(next, 3528u);
    EXPECT_FALSE(Map(first, 4, kMin, 100001).inside);
    EXPECT_FALSE(Map(first, 4, kMin + 100001, 0).inside);
    // Five units of a ten-unit history lie below the range.
    ExpectFrames(Map(TRV7HistoryGeometry{kMin + 5, 10, 16}, 4, kMin + 5, 0), 4, 0);
    ExpectFrames(Map(TRV7HistoryGeometry{kMin + 5, 10, 16}, 4, kMin, 5), 2, 2);
}

TEST(FrameWindow, AHistoryOfNoSpanHoldsOnlyTheEmptyWindowAtItsEnd)
{
    // Every byte stands for the end time: [end, end) lies inside and holds
    // no frame; any longer window, or one at another time, does not.
    const TRV7HistoryGeometry point{1000, 0, 16};
    ExpectFrames(Map(point, 4, 1000, 0), 0, 0);
    EXPECT_FALSE(Map(point, 4, 1000, 1).inside);
    EXPECT_FALSE(Map(point, 4, 999, 1).inside);
    EXPECT_FALSE(Map(point, 4, 1001, 0).inside);
    ExpectFrames(Map(TRV7HistoryGeometry{kMin, 0, 16}, 4, kMin, 0), 0, 0);
    ExpectFrames(Map(TRV7HistoryGeometry{kMax, 0, 16}, 4, kMax, 0), 0, 0);
    // A history that begins after its end holds no window at all.
    EXPECT_FALSE(Map(TRV7HistoryGeometry{1000, -10, 16}, 4, 1000, 0).inside);
    EXPECT_FALSE(Map(TRV7HistoryGeometry{1000, -10, 16}, 4, 1005, 0).inside);
}

TEST(FrameWindow, ExactForHistoriesNearTheLimits)
{
    // A span of 2^62 units over 2^35 bytes of 4-byte frames: frame k begins
    // at begin + k * 2^29 exactly, wherever the products leave 64 bits.
    constexpr int64_t kSpan = int64_t{1} << 62;
    const TRV7HistoryGeometry huge{kMax, kSpan, int64_t{1} << 35};
    const int64_t begin = kMax - kSpan;
    constexpr int64_t kFrame = int64_t{1} << 29;
    ExpectFrames(Map(huge, 4, begin + 3 * kFrame, 1), 3, 1);
    ExpectFrames(Map(huge, 4, begin + 3 * kFrame + 1, kFrame - 1), 4, 0);
    ExpectFrames(Map(huge, 4, begin + 3 * kFrame + 1, kFrame), 4, 1);
    ExpectFrames(Map(huge, 4, begin, kSpan), 0, uint64_t{1} << 33);
    const int64_t last = begin + ((int64_t{1} << 33) - 1) * kFrame;
    ExpectFrames(Map(huge, 4, last, kMax - last), (uint64_t{1} << 33) - 1, 1);

    // Negative times work the same way.
    const TRV7HistoryGeometry negative{-1000, 800000, 14112};
    ExpectFrames(Map(negative, 4, -801000 + 100000, 1), 441, 1);
}

TEST(FrameWindow, APartialFrameAtTheEndIsNoFrame)
{
    // 10 bytes of 4-byte frames: frames 0 and 1; bytes 8 and 9 are no frame.
    const TRV7HistoryGeometry odd{1000, 1000, 10};
    ExpectFrames(Map(odd, 4, 0, 1000), 0, 2);
    ExpectFrames(Map(odd, 4, 800, 200), 2, 0);
}

} // namespace
