// Capture and query costs of the meter history, each against the bare work
// it cannot avoid. Run under Wine: scripts/bench.sh meter_bench [ROW...]
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "meter/core/CMeterHistory.h"
#include "meter/core/KernelIsa.h"
#include "platform/ipp/ByteOps.h"
#include "platform/ipp/CpuFeatures.h"
#include "platform/ipp/TargetRegion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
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

// The capture as the streaming thread makes it, its synchronisation with the
// readers included (it takes no lock), against the least it can do, one copy
// of the chunk into its place.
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
    // The same copy over as many places as the capture's ring has: the store
    // the capture writes is that much larger, and a benchmark that copies in
    // a loop keeps it in the cache or not by its size alone.
    std::vector<uint8_t> ring(size_t{CMeterHistory::kPlaces} * chunk);
    unsigned place = 0;
    auto ringCopy = [&] {
        place = (place + 1) % CMeterHistory::kPlaces;
        libraryCopy(ring.data() + place * size_t{chunk}, sample.data(), chunk);
    };
    // The copy the capture makes, so that what it adds to its copy shows.
    auto primitiveCopy = [&] {
        slot = (slot + 1) % 8;
        trv7ipp::Copy(store.data() + slot * size_t{chunk}, sample.data(), chunk);
    };
    const Comparison bare = Compare(calls, 31, capture, copy);
    const Comparison ringSized = Compare(calls, 31, capture, ringCopy);
    const Comparison own = Compare(calls, 31, capture, primitiveCopy);
    g_sink = g_sink + static_cast<uint64_t>(history.HistoryEnd()) + store[0] + ring[0];

    char what[96];
    std::snprintf(what, sizeof what, "capture, %s (%u B):", workload.name, chunk);
    PrintComparison(what, "ns", "one chunk copy", 1, bare, 1.1);
    std::snprintf(what, sizeof what, "  the same, to copies over the ring's %u places:", CMeterHistory::kPlaces);
    PrintComparison(what, "ns", "one chunk copy", 1, ringSized, 0);
    std::snprintf(what, sizeof what, "  the same outside, to the byte primitives' copy:");
    PrintComparison(what, "ns", "its copy", 1, own, 0);
}

// The sample containers of the limit, each with the sums it keeps.
enum class LimitFormat { U8, I16, I24, I32, F32, F64 };
struct LimitU8 { static constexpr size_t kBytes = 1; using Abs = int64_t; using Square = int64_t; };
struct LimitI16 { static constexpr size_t kBytes = 2; using Abs = int64_t; using Square = int64_t; };
struct LimitI24 { static constexpr size_t kBytes = 3; using Abs = int64_t; using Square = double; };
struct LimitI32 { static constexpr size_t kBytes = 4; using Abs = int64_t; using Square = double; };
struct LimitF32 { static constexpr size_t kBytes = 4; using Abs = double; using Square = double; };
struct LimitF64 { static constexpr size_t kBytes = 8; using Abs = double; using Square = double; };

// One pair of sums for each position of a period of whole frames.
template <class Sample>
struct LimitSums
{
    std::vector<typename Sample::Abs> abs;
    std::vector<typename Sample::Square> square;
};

} // namespace

namespace limit_sse2 {
TRV7_TARGET_SSE2_BEGIN
#include "LimitKernel.inc"
TRV7_TARGET_END
} // namespace limit_sse2

namespace limit_avx2 {
TRV7_TARGET_AVX2_BEGIN
#include "LimitKernel.inc"
TRV7_TARGET_END
} // namespace limit_avx2

