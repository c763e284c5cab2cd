// Capture on one thread against queries on several: every answer must come
// from one whole history, never from one half-moved on. The real filter,
// its input fed sample by sample.
#include <initguid.h>

#include "FedMeter.h"
#include "PcmFrames.h"
#include "TestFormat.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// 16-bit stereo, four frames per sample, 1,000 units per sample: a history
// of 128 bytes standing for 8,000 units.
constexpr int kSamples = 20000;
constexpr LONGLONG kSampleTime = 1000;
constexpr int64_t kChunkBytes = 16;
constexpr LONGLONG kSpan = 8 * kSampleTime;

// Every channel of sample k holds one constant that tells which sample it
// is, so any window inside one sample's chunk reads that constant, whatever
// whole history it met; a half-moved history shows as another sample's
// constant or as a mixture.
int32_t Left(int64_t k) { return static_cast<int32_t>(k % 1000 + 1); }
int32_t Right(int64_t k) { return -static_cast<int32_t>(k % 777 + 1); }

constexpr LONGLONG kFrameTime = kSampleTime / (kChunkBytes / 4);

// A window of whole frames inside sample k's chunk: `frames` frames from
// frame `first`, starting `late` units into that frame.
struct ChunkWindow
{
    int64_t sample;
    LONGLONG start, duration;
};

ChunkWindow WindowInSample(int64_t k, int first, int frames, LONGLONG late)
{
    return {k, k * kSampleTime + first * kFrameTime + late, frames * kFrameTime};
}

// The i-th query's window: in the sample that ends at `published` or one of
// the six before it, from any of its frames, on the frame's start or
// (unless onFrameStart) later in it.
ChunkWindow PickWindow(LONGLONG published, int i, bool onFrameStart)
{
    const int first = i % 4;
    return WindowInSample(published / kSampleTime - 1 - i % 7, first, 1 + (i / 4) % (4 - first),
                          onFrameStart ? 0 : (i * 13) % kFrameTime);
}

// A window the query may answer with data at this end time: wholly inside
// the history that ends there (a level window must begin after its first
// instant, a statistics window may begin on it).
bool InsideHistory(LONGLONG end, const ChunkWindow &w, bool mayBeginOnTheStart)
{
    const LONGLONG begin = end - kSpan;
    return (w.start > begin || (mayBeginOnTheStart && w.start == begin)) && w.start + w.duration <= end;
}

// What one query thread saw.
struct Tally
{
    int measured = 0;
    int noData = 0;
    std::vector<std::string> faults;
};

// A meter connected on 16-bit stereo, with the profile section cleared that
// it writes when destroyed.
class MeterConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
        const WAVEFORMATEX format = TestFormat::Pcm(2, 16, 44100).Ex();
        ASSERT_EQ(m_Meter.Connect(&format, sizeof format), S_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(m_Meter.Destroy(), 0u);
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    FedMeter m_Meter{m_Module};
};

// The streaming side: every sample in turn, each stop time published once
// the sample is in.
void CaptureAll(FedMeter *meter, std::atomic<LONGLONG> &lastStop, std::atomic<bool> &done)
{
    CComApartment com(COINIT_MULTITHREADED);
    for (int64_t k = 0; k < kSamples; ++k) {
        const auto bytes = PcmFrames(2, 4, {Left(k), Right(k)}, kChunkBytes / 4);
        const LONGLONG stop = (k + 1) * kSampleTime;
        if (FAILED(meter->Capture(stop - kSampleTime, stop, kChunkBytes, bytes.data())))
            break;
        lastStop.store(stop);
    }
    done.store(true);
}

void ExpectConsistent(const std::vector<Tally> &tallies)
{
    int measured = 0;
    for (const auto &tally : tallies) {
        measured += tally.measured;
        EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " inconsistent answers, first: "
                                          << (tally.faults.empty() ? "" : tally.faults.front());
    }
    EXPECT_GT(measured, 0);
}

void QueryWhileCapturing(ITRV7AudioLevelMeter *meter, const std::atomic<LONGLONG> &lastStop,
                         const std::atomic<bool> &done, int seed, Tally &tally)
{
    CComApartment com(COINIT_MULTITHREADED);
    for (int i = seed; !done.load() || i < seed + 1000; ++i) {
        const LONGLONG published = lastStop.load();
        if (published < kSpan) {
            std::this_thread::yield();
            continue;
        }
        const ChunkWindow w = PickWindow(published, i, false);
        LONGLONG end = -1;
        WAVEFORMATEX format;
        LONG levels[2] = {-1, -1};
        if (meter->GetLevels(w.start, w.duration, &end, &format, levels) != S_OK) {
            tally.faults.push_back("GetLevels failed");
            continue;
        }
        if (end == 0) {
            ++tally.noData;
            continue;
        }
        if (end % kSampleTime != 0 || end < published || !InsideHistory(end, w, false) || levels[0] != Left(w.sample) ||
            levels[1] != -Right(w.sample)) {
            tally.faults.push_back("window " + std::to_string(w.start) + "+" + std::to_string(w.duration) +
                                   " in sample " + std::to_string(w.sample) + " ending " + std::to_string(end) +
                                   ": " + std::to_string(levels[0]) + ", " + std::to_string(levels[1]));
            continue;
        }
        ++tally.measured;
    }
}

