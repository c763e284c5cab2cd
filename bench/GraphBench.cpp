// The meter's cost in a real graph: Wine's File Source (Async) and WAVE
// Parser feeding the Null Renderer without a clock, with the meter, with a
// build of the meter whose capture is disabled, and without the meter; then
// the stream's slow-down while host threads query the meter back to back.
// Run under Wine from the build's bin directory:
//   wine-run.sh bin/graph_bench.exe [ROUNDS [queries]]
// ("queries" runs only the query threads' part.)
#include <initguid.h>

#include "TestGraph.h"
#include "TRV7AudioLevelMeter.h"
#include "WaveFileWriter.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/ModuleFileName.h"

#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

// Wine's classes; the SDK headers do not name them.
DEFINE_GUID(CLSID_BenchWaveParser, 0xd51bd5a1, 0x7548, 0x11cf, 0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a);
DEFINE_GUID(CLSID_BenchNullRenderer, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37);

namespace {

using Clock = std::chrono::steady_clock;

struct Layout
{
    const char *name;
    WORD channels;
    DWORD rate;
    WORD bits;
    DWORD seconds;

    WORD BlockAlign() const { return static_cast<WORD>(channels * bits / 8); }
};

const Layout kLayouts[] = {
    {"44.1 kHz stereo 16-bit", 2, 44100, 16, 120},
    {"48 kHz 8-channel 32-bit", 8, 48000, 32, 30},
    {"8 kHz mono 8-bit", 1, 8000, 8, 600},
};

// Noise, so that no level sum is trivially zero.
std::vector<BYTE> WavFile(const Layout &layout)
{
    std::vector<BYTE> data(size_t{layout.rate} * layout.seconds * layout.BlockAlign());
    uint32_t x = 2463534242u;
    for (BYTE &b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<BYTE>(x >> 24);
    }
    return WaveFileBytes(TestFormat::Pcm(layout.channels, layout.bits, layout.rate), data);
}

std::wstring WriteTemp(const std::wstring &name, const std::vector<BYTE> &bytes)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + name;
    return WriteFileBytes(path, bytes) ? path : std::wstring();
}

// A module loaded by its path, and the filter made by its own class factory.
class Module
{
public:
    explicit Module(const std::wstring &path)
        : m_hModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
    {
    }
    ~Module()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    bool Loaded() const { return m_hModule != nullptr; }

    ComPtr<IBaseFilter> CreateMeter() const
    {
        using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
        const auto get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void *>(GetProcAddress(m_hModule, "DllGetClassObject")));
        ComPtr<IClassFactory> factory;
        ComPtr<IBaseFilter> filter;
        if (get && SUCCEEDED(get(CLSID_TRV7AudioLevelMeter, IID_IClassFactory,
                                 reinterpret_cast<void **>(factory.GetAddressOf()))))
            factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
        return filter;
    }

private:
    HMODULE m_hModule;
};

ComPtr<IBaseFilter> AddFilter(IGraphBuilder *graph, REFCLSID clsid, const wchar_t *name)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter))) ||
        FAILED(graph->AddFilter(filter.Get(), name)))
        return nullptr;
    return filter;
}

// Source -> parser -> [meter ->] null renderer, with no clock.
struct Graph
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;

    bool Build(const std::wstring &file, IBaseFilter *meter)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&graph))))
            return false;
        ComPtr<IBaseFilter> source;
        if (FAILED(graph->AddSourceFilter(file.c_str(), L"source", &source)))
            return false;
        ComPtr<IBaseFilter> parser = AddFilter(graph.Get(), CLSID_BenchWaveParser, L"parser");
        ComPtr<IBaseFilter> renderer = AddFilter(graph.Get(), CLSID_BenchNullRenderer, L"renderer");
        if (!parser || !renderer ||
            FAILED(TestGraph::ConnectFirstPins(graph.Get(), source.Get(), parser.Get())))
            return false;
        IBaseFilter *beforeRenderer = parser.Get();
        if (meter) {
            if (FAILED(graph->AddFilter(meter, L"meter")) ||
                FAILED(TestGraph::ConnectFirstPins(graph.Get(), parser.Get(), meter)))
                return false;
            beforeRenderer = meter;
        }
        ComPtr<IMediaFilter> clockless;
        return SUCCEEDED(TestGraph::ConnectFirstPins(graph.Get(), beforeRenderer, renderer.Get())) &&
               SUCCEEDED(graph.As(&clockless)) && SUCCEEDED(clockless->SetSyncSource(nullptr)) &&
               SUCCEEDED(graph.As(&control)) &&
               SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, &events));
    }

    // Seconds from Run to the end of stream; negative on failure.
    double RunToEnd()
    {
        TestGraph::DiscardEvents(events.Get());
        const auto start = Clock::now();
        long code = 0;
        if (FAILED(control->Run()) || FAILED(TestGraph::WaitForEnd(events.Get(), 600000, code)) ||
            code != EC_COMPLETE)
            return -1;
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        control->Stop();
        return elapsed.count();
    }
};

