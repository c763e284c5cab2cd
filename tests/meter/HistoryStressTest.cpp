// One thread captures as fast as it can while eight threads query levels and
// statistics over windows of the history, the whole of it among them. Every
// answer must be the one of the history its end time names: capture n
// stops at (n + 1) * kSampleTime, and its bytes follow from n, so the
// history of any generation is rebuilt in a history of its own, with no
// other thread about, and asked the same. Built natively under the thread
// sanitizer and under the address and undefined-behaviour ones, and for
// Windows.
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "meter/core/CMeterHistory.h"
#include "meter/core/CSampleLayout.h"

#include "PcmFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kSampleTime = 1000;
constexpr unsigned kReaders = 8;
// Every reader answers this often before the writer stops; a writer that
// captures this much without that, starved them.
constexpr uint64_t kAnswersEach = 300;
constexpr uint64_t kMaxCaptures = 20000000;

uint8_t ByteOf(uint64_t capture, size_t i)
{
    return static_cast<uint8_t>((capture * 131 + i * 7) ^ (capture >> 3));
}

void CaptureNumber(CMeterHistory &history, uint64_t n, std::vector<uint8_t> &chunk)
{
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = ByteOf(n, i);
    history.CaptureSample(static_cast<int64_t>(n) * kSampleTime, static_cast<int64_t>(n + 1) * kSampleTime,
                          static_cast<uint32_t>(chunk.size()), chunk.data());
}

// The history of generation g alone: the same geometry, the chunks of
// captures g - 8 up to g - 1, silence before capture 0.
void Rebuild(CMeterHistory &history, const CSampleLayout &layout, uint64_t generation, size_t chunkBytes)
{
    history.ChangeLayout(layout);
    std::vector<uint8_t> chunk(chunkBytes);
    for (uint64_t n = generation > CMeterHistory::kDepth ? generation - CMeterHistory::kDepth : 0;
         n < generation; ++n)
        CaptureNumber(history, n, chunk);
}

struct Answer
{
    bool measured = false;
    int64_t tStart = 0, tDuration = 0, end = 0;
    uint64_t frames = 0;
    std::vector<int32_t> levels;
    std::vector<TRV7ChannelFigures> figures;
};

// The window `back` units before the history's end, `duration` long; the
// whole history when back is 0.
struct Aim
{
    int64_t back, duration;
};

// Levels of a window aimed from the end of the generation the reader gets,
// measured as the history's own query does: so that a writer at full speed
// does not move every window out of the history before it is read.
void MeasureLevels(const CHistorySnapshot &snapshot, CHistoryBounce &bounce, const TRV7WaveFormat &format,
                   const CSampleLayout &layout, Aim aim, Answer &out)
{
    out.measured = false;
    if (!snapshot.HasHistory())
        return;
    out.tStart = aim.back == 0 ? snapshot.HistoryEnd() - snapshot.HistorySpan() + 1
                               : snapshot.HistoryEnd() - aim.back;
    out.tDuration = aim.back == 0 ? snapshot.HistorySpan() - 2 : aim.duration;
    const TRV7ByteWindow window = snapshot.MapWindow(out.tStart, out.tDuration);
    if (window.fit != WindowFit::Inside)
        return;
    TRV7FrameRun runs[CMeterHistory::kMaxRuns];
    size_t count = 0;
    if (!snapshot.WindowRuns(window, format.nBlockAlign, runs, count, bounce))
        return;
    layout.LevelKernel()(runs, count, format.nBlockAlign, format.nChannels,
                         static_cast<uint64_t>(window.bytes), out.levels.data());
    out.end = snapshot.HistoryEnd();
    out.measured = true;
}