namespace {

// The queries' history: eight chunks of whole frames of about 1 MiB, one
// time unit per byte, each its own part of the signal; the window covers
// six of them.
struct QuerySignal
{
    std::vector<uint8_t> bytes;  // eight chunks
    uint32_t chunk = 0;
};

struct QueryFormat
{
    const char *name;
    SampleEncoding encoding;
    uint16_t containerBytes;
    uint16_t validBits;
    LimitFormat limit;
};

enum class Signal { Steady, Ramp, Sweep, Noise, Clipped };

const char *SignalName(Signal signal)
{
    switch (signal) {
    case Signal::Steady: return "steady";
    case Signal::Ramp: return "ramp";
    case Signal::Sweep: return "sweep";
    case Signal::Noise: return "noise";
    case Signal::Clipped: return "clipped";
    }
    return "?";
}

// Full scale 1.0: a steady tone at half scale, a ramp that makes every
// sample a new peak, a sweep from 20 Hz to 20 kHz, uniform noise, and a tone
// driven 1.5 times beyond full scale (integers clamp at their extremes).
double SignalValue(Signal signal, size_t frame, size_t frames, unsigned channel, uint32_t &noise)
{
    const double pi = 3.14159265358979323846;
    const double t = static_cast<double>(frame) / 48000.0;
    switch (signal) {
    case Signal::Steady: return 0.5 * std::sin(2 * pi * 997.0 * t + channel);
    case Signal::Ramp: return 0.99 * static_cast<double>(frame + 1) / static_cast<double>(frames);
    case Signal::Sweep: {
        const double seconds = static_cast<double>(frames) / 48000.0;
        const double k = std::log(1000.0) / seconds;
        return 0.7 * std::sin(2 * pi * 20.0 * (std::exp(k * t) - 1) / k + channel);
    }
    case Signal::Noise:
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise) / 2147483648.0 - 1.0;
    case Signal::Clipped: return 1.5 * std::sin(2 * pi * 997.0 * t + channel);
    }
    return 0;
}

void PutSample(const QueryFormat &format, double value, uint8_t *out)
{
    if (format.encoding == SampleEncoding::Float) {
        if (format.containerBytes == 4) {
            const float f = static_cast<float>(value);
            std::memcpy(out, &f, sizeof f);
        } else {
            std::memcpy(out, &value, sizeof value);
        }
        return;
    }
    const double scale = std::ldexp(1.0, format.validBits - 1);
    const double code = std::min(std::max(std::round(value * scale), -scale), scale - 1);
    int64_t container = static_cast<int64_t>(code) * (int64_t{1} << (8 * format.containerBytes - format.validBits));
    if (format.containerBytes == 1)
        container += 128;
    for (unsigned b = 0; b < format.containerBytes; ++b)
        out[b] = static_cast<uint8_t>(static_cast<uint64_t>(container) >> (8 * b));
}

QuerySignal MakeSignal(const QueryFormat &format, uint16_t channels, Signal signal)
{
    const uint32_t blockAlign = uint32_t{channels} * format.containerBytes;
    QuerySignal out;
    out.chunk = ((1u << 20) / blockAlign) * blockAlign;
    out.bytes.resize(8 * size_t{out.chunk});
    const size_t frames = out.bytes.size() / blockAlign;
    uint32_t noise = 12345;
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            PutSample(format, SignalValue(signal, f, frames, c, noise),
                      out.bytes.data() + f * blockAlign + c * format.containerBytes);
    return out;
}

// Per channel, the sums of |x| and x^2 of `frames` frames with the best
// instruction set the processor offers, as a query's least work.
template <class Sample>
uint64_t RunLimit(LimitFormat format, const uint8_t *bytes, size_t frames, unsigned channels)
{
    const size_t period = std::lcm(size_t{channels}, size_t{16});
    LimitSums<Sample> sums{std::vector<typename Sample::Abs>(period), std::vector<typename Sample::Square>(period)};
    if (trv7ipp::ProcessorFeatures().avx2)
        limit_avx2::LimitAll(format, bytes, frames * channels, &sums);
    else
        limit_sse2::LimitAll(format, bytes, frames * channels, &sums);
    // The channels' own sums, as a query would report them.
    std::vector<double> channelAbs(channels), channelSquare(channels);
    for (size_t j = 0; j < period; ++j) {
        channelAbs[j % channels] += static_cast<double>(sums.abs[j]);
        channelSquare[j % channels] += static_cast<double>(sums.square[j]);
    }
    return static_cast<uint64_t>(channelAbs[0] + channelSquare[channels - 1]);
}

