// Capture and level-query costs of the meter history, each against the
// bare work it cannot avoid. Run under Wine: wine-run.sh bin/meter_bench.exe
#include "meter/CMeterLock.h"
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "meter/core/CMeterHistory.h"
#include "platform/ipp/ByteOps.h"
#include "platform/win32/CCritSec.h"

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each figure is the median of interleaved rounds, with the spread of the
// rounds' ratios: load from elsewhere on the machine falls on both alike.
struct Comparison
{
    double subject, baseline;  // nanoseconds per call, medians
    double ratio, minRatio, maxRatio;
};

template <class Subject, class Baseline>
Comparison Compare(int calls, int rounds, Subject &&subject, Baseline &&baseline)
{
    auto round = [calls](auto &work) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            work();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count() / calls;
    };
    std::vector<double> subjects, baselines, ratios;
    for (int i = 0; i < rounds; ++i) {
        // The order turns each round, so neither always runs on a warm cache.
        double s, b;
        if (i % 2) {
            s = round(subject);
            b = round(baseline);
        } else {
            b = round(baseline);
            s = round(subject);
        }
        subjects.push_back(s);
        baselines.push_back(b);
        ratios.push_back(s / b);
    }
    return {Median(subjects), Median(baselines), Median(ratios),
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end())};
}