// Statistics the way the meter core asks for them.
void MeasureStatistics(const CHistorySnapshot &snapshot, CHistoryBounce &bounce, const CSampleLayout &layout,
                       Aim aim, Answer &out)
{
    out.measured = false;
    if (!snapshot.HasHistory())
        return;
    out.tStart = snapshot.HistoryEnd() - (aim.back == 0 ? snapshot.HistorySpan() : aim.back);
    out.tDuration = aim.back == 0 ? snapshot.HistorySpan() : aim.duration;
    const CFrameWindow window = CFrameWindow::Map(
        {snapshot.HistoryEnd(), snapshot.HistorySpan(), snapshot.HistoryBytes()}, layout.BlockAlign(),
        out.tStart, out.tDuration);
    if (!window.Inside())
        return;
    CLevelStatistics statistics(layout, out.figures.data());
    if (!snapshot.ForEachRun(static_cast<size_t>(window.FirstFrame()) * layout.BlockAlign(),
                             static_cast<size_t>(window.Frames()), layout.BlockAlign(), bounce,
                             [&](const uint8_t *run, size_t frames) { statistics.Add(run, frames); }))
        return;
    statistics.Finish();
    out.frames = statistics.Frames();
    out.end = snapshot.HistoryEnd();
    out.measured = true;
}

struct Geometry
{
    const char *name;
    uint16_t channels;
    uint32_t chunkBytes;
};

// One reader: windows back from the end of the history it reads, every
// fourth the whole history; even readers ask for levels, odd ones for
// statistics. Returns the first wrong answer, if any.
std::string Query(const CMeterHistory &history, const TRV7WaveFormat &format, const CSampleLayout &layout,
                  size_t chunkBytes, unsigned reader, const std::atomic<bool> &stop,
                  std::atomic<uint64_t> &answered)
{
    const int64_t span = int64_t{CMeterHistory::kDepth} * kSampleTime;
    uint64_t state = reader * 0x9E3779B97F4A7C15u + 1;
    const auto next = [&state] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Du;
    };
    const bool levels = reader % 2 == 0;
    Answer answer, expected;
    answer.levels.resize(format.nChannels);
    expected.levels.resize(format.nChannels);
    answer.figures.resize(layout.Channels());
    expected.figures.resize(layout.Channels());
    for (uint64_t q = 0; !stop.load(std::memory_order_relaxed); ++q) {
        Aim aim{0, 0};
        if (q % 4 != 0) {
            aim.back = 1 + static_cast<int64_t>(next() % (span - 1));
            aim.duration = static_cast<int64_t>(next() % aim.back);
        }
        history.Read([&](const CHistorySnapshot &snapshot, CHistoryBounce &bounce) {
            if (levels)
                MeasureLevels(snapshot, bounce, format, layout, aim, answer);
            else
                MeasureStatistics(snapshot, bounce, layout, aim, answer);
        });
        if (!answer.measured)
            continue;
        if (answer.end % kSampleTime != 0 || answer.end <= 0)
            return "an end time no capture has: " + std::to_string(answer.end);
        // The same window of the history that end time names, alone.
        CMeterHistory alone;
        Rebuild(alone, layout, static_cast<uint64_t>(answer.end / kSampleTime), chunkBytes);
        const std::string window = std::to_string(answer.tStart) + "+" + std::to_string(answer.tDuration) +
                                   " of the history ending " + std::to_string(answer.end);
        if (levels) {
            int64_t end = -1;
            TRV7WaveFormat formatOut;
            if (alone.ComputeLevels(format, answer.tStart, answer.tDuration, &end, &formatOut,
                                    expected.levels.data()) != LevelResult::Measured ||
                end != answer.end || expected.levels != answer.levels)
                return "levels of " + window;
        } else {
            alone.Read([&](const CHistorySnapshot &snapshot, CHistoryBounce &bounce) {
                MeasureStatistics(snapshot, bounce, layout, aim, expected);
            });
            bool same = expected.measured && expected.end == answer.end && expected.frames == answer.frames;
            for (size_t ch = 0; same && ch < answer.figures.size(); ++ch)
                same = std::memcmp(&expected.figures[ch], &answer.figures[ch], sizeof answer.figures[ch]) == 0;
            if (!same)
                return "statistics of " + window;
        }
        answered.fetch_add(1, std::memory_order_relaxed);
    }
    return {};
}

