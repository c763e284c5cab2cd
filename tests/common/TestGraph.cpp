#include "TestGraph.h"

#include "platform/win32/ReturnIfFailed.h"

#include <algorithm>

using Microsoft::WRL::ComPtr;

HRESULT TestGraph::Create()
{
    RETURN_IF_FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    RETURN_IF_FAILED(graph.As(&control));
    RETURN_IF_FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.ReleaseAndGetAddressOf())));
    RETURN_IF_FAILED(graph.As(&seeking));
    return UseClock(false);
}

HRESULT TestGraph::UseClock(bool realTime)
{
    if (realTime)
        return graph->SetDefaultSyncSource();
    ComPtr<IMediaFilter> media;
    RETURN_IF_FAILED(graph.As(&media));
    return media->SetSyncSource(nullptr);
}

HRESULT TestGraph::Add(IBaseFilter *filter, LPCWSTR name)
{
    RETURN_IF_FAILED(graph->AddFilter(filter, name));
    m_Added.emplace_back(filter);
    return S_OK;
}

HRESULT TestGraph::AddNew(REFCLSID clsid, LPCWSTR name, ComPtr<IBaseFilter> &filter)
{
    RETURN_IF_FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return Add(filter.Get(), name);
}

HRESULT TestGraph::AddWaveSource(const std::wstring &path)
{
    RETURN_IF_FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&reader)));
    ComPtr<IFileSourceFilter> file;
    RETURN_IF_FAILED(reader.As(&file));
    AM_MEDIA_TYPE stream{};
    stream.majortype = MEDIATYPE_Stream;
    stream.subtype = MEDIASUBTYPE_WAVE;
    RETURN_IF_FAILED(file->Load(path.c_str(), &stream));
    RETURN_IF_FAILED(Add(reader.Get(), L"Reader"));
    RETURN_IF_FAILED(AddNew(kWaveParser, L"Parser", parser));
    return Connect(reader.Get(), parser.Get());
}

HRESULT TestGraph::RemoveWaveSource()
{
    RETURN_IF_FAILED(Remove(parser));
    return Remove(reader);
}

HRESULT TestGraph::Remove(ComPtr<IBaseFilter> &filter)
{
    if (!filter)
        return S_OK;
    RETURN_IF_FAILED(graph->RemoveFilter(filter.Get()));
    m_Added.erase(std::remove(m_Added.begin(), m_Added.end(), filter), m_Added.end());
    filter.Reset();
    return S_OK;
}

HRESULT TestGraph::Connect(IBaseFilter *from, IBaseFilter *to, const AM_MEDIA_TYPE *pmt)
{
    return ConnectFirstPins(graph.Get(), from, to, pmt);
}

HRESULT TestGraph::WaitForCompletion(long timeoutMs, long *code)
{
    return WaitForEnd(events.Get(), static_cast<DWORD>(timeoutMs), *code);
}

void TestGraph::DiscardEvents()
{
    DiscardEvents(events.Get());
}

HRESULT TestGraph::RunToCompletion(long timeoutMs, long *code)
{
    DiscardEvents();
    RETURN_IF_FAILED(control->Run());
    return WaitForCompletion(timeoutMs, code);
}

HRESULT TestGraph::Stop()
{
    return control ? control->Stop() : S_OK;
}

HRESULT TestGraph::RemoveAll()
{
    HRESULT first = S_OK;
    while (!m_Added.empty()) {
        const HRESULT hr = graph->RemoveFilter(m_Added.back().Get());
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
        m_Added.pop_back();
    }
    return first;
}

ULONG TestGraph::Release()
{
    if (!graph)
        return 0;
    Stop();
    RemoveAll();
    reader.Reset();
    parser.Reset();
    seeking.Reset();
    events.Reset();
    control.Reset();
    return graph.Reset();
}

ComPtr<IPin> TestGraph::FindPin(IBaseFilter *filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION found;
        if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction)
            return pin;
        pin.Reset();
    }
    return nullptr;
}

HRESULT TestGraph::ConnectFirstPins(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to,
                                    const AM_MEDIA_TYPE *pmt)
{
    ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT);
    ComPtr<IPin> in = FindPin(to, PINDIR_INPUT);
    if (!out || !in)
        return E_FAIL;
    return graph->ConnectDirect(out.Get(), in.Get(), pmt);
}

void TestGraph::DiscardEvents(IMediaEvent *events)
{
    long event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&event, &p1, &p2, 0) == S_OK)
        events->FreeEventParams(event, p1, p2);
}

// Reads the queue itself: WaitForCompletion would also take an EC_COMPLETE
// left over from an earlier run, and Wine's GetEvent may answer E_ABORT
// before its timeout has passed.
HRESULT TestGraph::WaitForEnd(IMediaEvent *events, DWORD timeoutMs, long &code)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        long event = 0;
        LONG_PTR p1 = 0, p2 = 0;
        const HRESULT hr = events->GetEvent(&event, &p1, &p2, static_cast<long>(deadline - now));
        if (hr == E_ABORT) {
            Sleep(1);
            continue;
        }
        if (FAILED(hr))
            return hr;
        events->FreeEventParams(event, p1, p2);
        if (event == EC_COMPLETE || event == EC_ERRORABORT || event == EC_USERABORT) {
            code = event;
            return S_OK;
        }
    }
    return E_ABORT;
}
