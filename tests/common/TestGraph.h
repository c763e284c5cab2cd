// Wine's filter graph manager for the tests: it creates the graph (without
// a clock, so that it runs at full speed), adds filters, reads a file
// through Wine's File Source (Async) and WAVE Parser, connects first pins
// directly, runs to the end of stream with a bounded wait, stops and takes
// apart what it added, so that each filter's count returns to what the
// test holds.
#pragma once

// The standard headers before dshow.h, whose strsafe.h takes the names of
// the C string functions they use.
#include <string>
#include <vector>

// dshow.h rather than uuids.h itself: uuids.h has no include guard, and a
// second inclusion after initguid.h defines every GUID again.
#include <dshow.h>
#include <wrl/client.h>

class TestGraph
{
public:
    // Wine's quartz and qedit classes; uuids.h does not name them.
    static constexpr CLSID kWaveParser = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
    static constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
    static constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

    TestGraph() = default;
    ~TestGraph() { Release(); }
    TestGraph(const TestGraph &) = delete;
    TestGraph &operator=(const TestGraph &) = delete;

    // Creates the graph and switches its clock off.
    HRESULT Create();
    // The graph's default clock (real time), or none (as fast as it can).
    HRESULT UseClock(bool realTime);
    // Adds the filter; Release takes it out again.
    HRESULT Add(IBaseFilter *filter, LPCWSTR name);
    // Creates a filter of the class and adds it.
    HRESULT AddNew(REFCLSID clsid, LPCWSTR name, Microsoft::WRL::ComPtr<IBaseFilter> &filter);
    // Adds a reader for the file and a WAVE parser, and connects them.
    HRESULT AddWaveSource(const std::wstring &path);
    // Removes the reader and the parser.
    HRESULT RemoveWaveSource();
    // The first output pin of from to the first input pin of to, directly.
    HRESULT Connect(IBaseFilter *from, IBaseFilter *to, const AM_MEDIA_TYPE *pmt = nullptr);
    // Runs and waits, at most timeoutMs, for the end of the stream; the
    // event code lands in *code.
    HRESULT RunToCompletion(long timeoutMs, long *code);
    HRESULT WaitForCompletion(long timeoutMs, long *code);
    void DiscardEvents();
    HRESULT Stop();
    // Takes the filter out and lets go of it.
    HRESULT Remove(Microsoft::WRL::ComPtr<IBaseFilter> &filter);
    // Takes every filter added through this graph out again, the last added
    // first; the first failure, or S_OK.
    HRESULT RemoveAll();
    // Stops the graph, takes its filters out and lets go of everything it
    // holds: the graph's references left, 0 when nothing else holds it.
    ULONG Release();

    // The filter's first pin of that direction, or null.
    static Microsoft::WRL::ComPtr<IPin> FindPin(IBaseFilter *filter, PIN_DIRECTION direction);
    static HRESULT ConnectFirstPins(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to,
                                    const AM_MEDIA_TYPE *pmt = nullptr);
    // Empties the event queue, so a wait sees only what the next run sends.
    static void DiscardEvents(IMediaEvent *events);
    // Waits, at most timeoutMs, for EC_COMPLETE, EC_ERRORABORT or
    // EC_USERABORT and puts it in code; E_ABORT when the time runs out.
    static HRESULT WaitForEnd(IMediaEvent *events, DWORD timeoutMs, long &code);

    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEvent> events;
    Microsoft::WRL::ComPtr<IMediaSeeking> seeking;
    Microsoft::WRL::ComPtr<IBaseFilter> reader;
    Microsoft::WRL::ComPtr<IBaseFilter> parser;

private:
    std::vector<Microsoft::WRL::ComPtr<IBaseFilter>> m_Added;
};