TEST(HistoryStress, EveryAnswerIsTheHistoryItsEndTimeNames)
{
    // Chunks of whole frames, and of frames that lie across chunks (read
    // through each reader's own copies).
    const Geometry geometries[] = {
        {"16-bit stereo, chunks of 37 frames", 2, 148},
        {"16-bit 3 channels, chunks of 50 bytes", 3, 50},
    };
    for (const Geometry &g : geometries) {
        SCOPED_TRACE(g.name);
        const TRV7WaveFormat format = MakeFormat(g.channels, 16, static_cast<uint16_t>(2 * g.channels), 48000);
        const CSampleLayout layout = CSampleLayout::FromWaveFormat(
            SampleEncoding::Integer, reinterpret_cast<const uint8_t *>(&format), sizeof format);
        ASSERT_TRUE(layout.Measurable());
        // The counts of generations wrap early in the stream.
        CMeterHistory history(0u - 5000u);
        history.ChangeLayout(layout);

        std::atomic<bool> stop{false};
        std::vector<std::atomic<uint64_t>> answered(kReaders);
        std::vector<std::string> faults(kReaders);
        std::vector<std::thread> readers;
        for (unsigned r = 0; r < kReaders; ++r)
            readers.emplace_back([&, r] {
                faults[r] = Query(history, format, layout, g.chunkBytes, r, stop, answered[r]);
            });

        // The writer: until every reader has its answers, or they starved.
        std::vector<uint8_t> chunk(g.chunkBytes);
        uint64_t captures = 0;
        const auto allAnswered = [&] {
            for (auto &a : answered)
                if (a.load(std::memory_order_relaxed) < kAnswersEach)
                    return false;
            return true;
        };
        while (captures < kMaxCaptures && !(captures % 64 == 0 && allAnswered()))
            CaptureNumber(history, captures++, chunk);
        stop.store(true);
        for (auto &reader : readers)
            reader.join();
        for (unsigned r = 0; r < kReaders; ++r)
            EXPECT_EQ(faults[r], "") << "reader " << r;
        EXPECT_TRUE(allAnswered()) << "the readers starved over " << captures << " captures";
        std::printf("%s: %llu captures, %llu answers the held way\n", g.name,
                    static_cast<unsigned long long>(captures),
                    static_cast<unsigned long long>(history.HeldAnswers()));
    }
}

// A query that stays inside its read while the streaming thread captures:
// every capture finishes meanwhile, and the query, overtaken, answers with
// the history as it is afterwards. The waits are bounded: a capture that
// waited for the query would have the query give up waiting for it.
TEST(HistoryStress, CapturesFinishWhileAQueryIsInside)
{
    constexpr uint64_t kCaptures = 100;
    const TRV7WaveFormat format = MakeFormat(2, 16, 4, 48000);
    const CSampleLayout layout = CSampleLayout::FromWaveFormat(
        SampleEncoding::Integer, reinterpret_cast<const uint8_t *>(&format), sizeof format);
    CMeterHistory history;
    history.ChangeLayout(layout);
    std::vector<uint8_t> chunk(148);
    CaptureNumber(history, 0, chunk);

    std::mutex m;
    std::condition_variable changed;
    bool inside = false, capturesDone = false, capturedWhileInside = false;
    int64_t answeredEnd = 0;
    std::thread reader([&] {
        bool first = true;
        history.Read([&](const CHistorySnapshot &snapshot, CHistoryBounce &) {
            answeredEnd = snapshot.HistoryEnd();
            if (!first)
                return;
            first = false;
            std::unique_lock<std::mutex> lock(m);
            inside = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return capturesDone; });
            capturedWhileInside = capturesDone;
        });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside; });
        ASSERT_TRUE(inside);
    }
    for (uint64_t n = 1; n <= kCaptures; ++n)
        CaptureNumber(history, n, chunk);
    {
        std::lock_guard<std::mutex> lock(m);
        capturesDone = true;
    }
    changed.notify_all();
    reader.join();
    EXPECT_TRUE(capturedWhileInside);
    EXPECT_EQ(answeredEnd, static_cast<int64_t>(kCaptures + 1) * kSampleTime);
}

} // namespace
