// The filter side of a DirectShow filter: IBaseFilter with its state
// machine, clock, graph membership and pin lookup. Derived filters own the
// pins and hand them out through GetPinCount and GetPin. The state machine
// is written here once: stopped -> paused activates the connected pins,
// paused -> running runs them, stopping deactivates them; a derived filter
// adds its own work through InitStream and CleanupStream. IAMovieSetup lists
// the filter with the filter mapper from the setup data GetSetupData gives.
#pragma once

#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/CUnknown.h"
#include "platform/win32/CCritSec.h"

#include <atomic>
#include <memory>
#include <strmif.h>
#include <utility>
#include <wrl/client.h>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup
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

    // IAMovieSetup: adds or removes the filter mapper's listing of this
    // filter, from GetSetupData, through the code DllRegisterServer lists
    // the module's filters with. The COM class keys are DllRegisterServer's
    // alone: Register then Unregister leaves the registry as it was. S_FALSE
    // (nothing done) when the filter has no setup data.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // The filter's setup data for the filter mapper; none (null) here.
    virtual const AMOVIESETUP_FILTER *GetSetupData() { return nullptr; }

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
    // The graph we are in, without a reference added (we hold none).
    IFilterGraph *GetFilterGraph() noexcept;
    FILTER_STATE State() const noexcept { return m_State; }

    // Pin enumerators go out of sync when the set of pins changes.
    virtual LONG GetPinVersion() noexcept { return m_PinVersion; }
    void IncrementPinVersion() noexcept { InterlockedIncrement(&m_PinVersion); }

protected:
    // State-change hooks, called with the filter lock held. InitStream runs
    // when the stopped filter pauses, before its pins become active; a
    // failure leaves it stopped. CleanupStream runs when it stops, after its
    // pins became inactive; a failure leaves it in the state it was in.
    virtual HRESULT InitStream();
    virtual HRESULT CleanupStream();

    // Replaces the name that QueryFilterInfo reports (null: none); called
    // with the filter lock held.
    void SetFilterName(std::unique_ptr<WCHAR[]> name) noexcept { m_pFilterName = std::move(name); }

    // Read by the streaming thread, written under the filter lock.
    std::atomic<FILTER_STATE> m_State;
    Microsoft::WRL::ComPtr<IReferenceClock> m_pClock;
    REFERENCE_TIME m_tStart;
    CLSID m_clsid;
    CCritSec *m_pLock;
    volatile LONG m_PinVersion;

private:
    HRESULT ActivatePins();
    HRESULT DeactivatePins();
    HRESULT RunPins(REFERENCE_TIME tStart);
    IMediaEventSink *EventSink() noexcept;

    // The graph holds a reference to us, so we hold none to the graph or to
    // its event sink. Written under the filter lock and m_csGraph.
    IFilterGraph *m_pGraph;
    IMediaEventSink *m_pSink;
    // The name given by the graph.
    std::unique_ptr<WCHAR[]> m_pFilterName;
    // Guards m_pGraph and m_pSink for the readers that cannot take the
    // filter lock: NotifyEvent runs on streaming threads that hold a receive
    // lock, which Stop takes after the filter lock. Nothing is called while
    // it is held.
    CCritSec m_csGraph;
};