double TimeRun(const std::wstring &file, const Module *module)
{
    ComPtr<IBaseFilter> meter = module ? module->CreateMeter() : nullptr;
    if (module && !meter)
        return -1;
    Graph graph;
    return graph.Build(file, meter.Get()) ? graph.RunToEnd() : -1;
}

struct Spread
{
    double median, min, max;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void PrintRatio(const char *what, const std::vector<double> &ratios)
{
    const Spread s = SpreadOf(ratios);
    std::printf("  %-34s median %.3f  (min %.3f, max %.3f)\n", what, s.median, s.min, s.max);
}

// The history's end: an empty window just before the end seen last, else
// probes forward from it a tenth of a second apart, less than the history
// spans, so one lands inside it; 0 before anything was captured.
LONGLONG FindEnd(ITRV7AudioLevelMeter *meter, LONGLONG lastEnd, LONGLONG streamEnd, LONG *levels)
{
    WAVEFORMATEX format{};
    LONGLONG end = 0;
    if (lastEnd > 1 && SUCCEEDED(meter->GetLevels(lastEnd - 1, 0, &end, &format, levels)) && end != 0)
        return end;
    for (LONGLONG at = std::max<LONGLONG>(lastEnd, 1); at < streamEnd; at += 1000000)
        if (SUCCEEDED(meter->GetLevels(at, 0, &end, &format, levels)) && end != 0)
            return end;
    return 0;
}

// The history's end into lastEnd; false, after yielding, before anything
// was captured.
bool LatestEnd(ITRV7AudioLevelMeter *meter, LONGLONG streamEnd, LONG *levels, LONGLONG &lastEnd)
{
    const LONGLONG end = FindEnd(meter, lastEnd, streamEnd, levels);
    if (end == 0) {
        std::this_thread::yield();
        return false;
    }
    lastEnd = end;
    return true;
}

// Back-to-back GetLevels on the latest 50 ms, as a host's meter thread would
// if it never slept.
void QueryLoop(ITRV7AudioLevelMeter *meter, LONGLONG streamEnd, const std::atomic<bool> &stop,
               std::atomic<long> &queries)
{
    std::vector<LONG> levels(65535);
    WAVEFORMATEX format{};
    LONGLONG lastEnd = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        if (!LatestEnd(meter, streamEnd, levels.data(), lastEnd))
            continue;
        LONGLONG end = lastEnd;
        const LONGLONG start = std::max<LONGLONG>(1, end - 10000 - 500000);
        meter->GetLevels(start, end - 10000 - start, &end, &format, levels.data());
        queries.fetch_add(1, std::memory_order_relaxed);
    }
}