uint64_t RunLimit(LimitFormat format, const uint8_t *bytes, size_t frames, unsigned channels)
{
    switch (format) {
    case LimitFormat::U8: return RunLimit<LimitU8>(format, bytes, frames, channels);
    case LimitFormat::I16: return RunLimit<LimitI16>(format, bytes, frames, channels);
    case LimitFormat::I24: return RunLimit<LimitI24>(format, bytes, frames, channels);
    case LimitFormat::I32: return RunLimit<LimitI32>(format, bytes, frames, channels);
    case LimitFormat::F32: return RunLimit<LimitF32>(format, bytes, frames, channels);
    case LimitFormat::F64: return RunLimit<LimitF64>(format, bytes, frames, channels);
    }
    return 0;
}

// The statistics' query as the meter core makes it: read one generation,
// map the window onto frames, accumulate, finish.
void QueryStatistics(const CMeterHistory &history, const CSampleLayout &layout, int64_t tStart,
                     int64_t tDuration, TRV7ChannelFigures *figures)
{
    history.Read([&](const CHistorySnapshot &snapshot, CHistoryBounce &bounce) {
        const TRV7HistoryGeometry geometry{snapshot.HistoryEnd(), snapshot.HistorySpan(),
                                           snapshot.HistoryBytes()};
        const CFrameWindow window = CFrameWindow::Map(geometry, layout.BlockAlign(), tStart, tDuration);
        CLevelStatistics statistics(layout, figures);
        snapshot.ForEachRun(static_cast<size_t>(window.FirstFrame()) * layout.BlockAlign(),
                            static_cast<size_t>(window.Frames()), layout.BlockAlign(), bounce,
                            [&](const uint8_t *run, size_t frames) { statistics.Add(run, frames); });
        statistics.Finish();
    });
}

struct Ratio
{
    double median, min, max;
};

Ratio RatioOf(const std::vector<double> &ratios)
{
    return {Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end())};
}

// The limit, GetLevels and all four statistics over the same window of the
// same bytes, in interleaved rounds whose order turns; each round's ratios
// count, and their median, minimum and maximum are shown.
void BenchQueries(const QueryFormat &queryFormat, uint16_t channels, Signal signal)
{
    const CSampleLayout layout =
        CSampleLayout::Make(queryFormat.encoding, channels, queryFormat.containerBytes, queryFormat.validBits);
    const QuerySignal signalBytes = MakeSignal(queryFormat, channels, signal);
    TRV7WaveFormat format{};
    format.wFormatTag = queryFormat.encoding == SampleEncoding::Float ? 3 : 1;
    format.nChannels = channels;
    format.nBlockAlign = layout.BlockAlign();
    format.wBitsPerSample = static_cast<uint16_t>(8 * queryFormat.containerBytes);
    format.nSamplesPerSec = 48000;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    CMeterHistory history;
    history.ChangeLayout(layout);
    const uint32_t chunk = signalBytes.chunk;
    for (int64_t i = 1; i <= 8; ++i)
        history.CaptureSample((i - 1) * chunk, i * chunk, chunk, signalBytes.bytes.data() + (i - 1) * chunk);
    // Six chunks from the second frame on: the window's bytes begin one
    // frame into the history's oldest chunk.
    const int64_t tStart = format.nBlockAlign;
    const int64_t windowBytes = 6 * int64_t{chunk};
    const size_t frames = static_cast<size_t>(windowBytes / format.nBlockAlign);
    const uint8_t *windowFirst = signalBytes.bytes.data() + format.nBlockAlign;

    std::vector<int32_t> levels(channels);
    std::vector<TRV7ChannelFigures> figures(channels);
    int64_t end = 0;
    TRV7WaveFormat out;
    auto time = [](auto &&work) {
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count();
    };
    auto levelQuery = [&] {
        history.ComputeLevels(format, tStart, windowBytes, &end, &out, levels.data());
    };
    auto statisticsQuery = [&] { QueryStatistics(history, layout, tStart, windowBytes, figures.data()); };
    auto limitQuery = [&] { g_sink = g_sink + RunLimit(queryFormat.limit, windowFirst, frames, channels); };
    std::vector<double> limitTimes, levelTimes, statisticsTimes, levelRatios, statisticsRatios, betweenRatios;
    for (int round = 0; round < 11; ++round) {
        double t[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            t[which] = which == 0 ? time(limitQuery) : which == 1 ? time(levelQuery) : time(statisticsQuery);
        }
        limitTimes.push_back(t[0] / static_cast<double>(frames));
        levelTimes.push_back(t[1] / static_cast<double>(frames));
        statisticsTimes.push_back(t[2] / static_cast<double>(frames));
        levelRatios.push_back(t[1] / t[0]);
        statisticsRatios.push_back(t[2] / t[0]);
        betweenRatios.push_back(t[2] / t[1]);
    }
    g_sink = g_sink + static_cast<uint64_t>(levels[0]) + figures[0].clipped;
    const Ratio l = RatioOf(levelRatios), s = RatioOf(statisticsRatios), b = RatioOf(betweenRatios);
    std::printf("%-9s %2u ch %-7s limit %7.3f ns/frame | levels %7.3f x%5.2f (%5.2f-%5.2f) | "
                "statistics %7.3f x%5.2f (%5.2f-%5.2f) | stat/levels %5.2f (%5.2f-%5.2f)\n",
                queryFormat.name, unsigned{channels}, SignalName(signal), Median(limitTimes),
                Median(levelTimes), l.median, l.min, l.max, Median(statisticsTimes), s.median, s.min,
                s.max, b.median, b.min, b.max);
    std::fflush(stdout);
}

