/*
 * Builds and runs a DirectShow graph that leads a file through a source, the WAVE Parser, the
 * meter and a tap into a renderer. Build creates and connects the filters in that order and reads
 * the format agreed at the meter; Run and Wait need a Build that succeeded, and COM must be
 * initialised before it. Run starts playback, and Wait turns graph events into a state. Setup
 * problems come back as a HostFailure whose code separates an unreadable file, unsuitable audio
 * and a broken graph.
 */
#include "meterhost/CAudioGraph.h"

#include "common/TextOutput.h"

#include <mmreg.h>

#include <cstring>
#include <iterator>

using Microsoft::WRL::ComPtr;

namespace {

// Neither is declared by the platform headers.
constexpr GUID kClsidWaveParser = {0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
constexpr GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

struct RendererChoice
{
    const CLSID *clsid;
    const wchar_t *name;
};

// Tried in this order; the second is used only if the first cannot be created or connected.
const RendererChoice kAudioRenderers[] = {
    {&CLSID_DSoundRender, L"DirectSound Renderer"},
    {&CLSID_AudioRender, L"Audio Renderer (waveOut)"},
};

// Owns what ConnectionMediaType hands out.
struct ConnectionType : AM_MEDIA_TYPE
{
    // Value-initialises the base, so both pointers start as null and the destructor also works
    // when no type was ever filled in.
    ConnectionType() : AM_MEDIA_TYPE() {}
    ~ConnectionType()
    {
        CoTaskMemFree(pbFormat);
        if (pUnk)
            pUnk->Release();
    }
    // A copy would free the same format block twice.
    ConnectionType(const ConnectionType &) = delete;
    ConnectionType &operator=(const ConnectionType &) = delete;
};

// Finds the first pin of the given direction that is still free. VFW_E_NOT_CONNECTED is the answer
// that marks a free pin, so any other result makes the search go on.
HRESULT FindPin(IBaseFilter *filter, PIN_DIRECTION direction, ComPtr<IPin> &found)
{
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> pin;
    // Releases the previous pin before the enumerator stores the next one, so no reference leaks.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction &&
            pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
            found = pin;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HostFailure GraphFailure(const std::wstring &what, HRESULT hr)
{
    return {HostExitCode::GraphFailed, what + L": " + ErrorText(hr)};
}

// Must hold before the format block is read as a wave format. PCMWAVEFORMAT is the smallest
// accepted size; it lacks the cbSize field that ends WAVEFORMATEX.
bool IsWave(const AM_MEDIA_TYPE &type)
{
    return type.majortype == MEDIATYPE_Audio && type.formattype == FORMAT_WaveFormatEx && type.pbFormat &&
           type.cbFormat >= sizeof(PCMWAVEFORMAT);
}

// The format tag a wave format stands for: an extensible one's subformat.
DWORD EffectiveTag(const AM_MEDIA_TYPE &type)
{
    const auto *format = reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
    // The size is checked as well as the tag, because the subformat lies beyond a plain
    // WAVEFORMATEX. For wave subformats Data1 holds the classic tag, 1 for PCM and 3 for float.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
        return reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(type.pbFormat)->SubFormat.Data1;
    return format->wFormatTag;
}

} // namespace

CAudioGraph::~CAudioGraph()
{
    // Streaming has to end before the members release the graph and its filters.
    Stop();
}

// Creates a filter and puts it into the graph. If either step fails, filter is left empty, so it
// never holds one that is not in the graph.
HRESULT CAudioGraph::AddFilter(REFCLSID clsid, const wchar_t *name, ComPtr<IBaseFilter> &filter)
{
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(filter.Get(), name);
    if (FAILED(hr))
        filter.Reset();
    return hr;
}

HRESULT CAudioGraph::Connect(IBaseFilter *from, IBaseFilter *to)
{
    ComPtr<IPin> out, in;
    HRESULT hr = FindPin(from, PINDIR_OUTPUT, out);
    if (SUCCEEDED(hr))
        hr = FindPin(to, PINDIR_INPUT, in);
    // ConnectDirect joins just these two pins and inserts no converters; the null media type lets
    // the pins settle on a format themselves.
    if (SUCCEEDED(hr))
        hr = m_graph->ConnectDirect(out.Get(), in.Get(), nullptr);
    return hr;
}

// The steps depend on each other: a filter must be in the graph before its pins are connected, and
// FindPin takes the first free pin, so the chain grows from the source towards the renderer.
// Messages use name, while file is the path that gets opened.
HostFailure CAudioGraph::Build(const std::wstring &file, const std::wstring &name, IBaseFilter *meter, IBaseFilter *tap,
                               bool nullRenderer)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(m_graph.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(hr))
        hr = m_graph.As(&m_control);
    if (SUCCEEDED(hr))
        hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(m_events.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = m_graph.As(&m_seeking);
    if (FAILED(hr))
        return GraphFailure(L"cannot create the filter graph", hr);

    if (HostFailure failure = AddSource(file, name); failure.code != HostExitCode::Ok)
        return failure;
    // Stored before ReadMeterFormat, which looks through this filter's pins.
    m_meter = meter;
    hr = m_graph->AddFilter(meter, L"TRV7AudioLevelMeter");
    if (FAILED(hr))
        return GraphFailure(L"cannot add the meter to the graph", hr);
    // A refusal here is put down to the file's contents rather than to the graph, hence NotAudio
    // below.
    hr = Connect(m_parser.Get(), meter);
    if (FAILED(hr))
        return {HostExitCode::NotAudio, name + L" gives no audio stream the meter can take: " + ErrorText(hr)};
    // The format exists only once the pins are connected. Reading it now turns away compressed
    // audio before any sound device is opened. The returned message is a fragment that needs the
    // name in front.
    if (HostFailure failure = ReadMeterFormat(); failure.code != HostExitCode::Ok)
        return {failure.code, name + L" " + failure.message};
    m_tap = tap;
    hr = m_graph->AddFilter(tap, L"meterhost tap");
    if (SUCCEEDED(hr))
        hr = Connect(meter, tap);
    if (FAILED(hr))
        return GraphFailure(L"cannot connect meterhost's tap after the meter", hr);
    return AddRenderer(nullRenderer);
}

HostFailure CAudioGraph::AddSource(const std::wstring &file, const std::wstring &name)
{
    HRESULT hr = AddFilter(CLSID_AsyncReader, L"File Source (Async)", m_source);
    if (FAILED(hr))
        return GraphFailure(L"cannot create File Source (Async)", hr);
    // The file is loaded before the connection below, since the source offers its output pin only
    // once it has a file.
    ComPtr<IFileSourceFilter> load;
    hr = m_source.As(&load);
    if (SUCCEEDED(hr))
        hr = load->Load(file.c_str(), nullptr);
    if (FAILED(hr))
        return {HostExitCode::FileUnreadable, L"cannot read " + name + L": " + ErrorText(hr)};

    hr = AddFilter(kClsidWaveParser, L"WAVE Parser", m_parser);
    if (FAILED(hr))
        return GraphFailure(L"cannot create the WAVE Parser", hr);
    // The parser checks the file's contents while connecting, so a file that is not a WAV file
    // fails here and not in Load.
    hr = Connect(m_source.Get(), m_parser.Get());
    if (FAILED(hr))
        return {HostExitCode::NotAudio, name + L" is not a WAV file the WAVE Parser can read: " + ErrorText(hr)};
    return {};
}

HostFailure CAudioGraph::ReadMeterFormat()
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    HRESULT hr = m_meter->EnumPins(&pins);
    // Starts as output, so that if the enumeration fails or yields nothing, the test after the
    // loop reports a missing input pin. Otherwise the loop stops with pin at the first input.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    while (SUCCEEDED(hr) && pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
            break;
    if (direction != PINDIR_INPUT)
        return {HostExitCode::GraphFailed, L": the meter has no input pin"};
    ConnectionType type;
    hr = pin->ConnectionMediaType(&type);
    if (FAILED(hr))
        return {HostExitCode::GraphFailed, L": cannot read the connection format: " + ErrorText(hr)};
    if (!IsWave(type))
        return {HostExitCode::NotAudio, L"is not wave audio; convert it to a PCM WAV file"};
    // Uses the effective tag, so extensible PCM and float are accepted like the plain forms.
    const DWORD tag = EffectiveTag(type);
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT)
        return {HostExitCode::NotAudio, L"is compressed audio; convert it to a PCM WAV file"};
    m_float = tag == WAVE_FORMAT_IEEE_FLOAT;
    m_format = {};
    // Copies no more than either side holds. A 16-byte PCMWAVEFORMAT leaves the rest of m_format
    // at the zeros set just before.
    std::memcpy(&m_format, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof(m_format)));
    m_extensible = m_format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE);
    // m_extension is filled only here, so m_extensible has to be checked before it is used.
    if (m_extensible) {
        WAVEFORMATEXTENSIBLE wave;
        std::memcpy(&wave, type.pbFormat, sizeof(wave));
        m_extension = {wave.Samples.wValidBitsPerSample, wave.dwChannelMask, wave.SubFormat};
    }
    // After a successful Build, the channel count, block alignment and rate are therefore never
    // zero.
    if (m_format.nChannels == 0 || m_format.nBlockAlign == 0 || m_format.nSamplesPerSec == 0)
        return {HostExitCode::NotAudio, L"has a wave format without channels, frames or a rate"};
    return {};
}

