// The history capture and the level computation, on the platform-neutral
// history alone.
#include "meter/core/CMeterHistory.h"

#include "CAllocationCeiling.h"
#include "CGuardedBytes.h"
#include "HistoryCapture.h"
#include "HistoryView.h"
#include "LevelReference.h"
#include "PcmFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSampleTime = 100000;
constexpr uint32_t kChunk = 1764;
constexpr int64_t kUntouchedEnd = 0x5A5A5A5A5A5A5A5A;
constexpr int32_t kUntouchedLevel = 0x7EADBEEF;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TRV7WaveFormat Stereo16()
{
    TRV7WaveFormat format = MakeFormat(2, 16, 4);
    format.cbSize = 22;
    return format;
}

const CSampleLayout kStereo16 = CSampleLayout::Of(Stereo16());

void Capture(CMeterHistory &history, int64_t stop, const std::vector<uint8_t> &bytes,
             const CSampleLayout &layout = kStereo16)
{
    CaptureIn(history, stop - kSampleTime, stop, static_cast<uint32_t>(bytes.size()),
                          bytes.data(), layout);
}

struct Answer
{
    LevelResult result;
    int64_t end = kUntouchedEnd;
    TRV7WaveFormat format;
    std::vector<int32_t> levels;  // one more than the channels, to see stray writes
};

Answer Query(CMeterHistory &history, const TRV7WaveFormat &format, int64_t tStart,
             int64_t tDuration)
{
    Answer answer;
    std::memset(&answer.format, 0xCD, sizeof answer.format);
    answer.levels.assign(size_t{format.nChannels} + 1, kUntouchedLevel);
    answer.result = history.ComputeLevels(format, tStart, tDuration, &answer.end,
                                          &answer.format, answer.levels.data());
    return answer;
}

bool FormatUntouched(const TRV7WaveFormat &format)
{
    TRV7WaveFormat untouched;
    std::memset(&untouched, 0xCD, sizeof untouched);
    return std::memcmp(&format, &untouched, sizeof format) == 0;
}

bool SameFormat(const TRV7WaveFormat &a, const TRV7WaveFormat &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectNoData(const Answer &answer)
{
    EXPECT_EQ(answer.result, LevelResult::NoData);
    EXPECT_EQ(answer.end, 0);
    EXPECT_TRUE(FormatUntouched(answer.format));
    for (const int32_t level : answer.levels)
        EXPECT_EQ(level, kUntouchedLevel);
}

void ExpectLevels(const Answer &answer, const std::vector<int32_t> &expected)
{
    ASSERT_EQ(answer.result, LevelResult::Measured);
    ASSERT_EQ(answer.levels.size(), expected.size() + 1);
    for (size_t ch = 0; ch < expected.size(); ++ch)
        EXPECT_EQ(answer.levels[ch], expected[ch]) << "channel " << ch;
    EXPECT_EQ(answer.levels.back(), kUntouchedLevel) << "written past the last channel";
}

std::vector<uint8_t> Stereo16Chunk(int32_t left, int32_t right)
{
    return PcmFrames(2, 4, {left, right}, kChunk / 4);
}

// The history's bytes, oldest first.
std::vector<uint8_t> Bytes(CMeterHistory &history)
{
    return HistoryBytesOf(history);
}

bool AllBytesAre(const uint8_t *p, size_t n, uint8_t value)
{
    return std::all_of(p, p + n, [value](uint8_t b) { return b == value; });
}

// ---- Capture -----------------------------------------------------------

TEST(HistoryCapture, FirstSampleFixesTheGeometry)
{
    CMeterHistory history;
    const std::vector<uint8_t> sample(kChunk, 0x42);
    CaptureIn(history, 0, 100000, kChunk, sample.data(), kStereo16);

    EXPECT_EQ(ChunkBytesOf(history), 1764u);
    EXPECT_EQ(history.HistoryBytes(), 14112);
    EXPECT_EQ(history.HistorySpan(), 800000);
    EXPECT_EQ(history.HistoryEnd(), 100000);
    ASSERT_TRUE(history.HasHistory());
    EXPECT_TRUE(AllBytesAre(Bytes(history).data(), 12348, 0));
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 12348, kChunk, 0x42));
}

