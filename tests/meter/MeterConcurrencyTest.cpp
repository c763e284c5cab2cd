// Capture on one thread against queries on several: every answer must come
// from one whole history, never from one half-moved on.
#include "CMeterHarness.h"
#include "PcmFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// 16-bit stereo, four frames per sample, 1,000 units per sample: a history
// of 128 bytes standing for 8,000 units.
constexpr int kSamples = 20000;
constexpr LONGLONG kSampleTime = 1000;
constexpr int64_t kChunkBytes = 16;
constexpr int64_t kHistoryBytes = 8 * kChunkBytes;
constexpr LONGLONG kSpan = 8 * kSampleTime;

// The content of sample k tells which sample it is.
int32_t Left(int64_t k) { return k < 0 ? 0 : static_cast<int32_t>(k % 1000 + 1); }
int32_t Right(int64_t k) { return k < 0 ? 0 : -static_cast<int32_t>(k % 777 + 1); }

// What a query must answer when the newest sample in the history is `newest`.
bool ExpectedLevels(int64_t newest, LONGLONG tStart, LONGLONG tDuration, LONG expected[2])
{
    const LONGLONG begin = (newest + 1) * kSampleTime - kSpan;
    if (tStart <= begin)
        return false;
    const int64_t offset = (tStart - begin) * kHistoryBytes / kSpan;
    const int64_t bytes = kHistoryBytes * tDuration / kSpan;
    if (bytes <= 0 || offset + bytes >= kHistoryBytes)
        return false;
    int64_t sums[2] = {0, 0};
    const int64_t aligned = offset - offset % 4;
    for (int64_t pos = aligned; pos < aligned + bytes; pos += 4) {
        const int64_t k = newest - 7 + pos / kChunkBytes;
        sums[0] += std::abs(Left(k));
        sums[1] += std::abs(Right(k));
    }
    expected[0] = static_cast<LONG>(sums[0] * 4 / bytes);
    expected[1] = static_cast<LONG>(sums[1] * 4 / bytes);
    return true;
}

struct QueryTally
{
    int measured = 0;
    int noData = 0;
    std::vector<std::string> faults;
};

void QueryWhileCapturing(ITRV7AudioLevelMeter *meter, const std::atomic<LONGLONG> &lastStop,
                         const std::atomic<bool> &done, int seed, QueryTally &tally)
{
    for (int i = seed; !done.load() || i < seed + 1000; ++i) {
        const LONGLONG published = lastStop.load();
        if (published < kSpan) {
            std::this_thread::yield();
            continue;
        }
        const LONGLONG tStart = published - 3000 + i % 997;
        const LONGLONG tDuration = 1000 + (i * 7) % 1900;
        LONGLONG end = -1;
        WAVEFORMATEX format;
        LONG levels[2] = {-1, -1};
        if (meter->GetLevels(tStart, tDuration, &end, &format, levels) != S_OK) {
            tally.faults.push_back("GetLevels failed");
            continue;
        }
        if (end == 0) {
            ++tally.noData;
            continue;
        }
        LONG expected[2];
        if (end % kSampleTime != 0 || end < published ||
            !ExpectedLevels(end / kSampleTime - 1, tStart, tDuration, expected) ||
            levels[0] != expected[0] || levels[1] != expected[1]) {
            tally.faults.push_back("window " + std::to_string(tStart) + "+" +
                                   std::to_string(tDuration) + " ending " + std::to_string(end) +
                                   ": " + std::to_string(levels[0]) + ", " +
                                   std::to_string(levels[1]));
            continue;
        }
        ++tally.measured;
    }
}

TEST(MeterConcurrency, QueriesSeeWholeHistoriesWhileSamplesArrive)
{
    WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
    auto *const meter = new CMeterHarness;
    const TRV7WaveFormat format = MakeFormat(2, 16, 4);
    meter->Core().SetWaveFormat(reinterpret_cast<const BYTE *>(&format), sizeof format);

    std::atomic<LONGLONG> lastStop{0};
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int64_t k = 0; k < kSamples; ++k) {
            const auto bytes = PcmFrames(2, 4, {Left(k), Right(k)}, kChunkBytes / 4);
            const LONGLONG stop = (k + 1) * kSampleTime;
            meter->Core().CaptureSample(stop - kSampleTime, stop, kChunkBytes, bytes.data());
            lastStop.store(stop);
        }
        done.store(true);
    });
    // Parameters are set and read as pairs on the side; a pair is never torn.
    std::atomic<int> tornPairs{0};
    std::thread params([&] {
        for (LONG i = 1; !done.load(); ++i) {
            meter->SetParams(i, -i);
            LONG pair[2];
            meter->GetParams(pair);
            if (pair[1] != -pair[0])
                ++tornPairs;
        }
    });

    constexpr int kQueryThreads = 3;
    std::vector<QueryTally> tallies(kQueryThreads);
    std::vector<std::thread> queries;
    for (int t = 0; t < kQueryThreads; ++t)
        queries.emplace_back(QueryWhileCapturing, meter, std::cref(lastStop), std::cref(done),
                             t * 311, std::ref(tallies[t]));
    capture.join();
    params.join();
    for (auto &query : queries)
        query.join();

    int measured = 0;
    for (const auto &tally : tallies) {
        measured += tally.measured;
        EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " inconsistent answers, first: "
                                          << (tally.faults.empty() ? "" : tally.faults.front());
    }
    EXPECT_GT(measured, 0);
    EXPECT_EQ(tornPairs.load(), 0);
    EXPECT_EQ(meter->Release(), 0u);
    WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
}