void PrintComparison(const char *what, const char *unit, const char *against, double scale,
                     const Comparison &c, double target)
{
    std::printf("%-44s %9.3f %s, %s %9.3f: ratio median %.2f (min %.2f, max %.2f)", what,
                c.subject / scale, unit, against, c.baseline / scale, c.ratio, c.minRatio, c.maxRatio);
    if (target > 0)
        std::printf(" target %.2f", target);
    std::printf("\n");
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

struct CaptureWorkload
{
    const char *name;
    uint32_t chunk;  // bytes of one sample
};

// The capture against the least it can do, one copy of the chunk into its
// place; and the same capture as the streaming thread makes it, inside the
// meter lock, whose fixed cost shows most on small samples.
void BenchCapture(const CaptureWorkload &workload)
{
    const uint32_t chunk = workload.chunk;
    const auto sample = Noise(chunk);
    const int calls = static_cast<int>(std::max<uint32_t>(200, (64u << 20) / (8 * chunk)));

    CMeterHistory history;
    int64_t stop = 100000;
    history.CaptureSample(0, stop, chunk, sample.data());
    std::vector<uint8_t> store(8 * size_t{chunk});
    unsigned slot = 0;
    auto capture = [&] {
        stop += 100000;
        history.CaptureSample(stop - 100000, stop, chunk, sample.data());
    };
    // The runtime library's memcpy, as the capture calls it: with the size
    // known here the compiler would put its own inline copy in its place.
    void *(*volatile libraryCopy)(void *, const void *, size_t) = std::memcpy;
    auto copy = [&] {
        slot = (slot + 1) % 8;
        libraryCopy(store.data() + slot * size_t{chunk}, sample.data(), chunk);
    };
    // The copy the capture makes, so that what it adds to its copy shows.
    auto primitiveCopy = [&] {
        slot = (slot + 1) % 8;
        trv7ipp::Copy(store.data() + slot * size_t{chunk}, sample.data(), chunk);
    };
    CMeterLock lock;
    const Comparison bare = Compare(calls, 31, capture, copy);
    const Comparison locked = Compare(calls, 31, [&] {
        CCaptureAutoLock guard(&lock);
        capture();
    }, copy);
    const Comparison own = Compare(calls, 31, capture, primitiveCopy);
    g_sink = g_sink + static_cast<uint64_t>(history.HistoryEnd()) + store[0];

    char what[96];
    std::snprintf(what, sizeof what, "capture, %s (%u B):", workload.name, chunk);
    PrintComparison(what, "ns", "one chunk copy", 1, bare, 1.2);
    std::snprintf(what, sizeof what, "  the same inside the meter lock:");
    PrintComparison(what, "ns", "one chunk copy", 1, locked, 0);
    std::snprintf(what, sizeof what, "  the same outside, to the byte primitives' copy:");
    PrintComparison(what, "ns", "its copy", 1, own, 0);
}

// The queries' history: eight chunks of noise, one time unit per byte, so
// that a window of six chunks maps onto 6 MiB.
constexpr uint32_t kQueryChunk = 1u << 20;

void FillHistory(CMeterHistory &history, const CSampleLayout &layout)
{
    const auto sample = Noise(kQueryChunk);
    history.ChangeLayout(layout);
    for (int64_t i = 1; i <= 8; ++i)
        history.CaptureSample((i - 1) * kQueryChunk, i * kQueryChunk, kQueryChunk, sample.data());
}

// PCM of this sample type at 48 kHz.
template <class Sample>
TRV7WaveFormat PcmFormat(uint16_t channels)
{
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nBlockAlign = static_cast<uint16_t>(channels * sizeof(Sample));
    format.wBitsPerSample = static_cast<uint16_t>(8 * sizeof(Sample));
    format.nSamplesPerSec = 48000;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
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
    const TRV7WaveFormat format = PcmFormat<Sample>(channels);

    CMeterHistory history;
    FillHistory(history, CSampleLayout::Of(format));
    const int64_t tStart = format.nBlockAlign;
    const int64_t windowBytes = 6 * int64_t{kQueryChunk};
    const size_t frames = static_cast<size_t>(windowBytes / format.nBlockAlign);

    std::vector<int32_t> levels(channels);
    int64_t end = 0;
    TRV7WaveFormat out;
    CCritSec lock;
    const auto plain = Noise(static_cast<size_t>(windowBytes));
    const Comparison c = Compare(
        1, 15,
        [&] {
            CAutoLock guard(&lock);
            history.ComputeLevels(format, tStart, windowBytes, &end, &out, levels.data());
        },
        [&] { g_sink = g_sink + PlainSum<Sample>(plain.data(), frames * channels); });
    g_sink = g_sink + static_cast<uint64_t>(levels[0]);

    char what[96];
    std::snprintf(what, sizeof what, "GetLevels, %s:", name);
    PrintComparison(what, "ns/frame", "plain summing loop", static_cast<double>(frames), c, 1.2);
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

// GetLevels and all four statistics over the same window, in interleaved
// rounds; each round's ratio counts, and their median, minimum and maximum
// are shown.
template <class Sample>
void BenchStatistics(const char *name, uint16_t channels)
{
    const TRV7WaveFormat format = PcmFormat<Sample>(channels);
    const CSampleLayout layout =
        CSampleLayout::FromWaveFormat(SampleEncoding::Integer, reinterpret_cast<const uint8_t *>(&format), sizeof format);

    CMeterHistory history;
    FillHistory(history, layout);
    const int64_t tStart = format.nBlockAlign;
    const int64_t windowBytes = 6 * int64_t{kQueryChunk};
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

const char *VariantName(trv7ipp::Variant variant)
{
    switch (variant) {
    case trv7ipp::Variant::Avx: return "avx";
    case trv7ipp::Variant::Sse2: return "sse2";
    case trv7ipp::Variant::Portable: break;
    }
    return "portable";
}

} // namespace

int main()
{
    // As the module does when its first filter is made, so that the capture
    // copies with the processor's best variant.
    trv7ipp::SelectBestVariant();
    std::printf("byte primitives: %s variant\n", VariantName(trv7ipp::ActiveVariant()));
    // A sample of 10 ms and of 40 ms (the WAVE Parser's) of CD audio, and of
    // 40 ms of 48 kHz 8-channel 32-bit audio.
    const CaptureWorkload captures[] = {
        {"16-bit stereo, 10 ms", 1764},
        {"16-bit stereo, 40 ms", 7056},
        {"32-bit 8 channels, 40 ms", 61440},
    };
    for (const CaptureWorkload &workload : captures)
        BenchCapture(workload);
    BenchLevels<int16_t>("16-bit stereo", 2);
    BenchLevels<int32_t>("32-bit 8 channels", 8);
    BenchStatistics<int16_t>("16-bit stereo", 2);
    BenchStatistics<int32_t>("32-bit 8 channels", 8);
    return EXIT_SUCCESS;
}