TEST_F(MeterConcurrency, QueriesSeeWholeHistoriesWhileSamplesArrive)
{
    ITRV7AudioLevelMeter *const meter = m_Meter.Meter();
    std::atomic<LONGLONG> lastStop{0};
    std::atomic<bool> done{false};
    std::thread capture(CaptureAll, &m_Meter, std::ref(lastStop), std::ref(done));
    // Parameters are set and read as pairs on the side; a pair is never torn.
    std::atomic<int> tornPairs{0};
    std::thread params([&] {
        CComApartment com(COINIT_MULTITHREADED);
        for (LONG i = 1; !done.load(); ++i) {
            meter->SetParams(i, -i);
            LONG pair[2];
            meter->GetParams(pair);
            if (pair[1] != -pair[0])
                ++tornPairs;
        }
    });

    constexpr int kQueryThreads = 3;
    std::vector<Tally> tallies(kQueryThreads);
    std::vector<std::thread> queries;
    for (int t = 0; t < kQueryThreads; ++t)
        queries.emplace_back(QueryWhileCapturing, meter, std::cref(lastStop), std::cref(done),
                             t * 311, std::ref(tallies[t]));
    capture.join();
    params.join();
    for (auto &query : queries)
        query.join();

    EXPECT_EQ(lastStop.load(), kSamples * kSampleTime) << "every sample got through";
    ExpectConsistent(tallies);
    EXPECT_EQ(tornPairs.load(), 0);
}

// Statistics against the same capture: windows from the start of a frame,
// so that they hold exactly their frames of one sample.
bool StatisticsMatch(const ChunkWindow &w, ULONGLONG frames, const TRV7ChannelStatistics (&got)[2])
{
    if (frames != static_cast<ULONGLONG>(w.duration / kFrameTime))
        return false;
    const double levels[2] = {Left(w.sample) / 32768.0, -Right(w.sample) / 32768.0};
    for (int ch = 0; ch < 2; ++ch) {
        if (std::fabs(got[ch].mean - levels[ch]) > 1e-12 || std::fabs(got[ch].rms - levels[ch]) > 1e-12 ||
            got[ch].peak != levels[ch] || got[ch].clipped != 0)
            return false;
    }
    return true;
}

void StatisticsWhileCapturing(ITRV7AudioLevelStatistics *meter, const std::atomic<LONGLONG> &lastStop,
                              const std::atomic<bool> &done, int seed, Tally &tally)
{
    CComApartment com(COINIT_MULTITHREADED);
    for (int i = seed; !done.load() || i < seed + 1000; ++i) {
        const LONGLONG published = lastStop.load();
        if (published < kSpan) {
            std::this_thread::yield();
            continue;
        }
        const ChunkWindow w = PickWindow(published, i, true);
        TRV7ChannelStatistics got[2];
        ULONGLONG frames = 0;
        LONGLONG end = -1;
        WAVEFORMATEXTENSIBLE format;
        ULONG cbFormat = 0;
        const HRESULT hr =
            meter->GetStatistics(w.start, w.duration, 2, got, &frames, &end, &format, &cbFormat);
        if (hr == S_FALSE && end == 0 && frames == 0) {
            ++tally.noData;
            continue;
        }
        if (hr != S_OK || end % kSampleTime != 0 || end < published || !InsideHistory(end, w, true) ||
            !StatisticsMatch(w, frames, got)) {
            tally.faults.push_back("window " + std::to_string(w.start) + "+" + std::to_string(w.duration) +
                                   " in sample " + std::to_string(w.sample) + " ending " + std::to_string(end) +
                                   ": " + std::to_string(frames) + " frames, mean " + std::to_string(got[0].mean));
            continue;
        }
        ++tally.measured;
    }
}

TEST_F(MeterConcurrency, StatisticsSeeWholeHistoriesWhileSamplesArrive)
{
    ITRV7AudioLevelStatistics *const meter = m_Meter.Statistics();
    std::atomic<LONGLONG> lastStop{0};
    std::atomic<bool> done{false};
    std::thread capture(CaptureAll, &m_Meter, std::ref(lastStop), std::ref(done));
    constexpr int kQueryThreads = 3;
    std::vector<Tally> tallies(kQueryThreads);
    std::vector<std::thread> queries;
    for (int t = 0; t < kQueryThreads; ++t)
        queries.emplace_back(StatisticsWhileCapturing, meter, std::cref(lastStop), std::cref(done), t * 311,
                             std::ref(tallies[t]));
    capture.join();
    for (auto &query : queries)
        query.join();

    EXPECT_EQ(lastStop.load(), kSamples * kSampleTime) << "every sample got through";
    ExpectConsistent(tallies);
}

} // namespace