// The signal of one cell as a wave file, for a peer that measures the same
// bytes outside Wine (bench/GstLevelBench.cpp): PCM or IEEE float, as many
// channels, 48 kHz, the eight chunks of the history.
bool WriteWave(const char *path, const QueryFormat &format, uint16_t channels, const QuerySignal &signal)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        return false;
    const uint32_t blockAlign = uint32_t{channels} * format.containerBytes;
    const uint32_t dataBytes = static_cast<uint32_t>(signal.bytes.size());
    uint8_t head[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16};
    auto put = [&head](size_t at, uint32_t value, size_t bytes) {
        for (size_t b = 0; b < bytes; ++b)
            head[at + b] = static_cast<uint8_t>(value >> (8 * b));
    };
    put(4, 36 + dataBytes, 4);
    put(20, format.encoding == SampleEncoding::Float ? 3 : 1, 2);
    put(22, channels, 2);
    put(24, 48000, 4);
    put(28, 48000 * blockAlign, 4);
    put(32, blockAlign, 2);
    put(34, 8u * format.containerBytes, 2);
    std::memcpy(head + 36, "data", 4);
    put(40, dataBytes, 4);
    const bool written = std::fwrite(head, sizeof head, 1, file) == 1 &&
                         std::fwrite(signal.bytes.data(), dataBytes, 1, file) == 1;
    return std::fclose(file) == 0 && written;
}

