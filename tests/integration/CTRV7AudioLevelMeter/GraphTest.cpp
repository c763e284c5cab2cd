// The meter from the real module in a real Wine graph: File Source (Async),
// WAVE Parser, the meter, Sample Grabber and Null Renderer, on generated
// wave files of square waves whose levels are known from the file alone.
#include <initguid.h>

#include "ComTestSupport.h"
#include "DirectFeed.h"
#include "GraphFile.h"
#include "MeterFilterTest.h"
#include "MeterGraph.h"
#include "SquareWave.h"

#include "TRV7AudioLevelMeter.h"

#include <cguid.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

std::vector<BYTE> Concatenate(const std::vector<SeenSample> &samples)
{
    std::vector<BYTE> all;
    for (const SeenSample &sample : samples)
        all.insert(all.end(), sample.bytes.begin(), sample.bytes.end());
    return all;
}

struct Answer
{
    HRESULT hr;
    LONGLONG end;
    WAVEFORMATEX format;
    std::vector<LONG> levels;
};

constexpr LONG kUntouched = 0x5A5A5A5A;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// The meter keeps the last eight samples.
constexpr size_t kDepth = 8;

// Levels get room for more channels than the format has, to catch writes
// past the channel count.
Answer Ask(ITRV7AudioLevelMeter *meter, REFERENCE_TIME start, REFERENCE_TIME duration, WORD channels)
{
    Answer answer{};
    answer.end = -1;
    std::memset(&answer.format, 0xA5, sizeof answer.format);
    answer.levels.assign(channels + 4u, kUntouched);
    answer.hr = meter->GetLevels(start, duration, &answer.end, &answer.format, answer.levels.data());
    return answer;
}

// The history right after samples[last] went through: the eight samples'
// length of stream time up to that sample's stop time.
struct History
{
    REFERENCE_TIME begin, end;

    REFERENCE_TIME Span() const { return end - begin; }
};

History HistoryAfter(const std::vector<SeenSample> &samples, size_t last)
{
    const REFERENCE_TIME span = (samples.front().stop - samples.front().start) * static_cast<REFERENCE_TIME>(kDepth);
    return {samples[last].stop - span, samples[last].stop};
}

// The smallest count of frames whose length is a whole number of time units,
// so that a window of that duration holds whole frames only.
DWORD ExactFrames(DWORD rate)
{
    return rate / static_cast<DWORD>(std::gcd<int64_t>(rate, kUnitsPerSecond));
}

// The first time unit inside the frame (or, halfway, in its second half).
REFERENCE_TIME TimeInFrame(DWORD rate, int64_t frame, bool halfway)
{
    const int64_t numerator = (2 * frame + (halfway ? 1 : 0)) * kUnitsPerSecond;
    const int64_t denominator = 2 * static_cast<int64_t>(rate);
    return (numerator + denominator - 1) / denominator;
}

int64_t FrameAt(DWORD rate, REFERENCE_TIME time)
{
    return time * rate / kUnitsPerSecond;
}

struct KnownWindow
{
    REFERENCE_TIME start, duration;
};

// `frames` whole frames (a multiple of ExactFrames) from `lead` frames after
// the frame at stream time `from`.
KnownWindow WindowAfter(DWORD rate, REFERENCE_TIME from, DWORD lead, DWORD frames, bool halfway = false)
{
    return {from + TimeInFrame(rate, lead, halfway), static_cast<REFERENCE_TIME>(frames) * kUnitsPerSecond / rate};
}

// A window inside one square segment of a file that plays from stream time
// 0, at least two frames from either edge: `place` and `length` are the
// fractions of the segment before it and in it, rounded to frames the
// window can hold exactly.
KnownWindow WindowInSegment(const TestFormat &format, DWORD segment, double place, double length, bool halfway)
{
    const DWORD frames = SegmentFrames(format);
    const DWORD unit = ExactFrames(format.Rate());
    const DWORD count = std::max<DWORD>(1, static_cast<DWORD>(length * frames) / unit) * unit;
    const DWORD lead = std::clamp<DWORD>(static_cast<DWORD>(place * frames), 2, frames - count - 2);
    return WindowAfter(format.Rate(), 0, segment * frames + lead, count, halfway);
}

