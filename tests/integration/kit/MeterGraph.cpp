#include "MeterGraph.h"

#include "platform/win32/ReturnIfFailed.h"

#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace {

// Generous: a loaded machine may run many Wine graphs at once.
constexpr long kRunTimeoutMs = 120000;

} // namespace

MeterGraph::MeterGraph(IBaseFilter *meter) : m_Meter(meter)
{
    if (FAILED(m_Graph.Create()))
        throw std::runtime_error("no filter graph");
    if (FAILED(m_Graph.AddNew(TestGraph::kSampleGrabber, L"Sample Grabber", m_Grabber)) ||
        FAILED(m_Graph.AddNew(TestGraph::kNullRenderer, L"Null Renderer", m_Renderer)))
        throw std::runtime_error("cannot add a Wine filter to the graph");
    ComPtr<ISampleGrabber> grabber;
    if (FAILED(m_Grabber.As(&grabber)) || FAILED(grabber->SetCallback(&m_Recorder, 0)))
        throw std::runtime_error("no sample grabber callback");
    if (FAILED(m_Graph.Add(m_Meter.Get(), L"Meter")))
        throw std::runtime_error("the meter does not join the graph");
    m_MeterIn = TestGraph::FindPin(m_Meter.Get(), PINDIR_INPUT);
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
    // meter's own count returns to what the test holds. The meter goes first:
    // a fed input's nominal upstream is the parser's pin, which the parser
    // destroys as soon as its own input is disconnected.
    m_Graph.Remove(m_Meter);
    m_Graph.Release();
}

HRESULT MeterGraph::LoadFile(const std::wstring &path)
{
    RETURN_IF_FAILED(m_Graph.AddWaveSource(path));
    m_ParserOut = TestGraph::FindPin(m_Graph.parser.Get(), PINDIR_OUTPUT);
    return m_ParserOut ? S_OK : E_FAIL;
}

HRESULT MeterGraph::ConnectParserToMeter()
{
    return m_Graph.graph->ConnectDirect(m_ParserOut.Get(), m_MeterIn.Get(), nullptr);
}

HRESULT MeterGraph::ConnectMeter()
{
    RETURN_IF_FAILED(ConnectParserToMeter());
    return ConnectMeterOutput();
}

HRESULT MeterGraph::ConnectMeterOutput()
{
    RETURN_IF_FAILED(m_Graph.Connect(m_Meter.Get(), m_Grabber.Get()));
    return m_Graph.Connect(m_Grabber.Get(), m_Renderer.Get());
}

HRESULT MeterGraph::DisconnectMeterOutput()
{
    for (IBaseFilter *filter : {m_Meter.Get(), m_Grabber.Get()}) {
        const ComPtr<IPin> out = TestGraph::FindPin(filter, PINDIR_OUTPUT);
        ComPtr<IPin> peer;
        if (!out || FAILED(out->ConnectedTo(&peer)))
            continue;
        RETURN_IF_FAILED(m_Graph.graph->Disconnect(out.Get()));
        RETURN_IF_FAILED(m_Graph.graph->Disconnect(peer.Get()));
    }
    return S_OK;
}

HRESULT MeterGraph::Run(bool realTime)
{
    RETURN_IF_FAILED(m_Graph.UseClock(realTime));
    return m_Graph.control->Run();
}

HRESULT MeterGraph::RunToEnd(bool realTime)
{
    RETURN_IF_FAILED(m_Graph.UseClock(realTime));
    long code = 0;
    RETURN_IF_FAILED(m_Graph.RunToCompletion(kRunTimeoutMs, &code));
    return code == EC_COMPLETE ? S_OK : E_FAIL;
}

HRESULT MeterGraph::Stop()
{
    return m_Graph.Stop();
}
