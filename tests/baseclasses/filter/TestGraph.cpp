#include "TestGraph.h"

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
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION theirs;
        if (SUCCEEDED(pin->QueryDirection(&theirs)) && theirs == dir)
            return pin;
        pin.Reset();
    }
    return nullptr;
}

HRESULT TestGraph::Connect(IBaseFilter *from, IBaseFilter *to, const AM_MEDIA_TYPE *pmt)
{
    ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT);
    ComPtr<IPin> in = FindPin(to, PINDIR_INPUT);
    if (!out || !in)
        return E_FAIL;
    return graph->ConnectDirect(out.Get(), in.Get(), pmt);
}

HRESULT TestGraph::WaitForCompletion(long timeoutMs, long *code)
{
    // Reads the queue itself: WaitForCompletion would also see an EC_COMPLETE
    // left over from an earlier run.
    DWORD deadline = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;;) {
        long left = static_cast<long>(deadline - GetTickCount());
        if (left <= 0)
            return E_ABORT;
        long event = 0;
        LONG_PTR p1 = 0, p2 = 0;
        HRESULT hr = events->GetEvent(&event, &p1, &p2, left);
        if (hr == E_ABORT) {
            // The queue's event can be set while it is empty; wait again.
            Sleep(1);
            continue;
        }
        if (FAILED(hr))
            return hr;
        events->FreeEventParams(event, p1, p2);
        if (event == EC_COMPLETE || event == EC_ERRORABORT || event == EC_USERABORT) {
            *code = event;
            return S_OK;
        }
    }
}

void TestGraph::DiscardEvents()
{
    long event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&event, &p1, &p2, 0) == S_OK)
        events->FreeEventParams(event, p1, p2);
}

HRESULT TestGraph::RunToCompletion(long timeoutMs, long *code)
{
    DiscardEvents();
    HRESULT hr = control->Run();
    if (FAILED(hr))
        return hr;
    return WaitForCompletion(timeoutMs, code);
}

void TestGraph::Release()
{
    if (control)
        control->Stop();
    reader.Reset();
    parser.Reset();
    seeking.Reset();
    events.Reset();
    control.Reset();
    graph.Reset();
}