// Tries the sound renderers unless the caller wants none, and falls back to the Null Renderer. No
// sound device is therefore not a failure; m_rendererName tells which one was used.
HostFailure CAudioGraph::AddRenderer(bool nullRenderer)
{
    if (!nullRenderer) {
        for (const RendererChoice &choice : kAudioRenderers) {
            if (SUCCEEDED(AddFilter(*choice.clsid, choice.name, m_renderer))) {
                if (SUCCEEDED(Connect(m_tap.Get(), m_renderer.Get()))) {
                    m_rendererName = choice.name;
                    // Set only for a connected sound renderer; Run relies on it to decide whether
                    // a silent second attempt makes sense.
                    m_audioRenderer = true;
                    return {};
                }
                // Takes out a renderer that would not connect, so it is not left loose in the
                // graph while the next one is tried.
                m_graph->RemoveFilter(m_renderer.Get());
                m_renderer.Reset();
            }
        }
    }
    const HRESULT hr = UseNullRenderer();
    if (FAILED(hr))
        return GraphFailure(L"cannot connect the Null Renderer", hr);
    return {};
}

HRESULT CAudioGraph::UseNullRenderer()
{
    // When Run calls this, a sound renderer is still attached. Removing it from the graph breaks
    // its connection and frees the tap's output pin, which Connect needs below.
    if (m_renderer) {
        m_graph->RemoveFilter(m_renderer.Get());
        m_renderer.Reset();
    }
    m_audioRenderer = false;
    HRESULT hr = AddFilter(kClsidNullRenderer, L"Null Renderer", m_renderer);
    if (SUCCEEDED(hr))
        hr = Connect(m_tap.Get(), m_renderer.Get());
    if (SUCCEEDED(hr))
        m_rendererName = L"Null Renderer";
    return hr;
}