TEST(HistoryCapture, EachSampleMovesTheHistoryOnByOneChunk)
{
    CMeterHistory history;
    for (uint8_t i = 1; i <= 9; ++i) {
        Capture(history, i * kSampleTime, std::vector<uint8_t>(kChunk, i));
        if (i == 8) {
            for (unsigned chunk = 0; chunk < 8; ++chunk)
                EXPECT_TRUE(AllBytesAre(Bytes(history).data() + chunk * kChunk, kChunk, chunk + 1))
                    << "chunk " << chunk << " after eight captures";
        }
    }
    for (unsigned chunk = 0; chunk < 8; ++chunk)
        EXPECT_TRUE(AllBytesAre(Bytes(history).data() + chunk * kChunk, kChunk, chunk + 2))
            << "chunk " << chunk << " after nine captures";
    EXPECT_EQ(history.HistoryEnd(), 900000);
}

TEST(HistoryCapture, LargeFirstSampleSetsTheChunk)
{
    std::vector<uint8_t> sample(2000000);
    for (size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<uint8_t>(i * 7);
    CMeterHistory history;
    CaptureIn(history, 0, 113378684, 2000000, sample.data(), kStereo16);

    ASSERT_TRUE(history.HasHistory());
    EXPECT_EQ(ChunkBytesOf(history), 2000000u);
    EXPECT_EQ(history.HistoryBytes(), 16000000);
    EXPECT_EQ(std::memcmp(Bytes(history).data() + 14000000, sample.data(), sample.size()), 0);
}

TEST(HistoryCapture, EmptyOrMissingDataChangesNothing)
{
    const std::vector<uint8_t> sample(kChunk, 0x42);
    CMeterHistory history;
    CaptureIn(history, 0, 100000, 0, sample.data(), kStereo16);
    CaptureIn(history, 0, 100000, kChunk, nullptr, kStereo16);
    EXPECT_FALSE(history.HasHistory());
    EXPECT_EQ(history.HistoryEnd(), 0);
    EXPECT_EQ(ChunkBytesOf(history), 0u);

    Capture(history, 100000, sample);
    CaptureIn(history, 100000, 200000, 0, sample.data(), kStereo16);
    CaptureIn(history, 100000, 200000, kChunk, nullptr, kStereo16);
    EXPECT_EQ(history.HistoryEnd(), 100000);
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 12348, kChunk, 0x42));
}

TEST(HistoryCapture, LongerSampleKeepsOnlyItsFirstChunk)
{
    CMeterHistory history;
    Capture(history, 100000, std::vector<uint8_t>(kChunk, 0x42));
    std::vector<uint8_t> twice(2 * kChunk, 0x11);
    std::fill(twice.begin() + kChunk, twice.end(), 0x22);
    CaptureIn(history, 100000, 300000, 2 * kChunk, twice.data(), kStereo16);

    EXPECT_EQ(history.HistoryEnd(), 300000);
    EXPECT_EQ(ChunkBytesOf(history), kChunk);
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 10584, kChunk, 0x42));
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 12348, kChunk, 0x11));
}

TEST(HistoryCapture, ShorterSampleEndsItsChunk)
{
    CMeterHistory history;
    const CGuardedBytes first(std::vector<uint8_t>(kChunk, 0x42));
    CaptureIn(history, 0, 100000, kChunk, first.Data(), kStereo16);
    const CGuardedBytes shorter(std::vector<uint8_t>(100, 0x33));
    CaptureIn(history, 100000, 200000, 100, shorter.Data(), kStereo16);

    EXPECT_EQ(history.HistoryEnd(), 200000);
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 10584, kChunk, 0x42));
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 12348, kChunk - 100, 0));
    EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 14012, 100, 0x33));
}