// GetLevels on windows of 0, 1 and 16 frames, where the fixed cost of a
// query shows: the window's mapping, the kernel's set-up and the
// scaling of each channel's sum. Nanoseconds per call, the median of
// interleaved rounds of many calls each.
void BenchShortWindows(const QueryFormat &queryFormat, uint16_t channels)
{
    const CSampleLayout layout =
        CSampleLayout::Make(queryFormat.encoding, channels, queryFormat.containerBytes, queryFormat.validBits);
    const QuerySignal signalBytes = MakeSignal(queryFormat, channels, Signal::Noise);
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nBlockAlign = layout.BlockAlign();
    format.wBitsPerSample = static_cast<uint16_t>(8 * queryFormat.containerBytes);
    CMeterHistory history;
    history.ChangeLayout(layout);
    const uint32_t chunk = signalBytes.chunk;
    for (int64_t i = 1; i <= 8; ++i)
        history.CaptureSample((i - 1) * chunk, i * chunk, chunk, signalBytes.bytes.data() + (i - 1) * chunk);

    std::vector<int32_t> levels(channels);
    int64_t end = 0;
    TRV7WaveFormat out;
    const int64_t frameBytes = format.nBlockAlign;
    // Starts that move on over the first 512 frames, which stay in the
    // cache as a poller's latest audio does: the figure is the query's own
    // cost, not that of fetching its frames from memory.
    const int64_t starts = 512;
    int64_t step = 0;
    auto query = [&](int64_t frames) {
        return [&, frames] {
            step = (step + 7) % starts;
            history.ComputeLevels(format, frameBytes * (1 + step), frames * frameBytes, &end, &out, levels.data());
            g_sink = g_sink + static_cast<uint64_t>(levels[0]);
        };
    };
    const Comparison one = Compare(20000, 11, query(1), query(0));
    const Comparison sixteen = Compare(20000, 11, query(16), query(0));
    std::printf("%-9s %2u ch short   1 frame %7.1f ns, 16 frames %7.1f ns, 0 frames %7.1f ns per call\n",
                queryFormat.name, unsigned{channels}, one.subject, sixteen.subject, sixteen.baseline);
    std::fflush(stdout);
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

int main(int argc, char **argv)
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
    // The queries against their vectorised limit (targets: GetLevels and
    // statistics at most 1.5 times the limit, statistics at most 1.2 times
    // GetLevels), for every format and a spread of channel counts.
    std::printf("limit: %s, statistics kernels: %s\n", trv7ipp::ProcessorFeatures().avx2 ? "avx2" : "sse2",
                KernelIsaName(BestKernelIsa()));
    const QueryFormat formats[] = {
        {"8-bit", SampleEncoding::Integer, 1, 8, LimitFormat::U8},
        {"16-bit", SampleEncoding::Integer, 2, 16, LimitFormat::I16},
        {"24-bit", SampleEncoding::Integer, 3, 24, LimitFormat::I24},
        {"20-in-24", SampleEncoding::Integer, 3, 20, LimitFormat::I24},
        {"32-bit", SampleEncoding::Integer, 4, 32, LimitFormat::I32},
        {"24-in-32", SampleEncoding::Integer, 4, 24, LimitFormat::I32},
        {"float32", SampleEncoding::Float, 4, 32, LimitFormat::F32},
        {"float64", SampleEncoding::Float, 8, 64, LimitFormat::F64},
    };
    // The frames of 3, 5, 7 and 63 channels repeat every 48, 80, 112 and
    // 1,008 samples, not every vector of 16.
    const uint16_t channelCounts[] = {1, 2, 3, 5, 6, 7, 8, 63, 64};
    const Signal signals[] = {Signal::Steady, Signal::Ramp, Signal::Sweep, Signal::Noise, Signal::Clipped};
    // --wav writes the cells that GStreamer's level element reads as wave
    // files here, and measures nothing.
    if (argc == 2 && std::strcmp(argv[1], "--wav") == 0) {
        for (const QueryFormat &format : formats) {
            if (format.containerBytes == 1 || format.containerBytes == 3 || format.validBits != 8 * format.containerBytes)
                continue;
            for (const uint16_t channels : {uint16_t{2}, uint16_t{8}})
                for (const Signal signal : {Signal::Steady, Signal::Noise}) {
                    char path[64];
                    std::snprintf(path, sizeof path, "level-%s-%uch-%s.wav", format.name, unsigned{channels},
                                  SignalName(signal));
                    if (!WriteWave(path, format, channels, MakeSignal(format, channels, signal))) {
                        std::fprintf(stderr, "meter_bench: cannot write %s\n", path);
                        return EXIT_FAILURE;
                    }
                    std::printf("%s\n", path);
                }
        }
        return EXIT_SUCCESS;
    }
    // Arguments, if any, pick the rows whose name holds one of them
    // ("16-bit", "2 ch", "ramp").
    for (const QueryFormat &format : formats)
        for (uint16_t channels : channelCounts)
            for (Signal signal : signals) {
                char row[64];
                std::snprintf(row, sizeof row, "%s %u ch %s", format.name, unsigned{channels}, SignalName(signal));
                bool wanted = argc < 2;
                for (int a = 1; a < argc && !wanted; ++a)
                    wanted = std::strstr(row, argv[a]) != nullptr;
                if (wanted)
                    BenchQueries(format, channels, signal);
            }
    // The short windows, picked by "short" or by format and channels.
    for (const QueryFormat &format : formats)
        for (uint16_t channels : channelCounts) {
            if (format.encoding != SampleEncoding::Integer || format.validBits != 8 * format.containerBytes)
                continue;
            char row[64];
            std::snprintf(row, sizeof row, "%s %u ch short", format.name, unsigned{channels});
            bool wanted = argc < 2;
            for (int a = 1; a < argc && !wanted; ++a)
                wanted = std::strstr(row, argv[a]) != nullptr;
            if (wanted)
                BenchShortWindows(format, channels);
        }
    return EXIT_SUCCESS;
}
