/*
 * Drives a DirectShow filter graph for tests, from building it to tearing it down. Create must
 * succeed first, since the other steps use the graph, control and event interfaces it obtains.
 * AddWaveSource then puts a file reader and a parser in the graph, further filters are added and
 * connected, and RunToCompletion plays the result. Pin searches, connections and event waits are
 * passed on to the testgraph helpers.
 */
#include "TestGraph.h"

#include "GraphHelpers.h"

using Microsoft::WRL::ComPtr;

namespace {

// Wine's WAVE Parser; uuids.h does not name it.
const CLSID CLSID_WaveParserFilter = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};

} // namespace

HRESULT TestGraph::Create()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = graph.As(&control)) || FAILED(hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.ReleaseAndGetAddressOf()))) || FAILED(hr = graph.As(&seeking)))
        return hr;
    ComPtr<IMediaFilter> media;
    if (FAILED(hr = graph.As(&media)))
        return hr;
    return media->SetSyncSource(nullptr);
}

// A failure part way undoes nothing: filters created so far stay in reader and parser until
// RemoveWaveSource or Release.
HRESULT TestGraph::AddWaveSource(const std::wstring &path)
{
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader));
    if (FAILED(hr))
        return hr;
    ComPtr<IFileSourceFilter> file;
    if (FAILED(hr = reader.As(&file)))
        return hr;
    AM_MEDIA_TYPE stream{};
    stream.majortype = MEDIATYPE_Stream;
    stream.subtype = MEDIASUBTYPE_WAVE;
    if (FAILED(hr = file->Load(path.c_str(), &stream)))
        return hr;
    // Both filters must be in the graph before Connect, because a filter graph only connects pins
    // of filters it contains.
    if (FAILED(hr = graph->AddFilter(reader.Get(), L"Reader")))
        return hr;
    hr = CoCreateInstance(CLSID_WaveParserFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = graph->AddFilter(parser.Get(), L"Parser")))
        return hr;
    return Connect(reader.Get(), parser.Get());
}

HRESULT TestGraph::RemoveWaveSource()
{
    // The null checks let this succeed when no source was added. The pointers are reset only after
    // both removals succeed.
    HRESULT hr = S_OK;
    if (parser && FAILED(hr = graph->RemoveFilter(parser.Get())))
        return hr;
    if (reader && FAILED(hr = graph->RemoveFilter(reader.Get())))
        return hr;
    parser.Reset();
    reader.Reset();
    return S_OK;
}

HRESULT TestGraph::Add(IBaseFilter *filter, LPCWSTR name)
{
    return graph->AddFilter(filter, name);
}

ComPtr<IPin> TestGraph::FindPin(IBaseFilter *filter, PIN_DIRECTION dir)
{
    return testgraph::FindPin(filter, dir);
}

HRESULT TestGraph::Connect(IBaseFilter *from, IBaseFilter *to, const AM_MEDIA_TYPE *pmt)
{
    return testgraph::ConnectFirstPins(graph.Get(), from, to, pmt);
}

HRESULT TestGraph::WaitForCompletion(long timeoutMs, long *code)
{
    // The code is passed on by reference, so the pointer must not be null.
    return testgraph::WaitForEnd(events.Get(), static_cast<DWORD>(timeoutMs), *code);
}

void TestGraph::DiscardEvents()
{
    testgraph::DiscardEvents(events.Get());
}

HRESULT TestGraph::RunToCompletion(long timeoutMs, long *code)
{
    // Old events are dropped before Run, not after, so that a quick completion of the new run is
    // not thrown away with them.
    DiscardEvents();
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return hr;
    return WaitForCompletion(timeoutMs, code);
}

void TestGraph::Release()
{
    // The check covers a graph that was never created or is already released. Stopping comes
    // first, while the filters and the graph are still held.
    if (control)
        control->Stop();
    reader.Reset();
    parser.Reset();
    seeking.Reset();
    events.Reset();
    control.Reset();
    graph.Reset();
}