// Mono at 8,000 bytes a second: 800-byte chunks of 100,000 units, so one
// history byte stands for 125 units.
TEST(HistoryCapture, UnfilledHistoryAndPaddingReadAsSilence)
{
    const struct
    {
        uint16_t bitsPerSample, blockAlign;
        uint8_t loud;
        int32_t loudLevel;
    } cases[] = {
        {8, 1, 0xC0, 16384},
        {16, 2, 0x40, 0x4040},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bitsPerSample);
        const TRV7WaveFormat format = MakeFormat(1, c.bitsPerSample, c.blockAlign, 8000 / c.blockAlign);
        const CSampleLayout layout = CSampleLayout::Of(format);
        const uint8_t silence = layout.Silence();
        CMeterHistory history;
        Capture(history, 100000, std::vector<uint8_t>(800, c.loud), layout);
        EXPECT_TRUE(AllBytesAre(Bytes(history).data(), 5600, silence));
        // Bytes 800 to 1,599, never written.
        ExpectLevels(Query(history, format, -600000, 100000), {0});
        ExpectLevels(Query(history, format, 1, 99000), {c.loudLevel});

        // A sample of 100 bytes ends its chunk, padded by 700 in front: bytes
        // 5,600 to 6,299.
        Capture(history, 200000, std::vector<uint8_t>(100, c.loud), layout);
        EXPECT_TRUE(AllBytesAre(Bytes(history).data() + 5600, 700, silence));
        ExpectLevels(Query(history, format, 100001, 75000), {0});
        ExpectLevels(Query(history, format, 187501, 12000), {c.loudLevel});
    }
}

TEST(HistoryCapture, FirstSampleThatCannotBeKeptLeavesTheHistoryEmpty)
{
    // Stores of gigabytes exist in a 64-bit process: the ceiling refuses
    // what a 32-bit one could never have, so that no store is granted and
    // the sample's claimed length is never read from the short buffer.
    const size_t ceilingBytes = size_t{256} << 20;
    const struct
    {
        const char *name;
        int64_t start, stop;
        uint32_t length;
    } cases[] = {
        {"store of 32 GiB", 0, 100000, 0xFFFFFFFFu},
        {"store of exactly 4 GiB", 0, 100000, 0x20000000u},
        {"store the process cannot have", 0, 100000, 0x1FFFFFFFu},
        {"duration beyond 64 bits", kMin, kMax, kChunk},
        {"span beyond 64 bits", 0, kMax / 4, kChunk},
    };
    const std::vector<uint8_t> sample(kChunk, 0x42);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CAllocationCeiling ceiling(ceilingBytes);
        CMeterHistory history;
        CaptureIn(history, c.start, c.stop, c.length, sample.data(), kStereo16);
        EXPECT_FALSE(history.HasHistory());
        EXPECT_EQ(history.HistoryEnd(), 0);
        EXPECT_EQ(ChunkBytesOf(history), 0u);

        // The whole store is asked for, never a count cut to size_t (4 GiB
        // would be a block of 0 bytes in a 32-bit process): a store size_t
        // cannot count is not asked for at all.
        const uint64_t store = CMeterHistory::StoreBytes(c.length);
        if (c.length != kChunk) {
            EXPECT_EQ(ceiling.LargestRefused(), static_cast<size_t>(store) == store ? store : 0u);
        }

        // The next sample tries again.
        CaptureIn(history, 0, 100000, kChunk, sample.data(), kStereo16);
        ASSERT_TRUE(history.HasHistory());
        EXPECT_EQ(history.HistorySpan(), 800000);
        EXPECT_EQ(history.HistoryBytes(), 14112);
    }
}

// ---- Levels over the worked example --------------------------------------

// Ten samples of 1,764 bytes, 100,000 units each: the history ends at
// 1,000,000 and begins at 200,000.
class ExampleHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto sample = Stereo16Chunk(1000, -500);
        for (int64_t stop = kSampleTime; stop <= 1000000; stop += kSampleTime)
            Capture(m_history, stop, sample);
    }

    Answer QueryStereo(int64_t tStart, int64_t tDuration)
    {
        return Query(m_history, m_format, tStart, tDuration);
    }

    const TRV7WaveFormat m_format = Stereo16();
    CMeterHistory m_history;
};

TEST_F(ExampleHistory, WindowInsideTheHistory)
{
    const TRV7ByteWindow window = m_history.MapWindow(500000, 200000);
    EXPECT_EQ(window.fit, WindowFit::Inside);
    EXPECT_EQ(window.offset, 5292);
    EXPECT_EQ(window.bytes, 3528);

    const Answer answer = QueryStereo(500000, 200000);
    ExpectLevels(answer, {1000, 500});
    EXPECT_EQ(answer.end, 1000000);
    EXPECT_TRUE(SameFormat(answer.format, m_format));
}