HostFailure CAudioGraph::Run(bool fast)
{
    // Without a clock the renderer does not wait for the samples' time stamps, so a file passes as
    // fast as it can be processed instead of in real time. The clock can be changed only while the
    // graph is stopped, so this comes before Run.
    if (fast) {
        ComPtr<IMediaFilter> clock;
        HRESULT hr = m_graph.As(&clock);
        if (SUCCEEDED(hr))
            hr = clock->SetSyncSource(nullptr);
        if (FAILED(hr))
            return GraphFailure(L"cannot run the graph without a clock", hr);
    }
    HRESULT hr = m_control->Run();
    if (FAILED(hr) && m_audioRenderer) {
        // A sound device that connects but cannot play: carry on silently.
        m_control->Stop();
        // The renderer is swapped only after the Stop above, because a failed Run may leave some
        // filters active. This is tried once; a second failure is reported.
        hr = UseNullRenderer();
        if (SUCCEEDED(hr))
            hr = m_control->Run();
    }
    if (FAILED(hr))
        return GraphFailure(L"cannot run the graph", hr);
    return {};
}

// Handles events until one ends playback or the time is up. Running also means that the timeout
// passed, so the caller can do other work and call again; failure is set only together with
// Failed.
CAudioGraph::State CAudioGraph::Wait(DWORD timeoutMs, HRESULT &failure)
{
    const DWORD begin = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const DWORD elapsed = GetTickCount() - begin;
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        // Events that change nothing use up the same time budget: with 100 ms and one such event
        // after 30, the next wait lasts 70. Testing elapsed first keeps the subtraction from
        // wrapping.
        if (elapsed >= timeoutMs ||
            m_events->GetEvent(&code, &param1, &param2, timeoutMs - elapsed) != S_OK)
            return State::Running;
        const State state = HandleEvent(code, param1, failure);
        // Event parameters can own strings or references, so each event fetched has to be freed,
        // but only after HandleEvent has read param1.
        m_events->FreeEventParams(code, param1, param2);
        if (state != State::Running)
            return state;
    }
}

// Maps an event to a state. A user abort counts as a normal end; the two error aborts carry their
// HRESULT in param1.
CAudioGraph::State CAudioGraph::HandleEvent(long code, LONG_PTR param1, HRESULT &failure)
{
    switch (code) {
    case EC_COMPLETE:
    case EC_USERABORT:
        return State::Complete;
    case EC_ERRORABORT:
    case EC_ERRORABORTEX:
        failure = static_cast<HRESULT>(param1);
        return State::Failed;
    default:
        return State::Running;
    }
}

void CAudioGraph::Stop()
{
    // There is no control interface if Build failed early or never ran, and the destructor still
    // calls this.
    if (m_control)
        m_control->Stop();
}

// Reads for example "44100 Hz, 16-bit integer, 2 channels".
std::wstring CAudioGraph::FormatText() const
{
    return std::to_wstring(m_format.nSamplesPerSec) + L" Hz, " + std::to_wstring(m_format.wBitsPerSample) +
           (m_float ? L"-bit float, " : L"-bit integer, ") + std::to_wstring(m_format.nChannels) +
           (m_format.nChannels == 1 ? L" channel" : L" channels");
}

// In DirectShow's default units of 100 ns, so one second is 10,000,000. An unknown position also
// reads as 0.
LONGLONG CAudioGraph::Position() const
{
    LONGLONG position = 0;
    if (!m_seeking || FAILED(m_seeking->GetCurrentPosition(&position)))
        return 0;
    return position;
}

// Uses the same units as Position; 0 can also mean that the length is unknown.
LONGLONG CAudioGraph::Duration() const
{
    LONGLONG duration = 0;
    if (!m_seeking || FAILED(m_seeking->GetDuration(&duration)))
        return 0;
    return duration;
}
