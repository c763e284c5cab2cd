#include <initguid.h>

#include "MeterGraph.h"

#include "QueryInterfaceOf.h"

#include "platform/win32/ReturnIfFailed.h"

#include <stdexcept>

// Wine's quartz and qedit classes; the SDK headers do not name them.
DEFINE_GUID(CLSID_TestWaveParser, 0xd51bd5a1, 0x7548, 0x11cf, 0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a);
DEFINE_GUID(CLSID_TestNullRenderer, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37);
DEFINE_GUID(CLSID_TestSampleGrabber, 0xc1f400a0, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37);

using Microsoft::WRL::ComPtr;

STDMETHODIMP SampleRecorder::QueryInterface(REFIID riid, void **ppv)
{
    return comtest::QueryInterfaceOf<ISampleGrabberCB>(this, riid, ppv);
}

STDMETHODIMP_(ULONG) SampleRecorder::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// Lives inside its graph object; the count only shows that the grabber
// let go of it.
STDMETHODIMP_(ULONG) SampleRecorder::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP SampleRecorder::SampleCB(double, IMediaSample *sample)
{
    SeenSample seen{};
    if (FAILED(sample->GetTime(&seen.start, &seen.stop)))
        seen.start = seen.stop = -1;
    BYTE *data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data)) && data)
        seen.bytes.assign(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Samples.push_back(std::move(seen));
    return S_OK;
}

std::vector<SeenSample> SampleRecorder::Samples() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Samples;
}

size_t SampleRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Samples.size();
}

bool SampleRecorder::Times(SeenSample &first, REFERENCE_TIME &lastStop) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Samples.empty())
        return false;
    first.start = m_Samples.front().start;
    first.stop = m_Samples.front().stop;
    first.bytes.assign(m_Samples.front().bytes.size(), 0);
    lastStop = m_Samples.back().stop;
    return true;
}

namespace {

ComPtr<IBaseFilter> AddWineFilter(IGraphBuilder *graph, REFCLSID clsid, LPCWSTR name)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter))) ||
        FAILED(graph->AddFilter(filter.Get(), name)))
        throw std::runtime_error("cannot add a Wine filter to the graph");
    return filter;
}

// Generous: a loaded machine may run many Wine graphs at once.
constexpr DWORD kRunTimeoutMs = 120000;

} // namespace

MeterGraph::MeterGraph(IBaseFilter *meter) : m_Meter(meter)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_Graph))))
        throw std::runtime_error("no filter graph");
    m_Parser = AddWineFilter(m_Graph.Get(), CLSID_TestWaveParser, L"WAVE Parser");
    m_Grabber = AddWineFilter(m_Graph.Get(), CLSID_TestSampleGrabber, L"Sample Grabber");
    m_Renderer = AddWineFilter(m_Graph.Get(), CLSID_TestNullRenderer, L"Null Renderer");
    ComPtr<ISampleGrabber> grabber;
    if (FAILED(m_Grabber.As(&grabber)) || FAILED(grabber->SetCallback(&m_Recorder, 0)))
        throw std::runtime_error("no sample grabber callback");
    if (FAILED(m_Graph->AddFilter(m_Meter.Get(), L"Meter")))
        throw std::runtime_error("the meter does not join the graph");
    m_MeterIn = FindPin(m_Meter.Get(), PINDIR_INPUT);
}

MeterGraph::~MeterGraph()
{
    Stop();
    ComPtr<ISampleGrabber> grabber;
    if (SUCCEEDED(m_Grabber.As(&grabber)))
        grabber->SetCallback(nullptr, 0);
    // Wine's parser destroys its output pins when its input is disconnected,
    // whatever their references; pins go first.
    m_ParserOut.Reset();
    m_MeterIn.Reset();
    // Taking every filter out breaks the graph's references to them, so the
    // meter's own count returns to what the test holds.
    for (IBaseFilter *filter : {m_Meter.Get(), m_Source.Get(), m_Parser.Get(), m_Grabber.Get(), m_Renderer.Get()}) {
        if (filter)
            m_Graph->RemoveFilter(filter);
    }
}

HRESULT MeterGraph::LoadFile(const std::wstring &path)
{
    HRESULT hr = m_Graph->AddSourceFilter(path.c_str(), L"Source", &m_Source);
    if (FAILED(hr))
        return hr;
    hr = testgraph::ConnectFirstPins(m_Graph.Get(), m_Source.Get(), m_Parser.Get());
    if (FAILED(hr))
        return hr;
    m_ParserOut = FindPin(m_Parser.Get(), PINDIR_OUTPUT);
    return m_ParserOut ? S_OK : E_FAIL;
}

HRESULT MeterGraph::ConnectParserToMeter()
{
    return m_Graph->ConnectDirect(m_ParserOut.Get(), m_MeterIn.Get(), nullptr);
}

HRESULT MeterGraph::ConnectMeter()
{
    const HRESULT hr = ConnectParserToMeter();
    return FAILED(hr) ? hr : ConnectMeterOutput();
}

HRESULT MeterGraph::ConnectMeterOutput()
{
    const HRESULT hr = testgraph::ConnectFirstPins(m_Graph.Get(), m_Meter.Get(), m_Grabber.Get());
    return FAILED(hr) ? hr : testgraph::ConnectFirstPins(m_Graph.Get(), m_Grabber.Get(), m_Renderer.Get());
}

HRESULT MeterGraph::DisconnectMeterOutput()
{
    for (IBaseFilter *filter : {m_Meter.Get(), m_Grabber.Get()}) {
        const ComPtr<IPin> out = FindPin(filter, PINDIR_OUTPUT);
        ComPtr<IPin> peer;
        if (!out || FAILED(out->ConnectedTo(&peer)))
            continue;
        RETURN_IF_FAILED(m_Graph->Disconnect(out.Get()));
        RETURN_IF_FAILED(m_Graph->Disconnect(peer.Get()));
    }
    return S_OK;
}

HRESULT MeterGraph::Run(bool realTime)
{
    if (!realTime) {
        ComPtr<IMediaFilter> filter;
        HRESULT hr = m_Graph.As(&filter);
        if (FAILED(hr) || FAILED(hr = filter->SetSyncSource(nullptr)))
            return hr;
    }
    ComPtr<IMediaControl> control;
    const HRESULT hr = m_Graph.As(&control);
    return FAILED(hr) ? hr : control->Run();
}

HRESULT MeterGraph::RunToEnd(bool realTime)
{
    ComPtr<IMediaEvent> events;
    HRESULT hr = m_Graph->QueryInterface(IID_IMediaEvent, &events);
    if (FAILED(hr))
        return hr;
    testgraph::DiscardEvents(events.Get());
    hr = Run(realTime);
    if (FAILED(hr))
        return hr;
    long code = 0;
    hr = testgraph::WaitForEnd(events.Get(), kRunTimeoutMs, code);
    if (FAILED(hr))
        return hr;
    return code == EC_COMPLETE ? S_OK : E_FAIL;
}

HRESULT MeterGraph::Stop()
{
    ComPtr<IMediaControl> control;
    HRESULT hr = m_Graph.As(&control);
    return SUCCEEDED(hr) ? control->Stop() : hr;
}
