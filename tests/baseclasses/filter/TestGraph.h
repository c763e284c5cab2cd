// Wine's filter graph manager with a File Source (Async) and a WAVE Parser
// reading a file, and helpers to add, connect and run further filters.
#pragma once

#include <windows.h>
#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

#include <string>

class TestGraph
{
public:
    // Creates the graph and switches its clock off, so it runs at full speed.
    HRESULT Create();
    // Adds a reader for the file and a WAVE parser, and connects them.
    HRESULT AddWaveSource(const std::wstring &path);
    // Removes the reader and the parser.
    HRESULT RemoveWaveSource();
    HRESULT Add(IBaseFilter *filter, LPCWSTR name);
    // The first output pin of from to the first input pin of to, directly.
    HRESULT Connect(IBaseFilter *from, IBaseFilter *to, const AM_MEDIA_TYPE *pmt = nullptr);
    // Runs and waits for EC_COMPLETE; the event code lands in *code.
    HRESULT RunToCompletion(long timeoutMs, long *code);
    HRESULT WaitForCompletion(long timeoutMs, long *code);
    void DiscardEvents();
    // Stops the graph and releases everything it holds.
    void Release();

    static Microsoft::WRL::ComPtr<IPin> FindPin(IBaseFilter *filter, PIN_DIRECTION dir);

    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEvent> events;
    Microsoft::WRL::ComPtr<IMediaSeeking> seeking;
    Microsoft::WRL::ComPtr<IBaseFilter> reader;
    Microsoft::WRL::ComPtr<IBaseFilter> parser;
};