// Back-to-back GetStatistics over the whole history. The history's span is
// not reported: the poller takes the longest window, halving from 2^36
// units, that answers inside it; then every query asks for the window of
// that length ending at the history's end last seen.
void StatisticsLoop(ITRV7AudioLevelMeter *meter, LONGLONG streamEnd, const std::atomic<bool> &stop,
                    std::atomic<long> &queries)
{
    ComPtr<ITRV7AudioLevelStatistics> statistics;
    if (FAILED(meter->QueryInterface(IID_PPV_ARGS(&statistics))))
        return;
    std::vector<LONG> levels(65535);
    std::vector<TRV7ChannelStatistics> channels(64);
    WAVEFORMATEXTENSIBLE format{};
    ULONG cbFormat = 0;
    ULONGLONG frames = 0;
    LONGLONG lastEnd = 0, span = 0;
    const auto ask = [&](LONGLONG start, LONGLONG duration, LONGLONG &end) {
        return statistics->GetStatistics(start, duration, static_cast<ULONG>(channels.size()), channels.data(),
                                         &frames, &end, &format, &cbFormat) == S_OK;
    };
    while (!stop.load(std::memory_order_relaxed)) {
        if (!LatestEnd(meter, streamEnd, levels.data(), lastEnd))
            continue;
        LONGLONG end = lastEnd;
        if (span == 0) {
            for (LONGLONG s = LONGLONG{1} << 36; s >= 10000 && span == 0; s /= 2)
                if (ask(end - s, s, end))
                    span = s;
            continue;
        }
        // The end an answer gives aims the next query.
        while (!stop.load(std::memory_order_relaxed) && ask(lastEnd - span, span, end)) {
            lastEnd = end;
            queries.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// A thread as busy as a poller that never calls the meter: the control for
// what the pollers take from the stream by occupying processors alone.
void BusyLoop(ITRV7AudioLevelMeter *, LONGLONG, const std::atomic<bool> &stop, std::atomic<long> &turns)
{
    while (!stop.load(std::memory_order_relaxed)) {
        volatile unsigned sink = 0;
        for (unsigned i = 0; i < 1000; ++i)
            sink = sink + i;
        turns.fetch_add(1, std::memory_order_relaxed);
    }
}

// A thread that reads as many bytes as a whole-history poller, a buffer of
// the history's size (eight 40 ms chunks of the file below) of its own, and
// never calls the meter: the control for what the pollers take from the
// stream through the caches and the memory alone.
void ReadingLoop(ITRV7AudioLevelMeter *, LONGLONG, const std::atomic<bool> &stop, std::atomic<long> &turns)
{
    std::vector<uint32_t> bytes(8 * 61440 / sizeof(uint32_t), 1);
    uint64_t sum = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        for (const uint32_t word : bytes)
            sum += word;
        turns.fetch_add(1, std::memory_order_relaxed);
    }
    if (sum == 1)
        std::printf(" ");
}

enum class QueryKind { Levels, Statistics, Busy, Reading };

// Seconds for one run with that many query threads; queries counts theirs.
double TimeRunWithQueries(const std::wstring &file, LONGLONG streamEnd, const Module &module,
                          QueryKind kind, int threads, long &queries)
{
    ComPtr<IBaseFilter> filter = module.CreateMeter();
    ComPtr<ITRV7AudioLevelMeter> meter;
    Graph graph;
    if (!filter || FAILED(filter.As(&meter)) || !graph.Build(file, filter.Get()))
        return -1;
    std::atomic<bool> stop{false};
    std::atomic<long> count{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(kind == QueryKind::Levels       ? QueryLoop
                          : kind == QueryKind::Statistics ? StatisticsLoop
                          : kind == QueryKind::Busy       ? BusyLoop
                                                          : ReadingLoop,
                          meter.Get(), streamEnd, std::cref(stop), std::ref(count));
    const double seconds = graph.RunToEnd();
    stop = true;
    for (std::thread &t : pool)
        t.join();
    queries = count.load();
    return seconds;
}

// The stream's slow-down with query threads against none: 1 and 4 polling
// GetLevels on 50 ms, 1, 4 and 8 polling GetStatistics over the whole
// history; and, as the controls, 1, 4 and 8 threads as busy that never call
// the meter (on a machine with few idle processors they slow the stream by
// taking processors alone), and 8 that read as many bytes as the
// whole-history pollers without the meter. A longer file than above, so that each run
// lasts long enough to time; the runs of a round take turns at going first.
int QueryThreadsSection(const Module &meter, int rounds)
{
    const Layout layout{"48 kHz 8-channel 32-bit", 8, 48000, 32, 120};
    const std::wstring file = WriteTemp(L"graph_bench_queries.wav", WavFile(layout));
    if (file.empty()) {
        std::fprintf(stderr, "graph_bench: cannot write a temporary WAV file\n");
        return 1;
    }
    std::printf("%s, %lu s of audio, with back-to-back query threads (target 1.05)\n", layout.name,
                static_cast<unsigned long>(layout.seconds));
    struct Variant
    {
        QueryKind kind;
        int threads;
        const char *what;
    };
    const Variant variants[] = {
        {QueryKind::Levels, 0, "none"},
        {QueryKind::Levels, 1, "GetLevels 50 ms"},
        {QueryKind::Levels, 4, "GetLevels 50 ms"},
        {QueryKind::Statistics, 1, "GetStatistics whole history"},
        {QueryKind::Statistics, 4, "GetStatistics whole history"},
        {QueryKind::Statistics, 8, "GetStatistics whole history"},
        {QueryKind::Busy, 1, "busy, no queries"},
        {QueryKind::Busy, 4, "busy, no queries"},
        {QueryKind::Busy, 8, "busy, no queries"},
        {QueryKind::Reading, 8, "reading a history's bytes, no queries"},
    };
    constexpr int kVariants = sizeof variants / sizeof variants[0];
    // The busy control with as many threads as a query variant.
    const auto controlOf = [&variants](int v) {
        for (int c = 0; c < kVariants; ++c)
            if (variants[c].kind == QueryKind::Busy && variants[c].threads == variants[v].threads)
                return c;
        return 0;
    };
    std::vector<double> ratios[kVariants], againstBusy[kVariants], alone;
    long queries[kVariants] = {};
    for (int r = 0; r < rounds; ++r) {
        double t[kVariants];
        for (int i = 0; i < kVariants; ++i) {
            const int v = (i + r) % kVariants;
            long count = 0;
            t[v] = TimeRunWithQueries(file, LONGLONG{layout.seconds} * 10000000, meter, variants[v].kind,
                                      variants[v].threads, count);
            queries[v] += count;
            if (t[v] <= 0) {
                std::fprintf(stderr, "graph_bench: a graph did not run to its end\n");
                return 1;
            }
        }
        alone.push_back(t[0]);
        for (int v = 1; v < kVariants; ++v) {
            ratios[v].push_back(t[v] / t[0]);
            againstBusy[v].push_back(t[v] / t[controlOf(v)]);
        }
    }
    std::printf("  (stream alone: median %.3f s)\n", SpreadOf(alone).median);
    for (int v = 1; v < kVariants; ++v) {
        const std::string what = std::to_string(variants[v].threads) + " x " + variants[v].what + " / none (" +
                                 std::to_string(queries[v] / rounds) + " a run)";
        PrintRatio(what.c_str(), ratios[v]);
    }
    for (int v = 1; v < kVariants; ++v) {
        if (variants[v].kind == QueryKind::Busy || variants[v].kind == QueryKind::Reading)
            continue;
        const std::string what = std::to_string(variants[v].threads) + " x " + variants[v].what + " / as many busy";
        PrintRatio(what.c_str(), againstBusy[v]);
    }
    return 0;
}

std::wstring BesideThisProgram(const wchar_t *name)
{
    std::wstring path;
    if (FAILED(ReadModuleFileName(nullptr, path)))
        return name;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
    // "queries" as the second argument runs the query threads' part alone.
    const std::wstring queriesOnly = argc > 2 ? argv[2] : L"";
    const CComApartment com(COINIT_MULTITHREADED);
    if (FAILED(com.Result()))
        return 1;
    int status = 0;
    {
        const Module meter(BesideThisProgram(L"TRV7AudioLevelMeter.ax"));
        const Module withoutCapture(BesideThisProgram(L"TRV7AudioLevelMeterNoCapture.ax"));
        if (!meter.Loaded() || !withoutCapture.Loaded()) {
            std::fprintf(stderr, "graph_bench: TRV7AudioLevelMeter.ax and TRV7AudioLevelMeterNoCapture.ax must be beside it\n");
            return 1;
        }
        std::printf("graph_bench: %d interleaved rounds; ratios of whole-stream times, clockless\n", rounds);
        for (const Layout &layout : kLayouts) {
            if (queriesOnly == L"queries")
                break;
            const std::wstring file = WriteTemp(L"graph_bench_" + std::to_wstring(layout.channels) +
                                                    L"_" + std::to_wstring(layout.rate) + L".wav",
                                                WavFile(layout));
            if (file.empty()) {
                std::fprintf(stderr, "graph_bench: cannot write a temporary WAV file\n");
                status = 1;
                break;
            }
            std::vector<double> meterToBare, captureOffToBare, meterToCaptureOff, bare;
            for (int r = 0; r < rounds; ++r) {
                // The order turns each round, so that drift falls on every variant alike.
                double t[3];
                for (int i = 0; i < 3; ++i) {
                    const int v = (i + r) % 3;
                    t[v] = TimeRun(file, v == 0 ? &meter : v == 1 ? &withoutCapture : nullptr);
                }
                if (t[0] <= 0 || t[1] <= 0 || t[2] <= 0) {
                    std::fprintf(stderr, "graph_bench: a graph did not run to its end\n");
                    status = 1;
                    break;
                }
                meterToBare.push_back(t[0] / t[2]);
                captureOffToBare.push_back(t[1] / t[2]);
                meterToCaptureOff.push_back(t[0] / t[1]);
                bare.push_back(t[2]);
            }
            if (status)
                break;
            std::printf("%s, %lu s of audio (graph without the meter: median %.3f s)\n", layout.name,
                        static_cast<unsigned long>(layout.seconds), SpreadOf(bare).median);
            PrintRatio("meter / no meter", meterToBare);
            PrintRatio("meter without capture / no meter", captureOffToBare);
            PrintRatio("meter / meter without capture", meterToCaptureOff);
        }
        if (!status)
            status = QueryThreadsSection(meter, rounds);
    }
    return status;
}