void ExpectLevels(const Answer &answer, const std::vector<LONG> &levels, REFERENCE_TIME end,
                  const WAVEFORMATEX &format, const std::string &what)
{
    EXPECT_EQ(answer.hr, S_OK) << what;
    EXPECT_EQ(answer.end, end) << what;
    EXPECT_EQ(std::memcmp(&answer.format, &format, sizeof format), 0) << what;
    for (size_t ch = 0; ch < answer.levels.size(); ++ch) {
        const LONG want = ch < levels.size() ? levels[ch] : kUntouched;
        EXPECT_EQ(answer.levels[ch], want) << what << ", channel " << ch;
    }
}

std::vector<LONG> SquareLevels(const TestFormat &format, DWORD segment)
{
    std::vector<LONG> levels;
    for (WORD ch = 0; ch < format.Channels(); ++ch)
        levels.push_back(SquareLevel(format, segment, ch));
    return levels;
}

class MeterInGraph : public MeterFilterTest, public ::testing::WithParamInterface<GraphFile>
{
protected:
    ComPtr<ITRV7AudioLevelMeter> Meter()
    {
        ComPtr<ITRV7AudioLevelMeter> meter;
        EXPECT_EQ(m_Filter.As(&meter), S_OK);
        return meter;
    }

    // Plays a file through the meter as fast as the graph can.
    std::vector<SeenSample> Play(const GraphFile &layout, const std::vector<BYTE> &data)
    {
        const std::wstring path = layout.Write(data);
        MeterGraph graph(m_Filter.Get());
        EXPECT_EQ(graph.LoadFile(path), S_OK);
        EXPECT_EQ(graph.ConnectMeter(), S_OK);
        EXPECT_EQ(graph.RunToEnd(false), S_OK);
        return graph.Samples();
    }
};

TEST_P(MeterInGraph, PassesTheFileUnchangedAndMeasuresIt)
{
    const GraphFile layout = GetParam();
    const std::vector<BYTE> data = MakeWavData(layout.format, layout.frames);
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), kDepth);
    EXPECT_TRUE(Concatenate(samples) == data) << "the sink gets the file's bytes";
    // Stream time is the file's frame time throughout the history only when
    // the stream starts at 0 and no sample is shorter than the first.
    ASSERT_EQ(samples.front().start, 0);
    for (const SeenSample &sample : samples)
        ASSERT_EQ(sample.bytes.size(), samples.front().bytes.size());

    const History history = HistoryAfter(samples, samples.size() - 1);
    const WAVEFORMATEX format = layout.format.Ex();
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    // The first whole segment in the history; five fit in its eight samples.
    const DWORD first = static_cast<DWORD>(FrameAt(layout.format.Rate(), history.begin) / SegmentFrames(layout.format)) + 1;
    // Windows in the segments of the history, on and off frame boundaries,
    // short and long.
    struct Pick
    {
        DWORD segment;
        double place, length;
        bool halfway;
    };
    const Pick picks[] = {
        {0, 0.0, 0.25, false}, {1, 0.33, 0.5, true}, {2, 0.7, 0.2, true}, {3, 0.1, 0.85, false}, {4, 0.5, 0.3, true},
    };
    for (const Pick &pick : picks) {
        const DWORD segment = first + pick.segment;
        const KnownWindow w = WindowInSegment(layout.format, segment, pick.place, pick.length, pick.halfway);
        ASSERT_GT(w.start, history.begin);
        ASSERT_LT(w.start + w.duration, history.end);
        ExpectLevels(Ask(meter.Get(), w.start, w.duration, format.nChannels), SquareLevels(layout.format, segment),
                     history.end, format,
                     std::string(layout.name) + ", segment " + std::to_string(segment) + " from " +
                         std::to_string(w.start) + " for " + std::to_string(w.duration));
    }

    // Windows that do not begin strictly inside the history, or reach its end.
    const REFERENCE_TIME noData[][2] = {
        {history.end, 1000},
        {history.begin, 1000},
        {0, 1000},
        {history.begin + history.Span() / 2, history.Span() / 2},
    };
    for (const auto &w : noData) {
        const Answer answer = Ask(meter.Get(), w[0], w[1], format.nChannels);
        EXPECT_EQ(answer.hr, S_OK);
        EXPECT_EQ(answer.end, 0) << "start " << w[0] << ", duration " << w[1];
        EXPECT_EQ(answer.levels[0], kUntouched);
    }
}

