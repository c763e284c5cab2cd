// Capture and level-query costs of the meter history, each against the
// bare work it cannot avoid. Run under Wine: wine-run.sh bin/meter_bench.exe
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "meter/core/CMeterHistory.h"
#include "platform/baseclasses/CCritSec.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t g_sink;

struct Timings
{
    double subject, baseline;  // nanoseconds per call, best round of each
};

// The two workloads run in alternating rounds, so that load from elsewhere on
// the machine falls on both alike; the best round of each counts.
template <class Subject, class Baseline>
Timings Compare(int calls, Subject &&subject, Baseline &&baseline)
{
    auto round = [calls](auto &work) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            work();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count() / calls;
    };
    Timings best{1e300, 1e300};
    for (int i = 0; i < 15; ++i) {
        best.subject = std::min(best.subject, round(subject));
        best.baseline = std::min(best.baseline, round(baseline));
    }
    return best;
}

std::vector<uint8_t> Noise(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    uint32_t x = 12345;
    for (auto &b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

void BenchCapture(uint32_t chunk)
{
    const auto sample = Noise(chunk);
    const int calls = static_cast<int>(std::max<uint32_t>(20, (256u << 20) / (8 * chunk)));

    // The meter takes its lock around every capture; so does this.
    CCritSec lock;
    CMeterHistory history;
    int64_t stop = 100000;
    history.CaptureSample(0, stop, chunk, sample.data(), TRV7CaptureLayout{});
    std::vector<uint8_t> store(8 * size_t{chunk});
    unsigned slot = 0;
    const Timings t = Compare(
        calls,
        [&] {
            CAutoLock guard(&lock);
            stop += 100000;
            history.CaptureSample(stop - 100000, stop, chunk, sample.data(), TRV7CaptureLayout{});
        },
        [&] {
            // The least a capture can do: one copy of the chunk into its place.
            slot = (slot + 1) % 8;
            std::memcpy(store.data() + slot * size_t{chunk}, sample.data(), chunk);
        });
    g_sink = g_sink + static_cast<uint64_t>(history.HistoryEnd()) + store[0];

    std::printf("capture, chunk %7u B: %10.1f ns per sample, one chunk copy %10.1f ns: ratio %.2f (target 1.20)\n",
                chunk, t.subject, t.baseline, t.subject / t.baseline);
}

template <class Sample>
uint64_t PlainSum(const uint8_t *bytes, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        Sample s;
        std::memcpy(&s, bytes + i * sizeof s, sizeof s);
        const int64_t v = s;
        sum += static_cast<uint64_t>(v < 0 ? -v : v);
    }
    return sum;
}

template <class Sample>
void BenchLevels(const char *name, uint16_t channels)
{
    constexpr uint32_t kChunk = 1u << 20;
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nBlockAlign = static_cast<uint16_t>(channels * sizeof(Sample));
    format.wBitsPerSample = static_cast<uint16_t>(8 * sizeof(Sample));
    format.nSamplesPerSec = 48000;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    // One time unit per byte: the window of six chunks maps onto 6 MiB.
    CMeterHistory history;
    const auto sample = Noise(kChunk);
    for (int64_t i = 1; i <= 8; ++i)
        history.CaptureSample((i - 1) * kChunk, i * kChunk, kChunk, sample.data(),
                              TRV7CaptureLayout::Of(format));
    const int64_t tStart = format.nBlockAlign;
    const int64_t windowBytes = 6 * int64_t{kChunk};
    const size_t frames = static_cast<size_t>(windowBytes / format.nBlockAlign);

    std::vector<int32_t> levels(channels);
    int64_t end = 0;
    TRV7WaveFormat out;
    CCritSec lock;
    const auto plain = Noise(static_cast<size_t>(windowBytes));
    const Timings t = Compare(
        3,
        [&] {
            CAutoLock guard(&lock);
            history.ComputeLevels(format, tStart, windowBytes, &end, &out, levels.data());
        },
        [&] { g_sink = g_sink + PlainSum<Sample>(plain.data(), frames * channels); });
    g_sink = g_sink + static_cast<uint64_t>(levels[0]);

    std::printf("GetLevels, %-15s: %7.3f ns per frame, plain loop %7.3f ns: ratio %.2f (target 1.50)\n",
                name, t.subject / frames, t.baseline / frames, t.subject / t.baseline);
}

// The statistics' query as the meter core makes it: lock, map the window
// onto frames, accumulate, finish.
void QueryStatistics(CCritSec &lock, CMeterHistory &history, const CSampleLayout &layout,
                     int64_t tStart, int64_t tDuration, TRV7ChannelFigures *figures)
{
    CAutoLock guard(&lock);
    const TRV7HistoryGeometry geometry{history.HistoryEnd(), history.HistorySpan(), history.HistoryBytes()};
    const CFrameWindow window = CFrameWindow::Map(geometry, layout.BlockAlign(), tStart, tDuration);
    CLevelStatistics statistics(layout, figures);
    history.ForEachRun(static_cast<size_t>(window.FirstFrame()) * layout.BlockAlign(),
                       static_cast<size_t>(window.Frames()), layout.BlockAlign(),
                       [&](const uint8_t *run, size_t frames) { statistics.Add(run, frames); });
    statistics.Finish();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// GetLevels and all four statistics over the same window, in interleaved
// rounds; each round's ratio counts, and their median, minimum and maximum
// are shown.
template <class Sample>
void BenchStatistics(const char *name, uint16_t channels)
{
    constexpr uint32_t kChunk = 1u << 20;
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nBlockAlign = static_cast<uint16_t>(channels * sizeof(Sample));
    format.wBitsPerSample = static_cast<uint16_t>(8 * sizeof(Sample));
    format.nSamplesPerSec = 48000;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const CSampleLayout layout =
        CSampleLayout::FromWaveFormat(SampleEncoding::Integer, reinterpret_cast<const uint8_t *>(&format), sizeof format);

    CMeterHistory history;
    const auto sample = Noise(kChunk);
    for (int64_t i = 1; i <= 8; ++i)
        history.CaptureSample((i - 1) * kChunk, i * kChunk, kChunk, sample.data(), TRV7CaptureLayout::Of(format, layout));
    const int64_t tStart = format.nBlockAlign;
    const int64_t windowBytes = 6 * int64_t{kChunk};
    const double frames = static_cast<double>(windowBytes / format.nBlockAlign);

    std::vector<int32_t> levels(channels);
    std::vector<TRV7ChannelFigures> figures(channels);
    int64_t end = 0;
    TRV7WaveFormat out;
    CCritSec lock;
    auto time = [](auto &&work) {
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count();
    };
    std::vector<double> levelTimes, statisticsTimes, ratios;
    for (int round = 0; round < 21; ++round) {
        const double l = time([&] {
            CAutoLock guard(&lock);
            history.ComputeLevels(format, tStart, windowBytes, &end, &out, levels.data());
        });
        const double s = time([&] { QueryStatistics(lock, history, layout, tStart, windowBytes, figures.data()); });
        levelTimes.push_back(l / frames);
        statisticsTimes.push_back(s / frames);
        ratios.push_back(s / l);
    }
    g_sink = g_sink + static_cast<uint64_t>(levels[0]) + static_cast<uint64_t>(figures[0].clipped);
    std::printf("statistics, %-17s: %7.3f ns per frame, GetLevels %7.3f ns: ratio median %.2f, min %.2f, "
                "max %.2f (target 1.50)\n",
                name, Median(statisticsTimes), Median(levelTimes), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace


int main()
{
    for (const uint32_t chunk : {1764u, 16u << 10, 1u << 20})
        BenchCapture(chunk);
    BenchLevels<int16_t>("16-bit stereo", 2);
    BenchLevels<int32_t>("32-bit 8 channels", 8);
    BenchStatistics<int16_t>("16-bit stereo", 2);
    BenchStatistics<int32_t>("32-bit 8 channels", 8);
    return EXIT_SUCCESS;
}
