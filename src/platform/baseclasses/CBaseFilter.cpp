/*
 * Carries out a filter's state changes and keeps its clock, name and graph membership, reaching
 * the pins only through the derived class's GetPinCount and GetPin. Pause and Run bring the
 * connected pins up in steps and Stop takes them down, all with the filter lock held, so the
 * stream hooks and the pin methods run under it. The graph and its event sink are plain pointers
 * behind a second lock, m_csGraph, which lets NotifyEvent read the sink without the filter lock.
 * Where both locks are needed, the filter lock is taken first.
 */
#include "platform/baseclasses/CBaseFilter.h"

#include "platform/baseclasses/CBasePin.h"
#include "platform/baseclasses/CEnumPins.h"
#include "platform/baseclasses/FilterMapperSetup.h"
#include "platform/baseclasses/WideText.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"

#include <evcode.h>
#include <new>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid) noexcept
    : CUnknown(name, outer), m_State(State_Stopped), m_tStart(0), m_clsid(clsid), m_pLock(lock),
      m_PinVersion(1), m_pGraph(nullptr), m_pSink(nullptr)
{
    // Each new filter takes the trace setting as it is now.
    ReadTraceSetting();
}

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid,
                         HRESULT *) noexcept
    : CBaseFilter(name, outer, lock, clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
        IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    if (IsEqualIID(riid, IID_IAMovieSetup))
        return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID *pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// The timeout is ignored: Stop, Pause and Run here finish their change before they return, so
// there is nothing to wait for. The atomic m_State is read without the filter lock, so a caller is
// not held up by a change in progress.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE *State)
{
    if (!State)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock *pClock)
{
    CAutoLock lock(m_pLock);
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **pClock)
{
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    return m_pClock.CopyTo(pClock);
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped)
        return S_OK;
    // CleanupStream runs even when a pin fails, and only its own failure keeps the old state. A
    // pin's failure is returned although the filter is stopped by then, so a failure code from
    // Stop does not by itself mean that the filter is still active.
    const HRESULT pins = DeactivatePins();
    const HRESULT hr = CleanupStream();
    RETURN_IF_FAILED(hr);
    m_State = State_Stopped;
    return FAILED(pins) ? pins : hr;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Only a stopped filter has work to do here; going from running to paused changes the state
    // and calls no pin.
    if (m_State == State_Stopped) {
        RETURN_IF_FAILED(InitStream());
        RETURN_IF_FAILED(ActivatePins());
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        // Pause takes the filter lock again on the same thread, so that lock must be recursive. It
        // leaves the state at State_Paused, which leads into the RunPins step below.
        RETURN_IF_FAILED(Pause());
    }
    // Stored even when the filter is already running: StreamTime then counts from the new start,
    // but the pins are not run again.
    m_tStart = tStart;
    if (m_State == State_Paused) {
        RETURN_IF_FAILED(RunPins(tStart));
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::InitStream()
{
    return S_OK;
}

HRESULT CBaseFilter::CleanupStream()
{
    return S_OK;
}

// Stops at the first pin that fails: the filter stays stopped.
HRESULT CBaseFilter::ActivatePins()
{
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin *pin = GetPin(n);
        if (pin && pin->IsConnected()) {
            RETURN_IF_FAILED(pin->Active());
        }
    }
    return S_OK;
}

// Every connected pin goes inactive, whatever the others answer; the first
// failure is reported.
HRESULT CBaseFilter::DeactivatePins()
{
    HRESULT result = S_OK;
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin *pin = GetPin(n);
        if (pin && pin->IsConnected()) {
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    return result;
}

HRESULT CBaseFilter::RunPins(REFERENCE_TIME tStart)
{
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin *pin = GetPin(n);
        if (pin && pin->IsConnected()) {
            RETURN_IF_FAILED(pin->Run(tStart));
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    auto *pEnum = new (std::nothrow) CEnumPins(this, nullptr);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumPins *>(pEnum), reinterpret_cast<void **>(ppEnum));
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin *pin = GetPin(n);
        if (pin && lstrcmpW(pin->Name(), Id) == 0)
            return GetInterface(static_cast<IPin *>(pin), reinterpret_cast<void **>(ppPin));
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    pInfo->achName[0] = L'\0';
    if (m_pFilterName)
        lstrcpynW(pInfo->achName, m_pFilterName.get(), MAX_FILTER_NAME);
    // The caller owns the reference added below and must release it; outside a graph pGraph is
    // null.
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    // The name is copied first, so that running out of memory leaves the old graph, sink and name
    // in place.
    std::unique_ptr<WCHAR[]> name = CopyWideText(pName);
    if (pName && !name)
        return E_OUTOFMEMORY;
    IMediaEventSink *sink = nullptr;
    if (pGraph) {
        ComPtr<IMediaEventSink> graphSink;
        // graphSink gives its reference back at the end of this block, so sink is a plain pointer.
        // Keeping the reference would form a cycle with the graph, which holds one to the filter.
        // A graph without IMediaEventSink leaves sink null, and NotifyEvent then answers
        // E_NOTIMPL.
        if (SUCCEEDED(pGraph->QueryInterface(IID_PPV_ARGS(&graphSink))))
            sink = graphSink.Get();
    }
    {
        CAutoLock guard(&m_csGraph);
        m_pGraph = pGraph;
        m_pSink = sink;
    }
    m_pFilterName = std::move(name);
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *pVendorInfo)
{
    if (pVendorInfo)
        *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// No lock: the listing is no state of the filter, and the mapper is called
// out to.
STDMETHODIMP CBaseFilter::Register()
{
    const AMOVIESETUP_FILTER *setup = GetSetupData();
    return setup ? AMovieSetupUpdateFilterMapper(&setup, 1, TRUE) : S_FALSE;
}

STDMETHODIMP CBaseFilter::Unregister()
{
    const AMOVIESETUP_FILTER *setup = GetSetupData();
    return setup ? AMovieSetupUpdateFilterMapper(&setup, 1, FALSE) : S_FALSE;
}

IFilterGraph *CBaseFilter::GetFilterGraph() noexcept
{
    CAutoLock guard(&m_csGraph);
    return m_pGraph;
}

IMediaEventSink *CBaseFilter::EventSink() noexcept
{
    CAutoLock guard(&m_csGraph);
    return m_pSink;
}

// The sink is called without any lock of ours held: the graph may take its
// own locks and call back into its filters. It stays valid while we are in
// the graph; the graph stops a filter before it takes it out (JoinFilterGraph
// with no graph), and Stop returns only once the streaming thread has left
// the filter, so no event sent while streaming can reach a sink that is gone.
HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink *sink = EventSink();
    if (!sink)
        return E_NOTIMPL;
    // For EC_COMPLETE the second parameter identifies the filter that finished, so whatever the
    // caller passed there is replaced.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin *pPin, const AM_MEDIA_TYPE *pmt)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    ComPtr<IFilterGraph2> graph2;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&graph2))))
        return graph2->ReconnectEx(pPin, pmt);
    return m_pGraph->Reconnect(pPin);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME &rtStream)
{
    CAutoLock lock(m_pLock);
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    RETURN_IF_FAILED(m_pClock->GetTime(&rtStream));
    // A clock time of 50,000,000 and a start of 30,000,000 give 20,000,000, which is two seconds
    // in 100-nanosecond units. The result is negative while the clock has not reached the start
    // time.
    rtStream -= m_tStart;
    return S_OK;
}
