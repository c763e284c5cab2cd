// A real DirectShow graph around the meter: Wine's File Source (Async) and
// WAVE Parser on a file, the meter, the Sample Grabber recording every
// sample that leaves the meter, and the Null Renderer.
#pragma once

#include "GraphHelpers.h"

#include <dshow.h>
#include <qedit.h>

#include <wrl/client.h>

#include <mutex>
#include <string>
#include <vector>

// A sample as it left the meter.
struct SeenSample
{
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    std::vector<BYTE> bytes;
};

class SampleRecorder : public ISampleGrabberCB
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SampleCB(double, IMediaSample *sample) override;
    STDMETHODIMP BufferCB(double, BYTE *, long) override { return S_OK; }

    std::vector<SeenSample> Samples() const;
    size_t Count() const;
    // The first and the latest sample's times; false before any sample.
    bool Times(SeenSample &first, REFERENCE_TIME &lastStop) const;

private:
    mutable std::mutex m_Lock;
    std::vector<SeenSample> m_Samples;
    LONG m_cRef = 1;
};

class MeterGraph
{
public:
    // meter: the filter under test, not yet in a graph.
    explicit MeterGraph(IBaseFilter *meter);
    ~MeterGraph();
    MeterGraph(const MeterGraph &) = delete;
    MeterGraph &operator=(const MeterGraph &) = delete;

    // Adds the source and the parser for the file and connects them.
    HRESULT LoadFile(const std::wstring &path);
    // Parser -> meter -> grabber -> null renderer.
    HRESULT ConnectMeter();
    HRESULT ConnectParserToMeter();
    // Meter -> grabber -> null renderer only, for a meter input fed by the test.
    HRESULT ConnectMeterOutput();
    // Takes the meter's output chain apart again, for another connection.
    HRESULT DisconnectMeterOutput();
    // Runs to the end of stream; without the clock it runs as fast as it can.
    HRESULT RunToEnd(bool realTime);
    HRESULT Stop();

    IPin *MeterInput() const { return m_MeterIn.Get(); }
    IPin *ParserOutput() const { return m_ParserOut.Get(); }
    IGraphBuilder *Graph() const { return m_Graph.Get(); }
    // S_FALSE while the renderer still waits for its first sample.
    HRESULT Run(bool realTime);
    std::vector<SeenSample> Samples() const { return m_Recorder.Samples(); }
    const SampleRecorder &Recorder() const { return m_Recorder; }

private:
    Microsoft::WRL::ComPtr<IGraphBuilder> m_Graph;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Meter;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Source;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Parser;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Grabber;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Renderer;
    Microsoft::WRL::ComPtr<IPin> m_ParserOut;
    Microsoft::WRL::ComPtr<IPin> m_MeterIn;
    SampleRecorder m_Recorder;
};

using testgraph::FindPin;
