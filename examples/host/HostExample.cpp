// A host of the TRV7AudioLevelMeter filter, in the fewest lines that do the
// whole job: File Source (Async) -> WAVE Parser -> the meter -> Null
// Renderer, played in real time, with the levels and statistics of the
// latest 100 ms printed a few times a second.
//   host_example FILE.wav [MODULE.ax]
// With MODULE.ax the filter comes from that module, unregistered; without it,
// from the registered module.
#include <initguid.h>  // in one source file of a host: defines the identifiers
#include "TRV7AudioLevelMeter.h"
#include <dshow.h>
#include <wrl/client.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// The platform's filters by their class identifiers.
constexpr GUID kClsidWaveParser = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
constexpr GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

struct ComApartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComApartment() { if (SUCCEEDED(hr)) CoUninitialize(); }
};

struct LibraryUnloader {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryUnloader>;

// The module stays loaded until every object made from it is released, so
// its owner outlives them all (see wmain).
HRESULT CreateMeter(const wchar_t *modulePath, Library &module, ComPtr<IBaseFilter> &filter)
{
    if (!modulePath)
        return CoCreateInstance(CLSID_TRV7AudioLevelMeter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&filter));
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(modulePath, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return E_INVALIDARG;
    module.reset(LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void *>(GetProcAddress(module.get(), "DllGetClassObject")));
    if (!getClassObject)
        return E_NOINTERFACE;
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_TRV7AudioLevelMeter, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
    return hr;
}

ComPtr<IPin> PinOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    PIN_DIRECTION direction;
    if (SUCCEEDED(filter->EnumPins(&pins)))
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
                return pin;
    return nullptr;
}

HRESULT Connect(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to)
{
    const ComPtr<IPin> out = PinOf(from, PINDIR_OUTPUT);
    const ComPtr<IPin> in = PinOf(to, PINDIR_INPUT);
    return out && in ? graph->Connect(out.Get(), in.Get()) : E_UNEXPECTED;
}

// The history's end time: an empty window that begins inside the history
// answers it (one elsewhere answers 0). Tried just before the end seen
// last, then at the graph's position, then at the start of the stream.
LONGLONG CurrentEnd(ITRV7AudioLevelMeter *meter, IMediaSeeking *seeking, LONGLONG lastEnd)
{
    LONGLONG position = 0;
    if (FAILED(seeking->GetCurrentPosition(&position)))
        position = 0;
    std::vector<LONG> room(65535);  // the most channels a format can state
    WAVEFORMATEX format{};
    for (const LONGLONG at : {lastEnd - 1, position, LONGLONG(1)}) {
        LONGLONG end = 0;
        if (at > 0 && SUCCEEDED(meter->GetLevels(at, 0, &end, &format, room.data())) && end != 0)
            return end;
    }
    return 0;
}

double Dbfs(double fullScale) { return 20 * std::log10(fullScale); }

// Prints the levels and statistics of the 100 ms that end 1 ms before the
// history does; false while there is nothing to read.
bool PrintLatest(ITRV7AudioLevelMeter *meter, ITRV7AudioLevelStatistics *statistics,
                 IMediaSeeking *seeking, LONGLONG &lastEnd)
{
    const LONGLONG end = CurrentEnd(meter, seeking, lastEnd);
    const LONGLONG margin = 10000, length = 1000000;  // 1 ms, 100 ms in 100-ns units
    if (end - margin - length <= 0)
        return false;
    const LONGLONG start = end - margin - length;
    std::vector<LONG> levels(65535);
    WAVEFORMATEX format{};
    LONGLONG levelsEnd = 0;
    if (FAILED(meter->GetLevels(start, length, &levelsEnd, &format, levels.data())) || levelsEnd == 0)
        return false;  // *ptEnd == 0 is the no-data answer
    std::vector<TRV7ChannelStatistics> channels(format.nChannels);
    ULONGLONG frames = 0;
    LONGLONG statisticsEnd = 0;
    WAVEFORMATEXTENSIBLE statisticsFormat{};
    ULONG formatSize = 0;
    if (statistics->GetStatistics(start, length, format.nChannels, channels.data(), &frames,
                                  &statisticsEnd, &statisticsFormat, &formatSize) != S_OK)
        return false;
    lastEnd = levelsEnd;
    std::printf("%.3f s, %llu frames:", static_cast<double>(start + length) / 1e7,
                static_cast<unsigned long long>(frames));
    for (WORD c = 0; c < format.nChannels; ++c)
        std::printf(" | ch%u level %ld rms %.2f peak %.2f dBFS clipped %lu", c + 1u,
                    static_cast<long>(levels[c]), Dbfs(channels[c].rms), Dbfs(channels[c].peak),
                    static_cast<unsigned long>(channels[c].clipped));
    std::printf("\n");
    return true;
}

HRESULT Play(const wchar_t *file, const wchar_t *modulePath, Library &module, int &readings)
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, parser, meterFilter, renderer;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (SUCCEEDED(hr))
        hr = graph->AddSourceFilter(file, L"File Source", &source);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(kClsidWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser));
    if (SUCCEEDED(hr))
        hr = CreateMeter(modulePath, module, meterFilter);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer));
    for (const auto &[filter, name] : {std::pair{parser.Get(), L"WAVE Parser"},
                                       std::pair{meterFilter.Get(), L"TRV7AudioLevelMeter"},
                                       std::pair{renderer.Get(), L"Null Renderer"}})
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(filter, name);
    if (SUCCEEDED(hr))
        hr = Connect(graph.Get(), source.Get(), parser.Get());
    if (SUCCEEDED(hr))
        hr = Connect(graph.Get(), parser.Get(), meterFilter.Get());
    if (SUCCEEDED(hr))
        hr = Connect(graph.Get(), meterFilter.Get(), renderer.Get());

    ComPtr<ITRV7AudioLevelMeter> meter;
    ComPtr<ITRV7AudioLevelStatistics> statistics;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(hr))
        hr = meterFilter.As(&meter);
    if (SUCCEEDED(hr))
        hr = meterFilter.As(&statistics);
    if (SUCCEEDED(hr))
        hr = graph.As(&control);
    if (SUCCEEDED(hr))  // mingw-w64 gives IMediaEvent no __uuidof: named by its IID
        hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = graph.As(&seeking);
    if (SUCCEEDED(hr))
        hr = control->Run();
    if (FAILED(hr))
        return hr;

    // While the graph plays, a poll every 250 ms: well within the history's
    // span (8 samples, about 320 ms of Wine's WAVE Parser's), so that the
    // probe just before the last end stays inside it.
    LONGLONG lastEnd = 0;
    long code = 0;
    HRESULT wait;
    while ((wait = events->WaitForCompletion(250, &code)) == E_ABORT)
        readings += PrintLatest(meter.Get(), statistics.Get(), seeking.Get(), lastEnd) ? 1 : 0;
    control->Stop();
    return SUCCEEDED(wait) && code == EC_COMPLETE ? S_OK : FAILED(wait) ? wait : E_FAIL;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: host_example FILE.wav [MODULE.ax]\n");
        return 1;
    }
    Library module;  // outlives the apartment and every object made from it
    const ComApartment apartment;
    if (FAILED(apartment.hr))
        return 2;
    int readings = 0;
    const HRESULT hr = Play(argv[1], argc == 3 ? argv[2] : nullptr, module, readings);
    if (FAILED(hr)) {
        std::fprintf(stderr, "host_example: failed, 0x%08lx\n", static_cast<unsigned long>(hr));
        return 2;
    }
    std::printf("done: %d readings\n", readings);
    return readings > 0 ? 0 : 3;
}