// Statistics against the same capture: a frame lasts 250 units, so the
// frames of a window whose ends are multiples of 250 are plain to count.
struct StatisticsTally
{
    int measured = 0;
    int noData = 0;
    std::vector<std::string> faults;
};

bool StatisticsMatch(LONGLONG end, LONGLONG tStart, LONGLONG tDuration, ULONGLONG frames,
                     const TRV7ChannelStatistics (&got)[2])
{
    constexpr LONGLONG kFrameTime = kSampleTime / (kChunkBytes / 4);
    const int64_t newest = end / kSampleTime - 1;
    const LONGLONG begin = end - kSpan;
    const int64_t first = (tStart - begin) / kFrameTime;
    const int64_t count = tDuration / kFrameTime;
    if (frames != static_cast<ULONGLONG>(count))
        return false;
    double sums[2] = {0, 0}, squares[2] = {0, 0}, peaks[2] = {0, 0};
    for (int64_t f = first; f < first + count; ++f) {
        const int64_t k = newest - 7 + f / (kChunkBytes / 4);
        const double v[2] = {std::fabs(Left(k)), std::fabs(Right(k))};
        for (int ch = 0; ch < 2; ++ch) {
            sums[ch] += v[ch];
            squares[ch] += v[ch] * v[ch];
            peaks[ch] = std::max(peaks[ch], v[ch]);
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        const double mean = count ? sums[ch] / count / 32768 : 0;
        const double rms = count ? std::sqrt(squares[ch] / count) / 32768 : 0;
        if (std::fabs(got[ch].mean - mean) > 1e-12 || std::fabs(got[ch].rms - rms) > 1e-12 ||
            got[ch].peak != peaks[ch] / 32768 || got[ch].clipped != 0)
            return false;
    }
    return true;
}

void StatisticsWhileCapturing(CMeterHarness *meter, const std::atomic<LONGLONG> &lastStop,
                              const std::atomic<bool> &done, int seed, StatisticsTally &tally)
{
    for (int i = seed; !done.load() || i < seed + 1000; ++i) {
        const LONGLONG published = lastStop.load();
        if (published < kSpan) {
            std::this_thread::yield();
            continue;
        }
        const LONGLONG tStart = published - 4000 + 250 * (i % 13);
        const LONGLONG tDuration = 250 * (i % 17);
        TRV7ChannelStatistics got[2];
        ULONGLONG frames = 0;
        LONGLONG end = -1;
        WAVEFORMATEXTENSIBLE format;
        ULONG cbFormat = 0;
        const HRESULT hr =
            meter->Core().GetStatistics(tStart, tDuration, 2, got, &frames, &end, &format, &cbFormat);
        if (hr == S_FALSE && end == 0 && frames == 0) {
            ++tally.noData;
            continue;
        }
        if (hr != S_OK || end % kSampleTime != 0 || end < published || tStart < end - kSpan ||
            tStart + tDuration > end || !StatisticsMatch(end, tStart, tDuration, frames, got)) {
            tally.faults.push_back("window " + std::to_string(tStart) + "+" + std::to_string(tDuration) +
                                   " ending " + std::to_string(end) + ": " + std::to_string(frames) +
                                   " frames, mean " + std::to_string(got[0].mean));
            continue;
        }
        ++tally.measured;
    }
}

TEST(MeterConcurrency, StatisticsSeeWholeHistoriesWhileSamplesArrive)
{
    WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
    auto *const meter = new CMeterHarness;
    const TRV7WaveFormat format = MakeFormat(2, 16, 4);
    meter->Core().SetWaveFormat(reinterpret_cast<const BYTE *>(&format), sizeof format);

    std::atomic<LONGLONG> lastStop{0};
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int64_t k = 0; k < kSamples; ++k) {
            const auto bytes = PcmFrames(2, 4, {Left(k), Right(k)}, kChunkBytes / 4);
            const LONGLONG stop = (k + 1) * kSampleTime;
            meter->Core().CaptureSample(stop - kSampleTime, stop, kChunkBytes, bytes.data());
            lastStop.store(stop);
        }
        done.store(true);
    });
    constexpr int kQueryThreads = 3;
    std::vector<StatisticsTally> tallies(kQueryThreads);
    std::vector<std::thread> queries;
    for (int t = 0; t < kQueryThreads; ++t)
        queries.emplace_back(StatisticsWhileCapturing, meter, std::cref(lastStop), std::cref(done), t * 311,
                             std::ref(tallies[t]));
    capture.join();
    for (auto &query : queries)
        query.join();

    int measured = 0;
    for (const auto &tally : tallies) {
        measured += tally.measured;
        EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " inconsistent answers, first: "
                                          << (tally.faults.empty() ? "" : tally.faults.front());
    }
    EXPECT_GT(measured, 0);
    EXPECT_EQ(meter->Release(), 0u);
    WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
}

} // namespace
