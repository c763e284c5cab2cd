#pragma once

#include "meterhost/HostExitCode.h"

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>

// The playback graph: File Source (Async) -> WAVE Parser -> the meter ->
// meterhost's tap -> an audio renderer, or the Null Renderer when no audio
// output works.
class CAudioGraph
{
public:
    enum class State { Running, Complete, Failed };

    CAudioGraph() = default;
    ~CAudioGraph();
    CAudioGraph(const CAudioGraph &) = delete;
    CAudioGraph &operator=(const CAudioGraph &) = delete;

    // file must be an absolute path; messages call it `name`. With
    // nullRenderer no audio renderer is tried.
    HostFailure Build(const std::wstring &file, const std::wstring &name, IBaseFilter *meter, IBaseFilter *tap,
                      bool nullRenderer);
    // Without a clock the graph runs as fast as its filters can go.
    HostFailure Run(bool fast);
    // Waits up to timeoutMs for graph events; a failure carries its code.
    State Wait(DWORD timeoutMs, HRESULT &failure);
    void Stop();

    // The format of the meter's input connection (its WAVEFORMATEX part).
    const WAVEFORMATEX &Format() const { return m_format; }
    bool IsFloat() const { return m_float; }
    // What WAVE_FORMAT_EXTENSIBLE adds to the format.
    struct Extension
    {
        WORD validBits = 0;
        DWORD channelMask = 0;
        GUID subFormat = {};
    };
    // Null for a plain format.
    const Extension *Extensible() const { return m_extensible ? &m_extension : nullptr; }
    // "44100 Hz, 16-bit integer, 2 channels".
    std::wstring FormatText() const;
    const std::wstring &RendererName() const { return m_rendererName; }
    // Stream times in 100-ns units; 0 when the graph cannot tell.
    LONGLONG Position() const;
    LONGLONG Duration() const;

private:
    HRESULT AddFilter(REFCLSID clsid, const wchar_t *name, Microsoft::WRL::ComPtr<IBaseFilter> &filter);
    HRESULT Connect(IBaseFilter *from, IBaseFilter *to);
    HostFailure AddSource(const std::wstring &file, const std::wstring &name);
    HostFailure ReadMeterFormat();
    HostFailure AddRenderer(bool nullRenderer);
    HRESULT UseNullRenderer();
    State HandleEvent(long code, LONG_PTR param1, HRESULT &failure);

    Microsoft::WRL::ComPtr<IGraphBuilder> m_graph;
    Microsoft::WRL::ComPtr<IMediaControl> m_control;
    Microsoft::WRL::ComPtr<IMediaEvent> m_events;
    Microsoft::WRL::ComPtr<IMediaSeeking> m_seeking;
    Microsoft::WRL::ComPtr<IBaseFilter> m_source, m_parser, m_meter, m_tap, m_renderer;
    WAVEFORMATEX m_format = {};
    Extension m_extension;
    bool m_extensible = false;
    bool m_float = false;
    std::wstring m_rendererName;
    bool m_audioRenderer = false;
};
