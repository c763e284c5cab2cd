// The meter in a real Wine graph, on the tests' graph kit: Wine's File
// Source (Async) and WAVE Parser on a file, the meter, the Sample Grabber
// recording every sample that leaves the meter, and the Null Renderer.
#pragma once

#include "SampleRecorder.h"
#include "TestGraph.h"

#include <wrl/client.h>

#include <string>
#include <vector>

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
    IGraphBuilder *Graph() const { return m_Graph.graph.Get(); }
    // S_FALSE while the renderer still waits for its first sample.
    HRESULT Run(bool realTime);
    std::vector<SeenSample> Samples() const { return m_Recorder.Samples(); }
    const SampleRecorder &Recorder() const { return m_Recorder; }

private:
    TestGraph m_Graph;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Meter;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Grabber;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Renderer;
    Microsoft::WRL::ComPtr<IPin> m_ParserOut;
    Microsoft::WRL::ComPtr<IPin> m_MeterIn;
    SampleRecorder m_Recorder;
};