const GraphFile kLayouts[] = {
    // The parser's samples of 8-bit mono are 4,096 bytes; the others 40 ms.
    {"mono8", TestFormat::Pcm(1, 8, 22050), 4096 * 11},
    {"stereo16_44k", TestFormat::Pcm(2, 16, 44100), 44100},
    {"stereo16_48k", TestFormat::Pcm(2, 16, 48000), 48000},
    {"stereo24", TestFormat::Pcm(2, 24, 44100), 44100},
    {"stereo32", TestFormat::Pcm(2, 32, 44100), 44100},
    {"surround6_extensible", TestFormat::Pcm(6, 16, 48000).Extensible(), 48000},
};

INSTANTIATE_TEST_SUITE_P(Formats, MeterInGraph, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<GraphFile> &info) { return std::string(info.param.name); });

class MeterGraphs : public MeterInGraph
{
};

// Queries from another thread while the graph plays in real time, each
// inside one square segment: whatever history it met, an answer with data
// holds that segment's levels and a sample's stop time.
TEST_F(MeterGraphs, AnswersWhileTheGraphRuns)
{
    // Forty of the parser's 40 ms samples: none is short, so the stream's
    // times stay the file's frame times to the end.
    const GraphFile layout{"running", TestFormat::Pcm(2, 16, 48000), 48000 * 8 / 5};
    const std::vector<BYTE> data = MakeWavData(layout.format, layout.frames);
    const std::wstring path = layout.Write(data);
    const WAVEFORMATEX format = layout.format.Ex();
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();

    struct Asked
    {
        DWORD segment;
        Answer answer;
    };
    std::vector<Asked> asked;
    std::vector<SeenSample> samples;
    {
        MeterGraph graph(m_Filter.Get());
        ASSERT_EQ(graph.LoadFile(path), S_OK);
        ASSERT_EQ(graph.ConnectMeter(), S_OK);
        std::atomic<bool> done{false};
        std::thread poller([&] {
            while (!done) {
                SeenSample first;
                REFERENCE_TIME lastStop = 0;
                if (graph.Recorder().Times(first, lastStop)) {
                    const REFERENCE_TIME span = (first.stop - first.start) * static_cast<REFERENCE_TIME>(kDepth);
                    const REFERENCE_TIME middle = lastStop - span / 2;
                    if (middle > 0) {
                        const auto segment = static_cast<DWORD>(FrameAt(layout.format.Rate(), middle) / SegmentFrames(layout.format));
                        const KnownWindow w = WindowInSegment(layout.format, segment, 0.25, 0.5, true);
                        asked.push_back({segment, Ask(meter.Get(), w.start, w.duration, format.nChannels)});
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
        const HRESULT hr = graph.RunToEnd(true);
        done = true;
        poller.join();
        ASSERT_EQ(hr, S_OK);
        samples = graph.Samples();
    }
    ASSERT_GT(samples.size(), kDepth);
    EXPECT_TRUE(Concatenate(samples) == data);

    int checked = 0;
    for (const Asked &a : asked) {
        if (a.answer.end == 0)
            continue; // the history had moved past the window
        const bool isStop = std::any_of(samples.begin(), samples.end(),
                                        [&](const SeenSample &s) { return s.stop == a.answer.end; });
        EXPECT_TRUE(isStop) << "end time " << a.answer.end << " is no sample's stop time";
        ExpectLevels(a.answer, SquareLevels(layout.format, a.segment), a.answer.end, format,
                     "while running, segment " + std::to_string(a.segment));
        ++checked;
    }
    EXPECT_GE(checked, 5) << asked.size() << " queries";
}

// A tenth of a second of 48 kHz stereo: 1,920 bytes for 100,000 units, and
// every third frame is a whole number of units.
const GraphFile kDirectLayout{"direct", TestFormat::Pcm(2, 16, 48000), 48000 / 2};
constexpr LONG kDirectChunk = 1920;

TEST_F(MeterGraphs, SamplesWithoutTimesOrDataPassUncaptured)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    const WAVEFORMATEX format = kDirectLayout.format.Ex();
    DirectFeed feed(m_Filter.Get(), kDirectLayout.format, kDirectLayout.frames);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);

    // The first sample fixes the history; the next two are not captured.
    const DWORD segment = SegmentFrames(kDirectLayout.format);
    EXPECT_EQ(feed.Send(kDirectChunk, 0, 100000, true), S_OK);
    EXPECT_EQ(feed.Send(0, 100000, 200000, true, segment), S_OK);
    EXPECT_EQ(feed.Send(kDirectChunk, 0, 0, false, segment), S_OK);

    const std::vector<SeenSample> seen = feed.Samples();
    ASSERT_EQ(seen.size(), 3u) << "every sample goes downstream";
    EXPECT_EQ(seen[1].bytes.size(), 0u);
    EXPECT_EQ(seen[2].start, -1) << "no times";
    EXPECT_TRUE(std::equal(seen[2].bytes.begin(), seen[2].bytes.end(),
                           feed.Data().begin() + segment * kDirectLayout.format.BlockAlign()));

    const KnownWindow w = WindowAfter(kDirectLayout.format.Rate(), 0, 10, 99);
    ExpectLevels(Ask(meter.Get(), w.start, w.duration, 2), SquareLevels(kDirectLayout.format, 0), 100000, format,
                 "history still ends with the first sample");
}

// Stopping keeps the history, its geometry and its end time; the next
// stream's times may start again from 0. Sample t carries square segment t.
TEST_F(MeterGraphs, StoppingAndRunningAgainKeepsTheHistory)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    const WAVEFORMATEX format = kDirectLayout.format.Ex();
    const DWORD rate = kDirectLayout.format.Rate();
    const DWORD segment = SegmentFrames(kDirectLayout.format);
    DirectFeed feed(m_Filter.Get(), kDirectLayout.format, kDirectLayout.frames);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);
    for (DWORD t = 0; t < 5; ++t)
        ASSERT_EQ(feed.Send(kDirectChunk, 400000 + t * 100000, 500000 + t * 100000, true, t * segment), S_OK);
    ASSERT_EQ(feed.Restart(), S_OK);

    KnownWindow w = WindowAfter(rate, 600000, 7, 300, true);
    ExpectLevels(Ask(meter.Get(), w.start, w.duration, 2), SquareLevels(kDirectLayout.format, 2), 900000, format,
                 "after the restart");

    ASSERT_EQ(feed.Send(kDirectChunk, 0, 100000, true, 5 * segment), S_OK);
    w = WindowAfter(rate, -100000, 7, 300, true);
    ExpectLevels(Ask(meter.Get(), w.start, w.duration, 2), SquareLevels(kDirectLayout.format, 4), 100000, format,
                 "times from 0 again, the sample before");
    w = WindowAfter(rate, 0, 40, 399);
    ExpectLevels(Ask(meter.Get(), w.start, w.duration, 2), SquareLevels(kDirectLayout.format, 5), 100000, format,
                 "times from 0 again, the newest sample");
}

// A format block shorter than the 18-byte record, such as the 16-byte
// PCMWAVEFORMAT: what it has is taken, the size of extra data reads 0.
TEST_F(MeterGraphs, ShortFormatBlockIsTakenAsFarAsItGoes)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    WAVEFORMATEX format = kDirectLayout.format.Ex();
    format.cbSize = 0xEEEE; // beyond the 16 bytes handed over
    DirectFeed feed(m_Filter.Get(), kDirectLayout.format, kDirectLayout.frames);
    ASSERT_EQ(feed.Start(&format, 16), S_OK);
    EXPECT_EQ(feed.Send(kDirectChunk, 0, 100000, true), S_OK);

    format.cbSize = 0;
    const KnownWindow w = WindowAfter(kDirectLayout.format.Rate(), 0, 10, 99);
    ExpectLevels(Ask(meter.Get(), w.start, w.duration, 2), SquareLevels(kDirectLayout.format, 0), 100000, format,
                 "16-byte block");
}