TEST(HistoryLevels, WindowVisitsExactlyItsFrames)
{
    // Only the samples ending at 600,000 and 700,000 (history frames 1,323 to
    // 2,204) are quiet; one frame more or less would show in the level.
    CMeterHistory history;
    for (int64_t stop = kSampleTime; stop <= 1000000; stop += kSampleTime) {
        const bool quiet = stop == 600000 || stop == 700000;
        Capture(history, stop, quiet ? Stereo16Chunk(1000, -500) : Stereo16Chunk(30000, -30000));
    }
    ExpectLevels(Query(history, Stereo16(), 500000, 200000), {1000, 500});
}

TEST_F(ExampleHistory, WindowPositionChecks)
{
    const struct
    {
        const char *name;
        int64_t tStart, tDuration;
        bool measured;
    } cases[] = {
        {"starting at the end time", 1000000, 200000, false},
        {"starting at the begin time", 200000, 200000, false},
        {"starting just after the begin time", 200001, 200000, true},
        {"reaching the end time", 500000, 500000, false},
        {"ending one byte before the end", 500000, 499999, true},
        {"starting after the end", 1000001, 1, false},
        {"starting at 0", 0, 100000, false},
        {"starting before the history", -100000, 100000, false},
        {"starting at the largest time", kMax, 1, false},
        {"starting at the smallest time", kMin, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = QueryStereo(c.tStart, c.tDuration);
        if (c.measured) {
            EXPECT_EQ(answer.result, LevelResult::Measured);
            EXPECT_EQ(answer.end, 1000000);
        } else {
            ExpectNoData(answer);
        }
    }
}

TEST(HistoryLevels, StartAtZeroIsRefusedEvenInsideTheHistory)
{
    CMeterHistory history;
    Capture(history, 100000, Stereo16Chunk(1000, -500));  // begins at -700,000
    ExpectNoData(Query(history, Stereo16(), 0, 1000));
    ExpectNoData(Query(history, Stereo16(), -700000, 1000));
    EXPECT_EQ(Query(history, Stereo16(), 1, 1000).result, LevelResult::Measured);
    EXPECT_EQ(Query(history, Stereo16(), -699999, 1000).result, LevelResult::Measured);
}

TEST_F(ExampleHistory, UnalignedOffsetIsRoundedDownToItsFrame)
{
    // Offset 5,293 becomes 5,292 and the window ends 3,528 bytes after it:
    // 882 frames, so the level is the frames' own. One frame more would read
    // 883,000 * 4 / 3,528 = 1,001.
    const TRV7ByteWindow window = m_history.MapWindow(500057, 200000);
    EXPECT_EQ(window.offset, 5293);
    EXPECT_EQ(window.bytes, 3528);
    ExpectLevels(QueryStereo(500057, 200000), {1000, 500});
}

TEST(HistoryLevels, UnalignedWindowVisitsItsLengthInFramesRoundedUp)
{
    // History frames 1,323 to 2,204 are quiet, all others loud. Offsets 5,293
    // to 5,295 share frame 1,323; a window of 3,528 bytes visits 882 frames
    // from it, one of 3,527 still 882, one of 3,529 a loud 883rd.
    CMeterHistory history;
    for (int64_t stop = kSampleTime; stop <= 1000000; stop += kSampleTime) {
        const bool quiet = stop == 600000 || stop == 700000;
        Capture(history, stop, quiet ? Stereo16Chunk(1000, -500) : Stereo16Chunk(30000, -30000));
    }
    const struct
    {
        int64_t tStart, tDuration;
        int64_t offset, bytes;
        std::vector<int32_t> expected;
    } cases[] = {
        {500057, 200000, 5293, 3528, {1000, 500}},
        {500171, 200000, 5295, 3528, {1000, 500}},
        {500057, 199950, 5293, 3527, {1000, 500}},
        {500057, 200057, 5293, 3529, {(882000 + 30000) * 4 / 3529, (441000 + 30000) * 4 / 3529}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tStart);
        SCOPED_TRACE(c.tDuration);
        const TRV7ByteWindow window = history.MapWindow(c.tStart, c.tDuration);
        EXPECT_EQ(window.offset, c.offset);
        EXPECT_EQ(window.bytes, c.bytes);
        ExpectLevels(Query(history, Stereo16(), c.tStart, c.tDuration), c.expected);
    }
}

TEST_F(ExampleHistory, EmptyOrNegativeWindowMeasuresZero)
{
    const int64_t durations[] = {0, 1, 56, -1, -200000, kMin};
    for (const int64_t duration : durations) {
        SCOPED_TRACE(duration);
        const Answer answer = QueryStereo(500000, duration);
        ExpectLevels(answer, {0, 0});
        EXPECT_EQ(answer.end, 1000000);
        EXPECT_TRUE(SameFormat(answer.format, m_format));
    }
}

TEST_F(ExampleHistory, HugeDurationsDoNotWrapIntoSmallWindows)
{
    const struct
    {
        const char *name;
        int64_t tDuration;
    } cases[] = {
        {"largest duration", kMax},
        {"bytes times duration wraps 64 bits", 1307167238783274},
        {"window of 2^32 + 16 bytes", 243478872563},
        {"window just longer than the history", 800001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoData(QueryStereo(200001, c.tDuration));
    }
}

TEST_F(ExampleHistory, NullOutputsAreRefusedAfterThePositionChecks)
{
    int64_t end = kUntouchedEnd;
    TRV7WaveFormat format;
    std::memset(&format, 0xCD, sizeof format);
    int32_t levels[3] = {kUntouchedLevel, kUntouchedLevel, kUntouchedLevel};

    const struct
    {
        const char *name;
        bool end, format, levels;
    } cases[] = {
        {"end time", false, true, true},
        {"format", true, false, true},
        {"levels", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A window that reaches the end is refused only after the pointers.
        for (const int64_t duration : {int64_t{200000}, int64_t{500000}}) {
            EXPECT_EQ(m_history.ComputeLevels(m_format, 500000, duration, c.end ? &end : nullptr,
                                              c.format ? &format : nullptr,
                                              c.levels ? levels : nullptr),
                      LevelResult::NullPointer);
        }
        EXPECT_EQ(end, kUntouchedEnd);
        EXPECT_TRUE(FormatUntouched(format));
        EXPECT_EQ(levels[0], kUntouchedLevel);
        EXPECT_EQ(levels[1], kUntouchedLevel);

        // A window outside the history is the no-data result, pointers or not.
        EXPECT_EQ(m_history.ComputeLevels(m_format, 100000, 200000, c.end ? &end : nullptr,
                                          c.format ? &format : nullptr,
                                          c.levels ? levels : nullptr),
                  LevelResult::NoData);
        EXPECT_EQ(end, c.end ? 0 : kUntouchedEnd);
        end = kUntouchedEnd;
    }
}

TEST(HistoryLevels, NothingCapturedIsNoData)
{
    CMeterHistory history;
    ExpectNoData(Query(history, Stereo16(), 500000, 200000));
    EXPECT_EQ(history.ComputeLevels(Stereo16(), 500000, 200000, nullptr, nullptr, nullptr),
              LevelResult::NoData);
}

TEST(HistoryLevels, ManyChannelsAnswerThroughACopyOfTheirOwn)
{
    // A try that a capture overtakes is dropped, so the levels are gathered
    // apart from the caller's array: on the stack up to 64 channels, beyond
    // in a block of their own. Without room for it the answer is no data,
    // the array as it was.
    for (const uint16_t channels : {uint16_t{64}, uint16_t{65}, uint16_t{300}}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const TRV7WaveFormat format = MakeFormat(channels, 16, static_cast<uint16_t>(channels * 2));
        const CSampleLayout layout = CSampleLayout::Of(format);
        std::vector<int32_t> values(channels);
        for (uint16_t c = 0; c < channels; ++c)
            values[c] = 100 + 7 * c;
        CMeterHistory history;
        for (int64_t n = 1; n <= 8; ++n)
            Capture(history, n * kSampleTime, PcmFrames(2, size_t{channels} * 2, values, 20), layout);
        ExpectLevels(Query(history, format, kSampleTime, 3 * kSampleTime), values);

        CAllocationCeiling ceiling(size_t{channels} * sizeof(int32_t) - 1);
        const Answer refused = Query(history, format, kSampleTime, 3 * kSampleTime);
        if (channels <= 64)
            ExpectLevels(refused, values);
        else
            ExpectNoData(refused);
    }
}

TEST_F(ExampleHistory, FormatWithoutFramesIsNoData)
{
    const struct
    {
        const char *name;
        uint16_t channels, blockAlign;
    } cases[] = {
        {"no format captured", 0, 0},
        {"block alignment 0", 2, 0},
        {"no channels", 0, 4},
        {"stride 0", 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoData(Query(m_history, MakeFormat(c.channels, 16, c.blockAlign), 500000, 200000));
    }
}

// The bytes are read only as the layout they were captured in says: a query
// in a format of other frames gets no data, not its samples read wrongly.
TEST_F(ExampleHistory, FormatOfOtherFramesIsNoData)
{
    const struct
    {
        const char *name;
        TRV7WaveFormat format;
    } cases[] = {
        {"24-bit stereo", MakeFormat(2, 24, 6)},
        {"32-bit stereo", MakeFormat(2, 32, 8)},
        {"16-bit mono", MakeFormat(1, 16, 2)},
        {"8-bit in the same frames", MakeFormat(2, 8, 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoData(Query(m_history, c.format, 500000, 200000));
    }
}

TEST_F(ExampleHistory, RestartedStreamKeepsTheHistory)
{
    Capture(m_history, 100000, Stereo16Chunk(2000, -2000));
    EXPECT_EQ(m_history.HistoryEnd(), 100000);
    EXPECT_EQ(m_history.HistorySpan(), 800000);
    EXPECT_EQ(m_history.HistoryBytes(), 14112);
    ExpectNoData(QueryStereo(500000, 200000));
    // The older audio before the newest chunk is still there.
    ExpectLevels(QueryStereo(-600000, 100000), {1000, 500});
    ExpectLevels(QueryStereo(1, 99774), {2000, 2000});
}

TEST_F(ExampleHistory, NewFormatKeepsTheGeometry)
{
    const auto sample = PcmFrames(2, 4, {700, -700}, 480);
    Capture(m_history, 1100000, sample, CSampleLayout::Of(MakeFormat(2, 16, 4, 48000)));
    EXPECT_EQ(ChunkBytesOf(m_history), kChunk);
    EXPECT_EQ(m_history.HistoryBytes(), 14112);
    EXPECT_EQ(m_history.HistorySpan(), 800000);
    EXPECT_EQ(m_history.HistoryEnd(), 1100000);
    ExpectLevels(Query(m_history, MakeFormat(2, 16, 4, 48000), 1000001, 99999), {700, 700});
}

TEST(HistoryCapture, LayoutThatReadsDifferentlySilencesTheBytes)
{
    TRV7WaveFormat otherTag = Stereo16();
    otherTag.wFormatTag = 0xFFFE;
    const struct
    {
        const char *name;
        TRV7WaveFormat format;
        bool kept;
        uint8_t silence;
    } cases[] = {
        {"another rate", MakeFormat(2, 16, 4, 48000), true, 0},
        {"8-bit mono", MakeFormat(1, 8, 1, 8000), false, 0x80},
        {"another format tag", otherTag, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CMeterHistory history;
        for (int64_t stop = kSampleTime; stop <= 1000000; stop += kSampleTime)
            Capture(history, stop, Stereo16Chunk(1000, -500));
        const std::vector<uint8_t> before = Bytes(history);

        const CSampleLayout layout = CSampleLayout::Of(c.format);
        history.ChangeLayout(layout);
        EXPECT_EQ(history.HistoryEnd(), 1000000);
        EXPECT_EQ(history.HistorySpan(), 800000);
        EXPECT_EQ(history.HistoryBytes(), 14112);
        if (c.kept)
            EXPECT_EQ(std::memcmp(Bytes(history).data(), before.data(), before.size()), 0);
        else
            EXPECT_TRUE(AllBytesAre(Bytes(history).data(), before.size(), c.silence));
    }
}

// The end check works on truncated byte positions: a window is answered when
// floor((tStart - begin) * 14,112 / 800,000) + floor(tDuration * 14,112 /
// 800,000) < 14,112. One byte stands for 56.69 units.
TEST_F(ExampleHistory, EndCheckWorksOnWholeBytes)
{
    const struct
    {
        const char *name;
        int64_t tStart, tDuration;
        bool measured;
    } cases[] = {
        {"ending one unit before the end", 500000, 499999, true},
        {"ending at the end on whole bytes", 500000, 500000, false},
        {"ending at the end between bytes", 500050, 499950, true},
        {"ending 49 units past the end", 500050, 499999, true},
        {"ending 50 units past the end", 500050, 500000, false},
        {"ending 56 units past the end from a whole byte", 500000, 500056, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = QueryStereo(c.tStart, c.tDuration);
        if (c.measured) {
            // Only history bytes are read.
            ExpectLevels(answer, {1000, 500});
            EXPECT_EQ(answer.end, 1000000);
        } else {
            ExpectNoData(answer);
        }
    }
}

// A latest sample that stops at or before stream time 0 (preroll) is
// measured like any other; the end time it reports is then 0 or negative.
TEST(HistoryLevels, PrerollEndsAtOrBeforeTimeZero)
{
    for (const int64_t stop : {int64_t{0}, int64_t{-100000}}) {
        SCOPED_TRACE(stop);
        CMeterHistory history;
        Capture(history, stop, Stereo16Chunk(1000, -500));
        const Answer answer = Query(history, Stereo16(), stop - 50000, 20000);
        ExpectLevels(answer, {1000, 500});
        EXPECT_EQ(answer.end, stop);
        EXPECT_TRUE(SameFormat(answer.format, Stereo16()));
    }
}

TEST(HistoryLevels, StreamTimesAtTheLimitsDoNotWrap)
{
    CMeterHistory history;
    Capture(history, 100000, Stereo16Chunk(1000, -500));
    CaptureIn(history, 0, kMin + 100, kChunk, Stereo16Chunk(1000, -500).data(), kStereo16);
    // The begin time lies below the smallest time.
    for (const int64_t tStart : {kMin + 50, kMin}) {
        const Answer answer = Query(history, Stereo16(), tStart, 0);
        ExpectLevels(answer, {0, 0});
        EXPECT_EQ(answer.end, kMin + 100);
    }
    ExpectNoData(Query(history, Stereo16(), kMax, 1));

    CaptureIn(history, 0, kMax, kChunk, Stereo16Chunk(1000, -500).data(), kStereo16);
    ExpectLevels(Query(history, Stereo16(), kMax - 300000, 200000), {1000, 500});
    ExpectNoData(Query(history, Stereo16(), kMax - 800000, 1));
    ExpectNoData(Query(history, Stereo16(), kMin + 1, 1));
}

// ---- Levels per sample format ------------------------------------------

// Eight captures of identical frames with one time unit per byte, so that
// the history begins at 0 and a window maps onto the bytes one to one.
struct UniformCase
{
    const char *name;
    uint16_t channels, bitsPerSample, blockAlign;
    size_t containerBytes;
    std::vector<int32_t> values;
    size_t chunkFrames, windowFrames;
    std::vector<int32_t> expected;
};

Answer MeasureUniform(const UniformCase &c, TRV7KernelIsa isa)
{
    const auto sample = PcmFrames(c.containerBytes, c.blockAlign, c.values, c.chunkFrames);
    const auto chunkTime = static_cast<int64_t>(sample.size());
    const TRV7WaveFormat format = MakeFormat(c.channels, c.bitsPerSample, c.blockAlign);
    CMeterHistory history;
    for (int64_t i = 1; i <= 8; ++i)
        CaptureIn(history, (i - 1) * chunkTime, i * chunkTime,
                              static_cast<uint32_t>(sample.size()), sample.data(),
                              CSampleLayout::Of(format).WithKernelIsa(isa));
    return Query(history, format, c.blockAlign, static_cast<int64_t>(c.windowFrames) * c.blockAlign);
}

std::vector<int32_t> Ramp(unsigned channels, int32_t step, bool alternate)
{
    std::vector<int32_t> values(channels);
    for (unsigned ch = 0; ch < channels; ++ch)
        values[ch] = (alternate && ch % 2 == 1 ? -1 : 1) * step * static_cast<int32_t>(ch + 1);
    return values;
}

TEST(HistoryLevels, EachFormatOnItsOwnScale)
{
    constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
    const UniformCase cases[] = {
        {"8-bit 0xC0", 1, 8, 1, 1, {0xC0}, 800, 3200, {16384}},
        {"8-bit 0x00", 1, 8, 1, 1, {0x00}, 800, 3200, {32768}},
        {"8-bit 0x80", 1, 8, 1, 1, {0x80}, 800, 3200, {0}},
        {"8-bit in 16-bit slots", 2, 8, 4, 1, {0xC0, 0x00}, 60, 100, {16384, 32768}},
        {"16-bit stereo", 2, 16, 4, 2, {1000, -500}, 60, 100, {1000, 500}},
        {"16-bit loud, sums beyond 32 bits", 1, 16, 2, 2, {-32768}, 40000, 200000, {32768}},
        {"16-bit in 1-byte slots", 2, 16, 2, 1, {5, 5}, 60, 100, {0, 0}},
        {"24-bit packed", 2, 24, 6, 3, {-1000, 8388607}, 60, 100, {1000, 8388607}},
        {"24-bit full scale, long window", 1, 24, 3, 3, {-8388608}, 200, 1000, {8388608}},
        {"24-bit in 32-bit slots", 2, 24, 8, 4, {-70000, 70000}, 60, 100, {70000, 70000}},
        {"32-bit eight channels", 8, 32, 32, 4,
         {1, -2, 100000, -100000, kInt32Max, kInt32Min, -7, 0}, 60, 100,
         {1, 2, 100000, 100000, kInt32Max, kInt32Max, 7, 0}},
        {"40-bit", 1, 40, 5, 4, {1000}, 60, 100, {0}},
        {"40 channels of 16 bits", 40, 16, 80, 2, Ramp(40, 100, true), 30, 100,
         Ramp(40, 100, false)},
        {"63 channels of 24 bits", 63, 24, 189, 3, Ramp(63, 1000, true), 30, 100,
         Ramp(63, 1000, false)},
        {"64 channels of 32 bits", 64, 32, 256, 4, Ramp(64, 30000000, true), 30, 100,
         Ramp(64, 30000000, false)},
    };
    for (const TRV7KernelIsa isa : AvailableKernelIsas())
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + KernelIsaName(isa));
            ExpectLevels(MeasureUniform(c, isa), c.expected);
        }
}

TEST(HistoryLevels, FramesCutByTheHistoryEndAreReadOnlyAsFarAsTheyGo)
{
    // 24-bit, four channels: 12-byte frames in 1,000-byte chunks, so the
    // history of 8,000 bytes ends two bytes into the third sample of its last
    // frame.
    const std::vector<int32_t> values = {1000, -2000, 3000, -4000};
    const auto stream = PcmFrames(3, 12, values, 8000 / 12 + 1);
    const TRV7WaveFormat format = MakeFormat(4, 24, 12);
    for (const TRV7KernelIsa isa : AvailableKernelIsas()) {
        SCOPED_TRACE(KernelIsaName(isa));
        CMeterHistory history;
        for (int64_t i = 0; i < 8; ++i) {
            const CGuardedBytes chunk(
                std::vector<uint8_t>(stream.begin() + i * 1000, stream.begin() + (i + 1) * 1000));
            CaptureIn(history, i * 1000, (i + 1) * 1000, 1000, chunk.Data(),
                      CSampleLayout::Of(format).WithKernelIsa(isa));
        }
        // Seven frames from 7,920 are visited; the last one, at 7,992, has
        // only its first two samples inside the history.
        const int64_t windowBytes = 79;
        ExpectLevels(Query(history, format, 7920, windowBytes),
                     {static_cast<int32_t>(7 * 1000 * 12 / windowBytes),
                      static_cast<int32_t>(7 * 2000 * 12 / windowBytes),
                      static_cast<int32_t>(6 * 3000 * 12 / windowBytes),
                      static_cast<int32_t>(6 * 4000 * 12 / windowBytes)});
        // A window of the whole history but its first frame: the lanes walk
        // it, across the history's cut-off end too.
        const int64_t longWindow = 8000 - 12 - 1;
        ExpectLevels(Query(history, format, 12, longWindow),
                     {static_cast<int32_t>(666 * 1000 * 12 / longWindow),
                      static_cast<int32_t>(666 * 2000 * 12 / longWindow),
                      static_cast<int32_t>(665 * 3000 * 12 / longWindow),
                      static_cast<int32_t>(665 * 4000 * 12 / longWindow)});
    }
}

} // namespace
