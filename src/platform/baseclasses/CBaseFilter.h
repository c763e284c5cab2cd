// The filter side of a DirectShow filter: IBaseFilter with its state
// machine, clock, graph membership and pin lookup. Derived filters own the
// pins and hand them out through GetPinCount and GetPin.
#pragma once

#include "platform/baseclasses/CCritSec.h"
#include "platform/baseclasses/CUnknown.h"

#include <atomic>
#include <strmif.h>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter
{
public:
    // lock: the filter lock; it guards state changes and connections and
    // must outlive the filter (it is usually a member of the derived class).
    CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid) noexcept;
    CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid,
                HRESULT *phr) noexcept;
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClsID) override;

    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE *State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **pClock) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

    virtual int GetPinCount() = 0;
    // The n-th pin without a reference added, or null when there is none.
    virtual CBasePin *GetPin(int n) = 0;

    // Sends an event to the graph; E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    // Reconnects one of our pins through the graph, with the given type.
    HRESULT ReconnectPin(IPin *pPin, const AM_MEDIA_TYPE *pmt);
    // Stream time now (clock time less the run start); VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(REFERENCE_TIME &rtStream);

    BOOL IsActive() const noexcept { return m_State != State_Stopped; }
    BOOL IsStopped() const noexcept { return m_State == State_Stopped; }
    IFilterGraph *GetFilterGraph() const noexcept { return m_pGraph; }
    FILTER_STATE State() const noexcept { return m_State; }

    // Pin enumerators go out of sync when the set of pins changes.
    virtual LONG GetPinVersion() noexcept { return m_PinVersion; }
    void IncrementPinVersion() noexcept { InterlockedIncrement(&m_PinVersion); }

protected:
    // Read by the streaming thread, written under the filter lock.
    std::atomic<FILTER_STATE> m_State;
    IReferenceClock *m_pClock;
    REFERENCE_TIME m_tStart;
    CLSID m_clsid;
    CCritSec *m_pLock;
    // The name given by the graph, allocated with new[].
    WCHAR *m_pName;
    // The graph holds a reference to us, so we hold none to the graph or to
    // its event sink.
    IFilterGraph *m_pGraph;
    IMediaEventSink *m_pSink;
    volatile LONG m_PinVersion;
};