TEST_F(MeterGraphs, RefusesTypesThatAreNotAudio)
{
    const GraphFile layout{"refuse", TestFormat::Pcm(2, 16, 44100), 4410};
    const std::wstring path = layout.Write(MakeWavData(layout.format, layout.frames));
    MeterGraph graph(m_Filter.Get());
    ASSERT_EQ(graph.LoadFile(path), S_OK);

    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_RGB24;
    video.formattype = GUID_NULL;
    EXPECT_EQ(graph.MeterInput()->ReceiveConnection(graph.ParserOutput(), &video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(graph.MeterInput()->QueryAccept(&video), S_FALSE);

    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    audio.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    EXPECT_EQ(graph.MeterInput()->QueryAccept(&audio), S_OK) << "any audio is accepted";
}

TEST_F(MeterGraphs, FloatAudioConnectsButCapturesNoFormat)
{
    const GraphFile layout{"float", TestFormat::Float(2, 32, 44100), 44100};
    const std::vector<BYTE> data = MakeWavData(layout.format, layout.frames);
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), kDepth);
    EXPECT_TRUE(Concatenate(samples) == data);

    // With no PCM format there are no frames to measure: every query
    // answers "no data" and leaves the format and the levels alone.
    const History history = HistoryAfter(samples, samples.size() - 1);
    const Answer answer = Ask(Meter().Get(), history.begin + history.Span() / 2, history.Span() / 16, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    EXPECT_EQ(answer.levels[0], kUntouched);
}

TEST_F(MeterGraphs, ReconnectingKeepsTheFirstGeometryAndFloatGivesNoLevels)
{
    const GraphFile pcm{"first_pcm", TestFormat::Pcm(2, 16, 44100), 44100};
    const GraphFile flt{"then_float", TestFormat::Float(2, 32, 44100), 44100 / 2};
    // Twelve of the parser's samples, none of them short.
    const GraphFile again{"pcm_again", TestFormat::Pcm(2, 16, 44100), 44100 * 12 / 25};
    const std::vector<SeenSample> first = Play(pcm, MakeWavData(pcm.format, pcm.frames));
    const std::vector<SeenSample> floats = Play(flt, MakeWavData(flt.format, flt.frames));
    ASSERT_GT(floats.size(), kDepth);

    // Float bytes would read as the earlier PCM format: no levels while the
    // float connection lasts.
    const REFERENCE_TIME span = HistoryAfter(first, 0).Span();
    const Answer answer = Ask(Meter().Get(), floats.back().stop - span / 2, span / 16, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    EXPECT_EQ(answer.levels[0], kUntouched);

    // Back on PCM, the history keeps the first run's chunk and span, and
    // the new stream's frames lie at their own times in it.
    const std::vector<SeenSample> later = Play(again, MakeWavData(again.format, again.frames));
    ASSERT_GT(later.size(), kDepth);
    ASSERT_EQ(later.back().bytes.size(), first.front().bytes.size());
    const History history{later.back().stop - span, later.back().stop};
    const DWORD segment = static_cast<DWORD>(FrameAt(again.format.Rate(), history.begin + history.Span() / 2) /
                                             SegmentFrames(again.format));
    const KnownWindow w = WindowInSegment(again.format, segment, 0.3, 0.4, true);
    ASSERT_GT(w.start, history.begin);
    ExpectLevels(Ask(Meter().Get(), w.start, w.duration, 2), SquareLevels(again.format, segment), history.end,
                 pcm.format.Ex(), "PCM again");
}

// After a run of 16-bit stereo the input connects again as 8-bit mono: until
// its first sample the history reads as that format's silence.
TEST_F(MeterGraphs, ReconnectingWithAnotherLayoutSilencesTheHistory)
{
    const GraphFile stereo{"loud_stereo16", TestFormat::Pcm(2, 16, 44100), 44100};
    const std::vector<SeenSample> samples = Play(stereo, MakeWavData(stereo.format, stereo.frames));
    ASSERT_GT(samples.size(), kDepth);
    const History history = HistoryAfter(samples, samples.size() - 1);
    const REFERENCE_TIME start = history.begin + history.Span() / 2;
    const REFERENCE_TIME duration = history.Span() / 8;
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    ASSERT_NE(Ask(meter.Get(), start, duration, 2).levels[0], 0);

    const GraphFile mono{"then_mono8", TestFormat::Pcm(1, 8, 8000), 8000};
    const std::wstring path = mono.Write(MakeWavData(mono.format, mono.frames));
    MeterGraph graph(m_Filter.Get());
    ASSERT_EQ(graph.LoadFile(path), S_OK);
    ASSERT_EQ(graph.ConnectMeter(), S_OK);
    const WAVEFORMATEX format = mono.format.Ex();
    const Answer answer = Ask(meter.Get(), start, duration, 1);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, history.end) << "the end time stays";
    EXPECT_EQ(std::memcmp(&answer.format, &format, sizeof format), 0);
    EXPECT_EQ(answer.levels[0], 0);
    EXPECT_EQ(answer.levels[1], kUntouched);
}

// A file that is not a whole number of the parser's samples, whose last 5 ms
// are a square wave of their own: the newest 5 ms of the history read them.
TEST_F(MeterGraphs, ShortLastSampleEndsTheHistory)
{
    const GraphFile layout{"short_end", TestFormat::Pcm(2, 16, 48000), 49234};
    constexpr DWORD kTailFrames = 240;
    std::vector<BYTE> data;
    for (DWORD frame = 0; frame < layout.frames; ++frame) {
        const bool tail = frame >= layout.frames - kTailFrames;
        const int sign = frame % 2 != 0 ? -1 : 1;
        for (const int value : {sign * (tail ? 12345 : 20000), -sign * (tail ? 4321 : 20000)}) {
            data.push_back(static_cast<BYTE>(value & 0xFF));
            data.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
        }
    }
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), kDepth);
    ASSERT_TRUE(Concatenate(samples) == data);
    ASSERT_LT(samples.back().bytes.size(), samples.front().bytes.size()) << "the file ends in a shorter sample";
    ASSERT_GT(samples.back().bytes.size(), kTailFrames * 4u);

    // From inside the 239th frame before the history's end for 237 frames
    // (a whole number of time units), so the window ends before the history.
    const KnownWindow time{samples.back().stop - 239 * kUnitsPerSecond / layout.format.Rate(),
                           237 * kUnitsPerSecond / layout.format.Rate()};
    const Answer answer = Ask(Meter().Get(), time.start, time.duration, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, samples.back().stop);
    EXPECT_EQ(answer.levels[0], 12345);
    EXPECT_EQ(answer.levels[1], 4321);
}

} // namespace
