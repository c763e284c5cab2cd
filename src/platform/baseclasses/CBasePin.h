// IPin for both directions: connection with media-type negotiation,
// disconnection and the queries, and IQualityControl, through which quality
// messages travel upstream. A pin is part of its filter: its reference
// count is the filter's, so it never outlives the filter.
#pragma once

#include "platform/baseclasses/CBaseFilter.h"
#include "platform/baseclasses/CMediaType.h"

#include <atomic>
#include <memory>
#include <wrl/client.h>

class CBasePin : public CUnknown, public IPin, public IQualityControl
{
public:
    // lock: the lock that guards connection state, normally the filter's.
    CBasePin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
             LPCWSTR pName, PIN_DIRECTION dir) noexcept;
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl. A pin takes no quality message (E_NOTIMPL) unless its
    // class passes them on. SetSink records the quality manager without a
    // reference: the manager is part of the graph and stays valid until
    // SetSink is called again with null.
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

    // Hooks of the connection process.
    // S_OK accepts; anything else refuses the type.
    virtual HRESULT CheckMediaType(const CMediaType *pmt) = 0;
    // Records the type of the connection being made (E_OUTOFMEMORY if it
    // cannot be copied).
    virtual HRESULT SetMediaType(const CMediaType *pmt);
    virtual HRESULT CheckConnect(IPin *pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin *pReceivePin);
    // The preferred types by position; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int iPosition, CMediaType *pMediaType);
    virtual LONG GetMediaTypeVersion() noexcept { return m_TypeVersion; }
    void IncrementTypeVersion() noexcept { InterlockedIncrement(&m_TypeVersion); }

    // State changes of the filter, called under the filter lock for
    // connected pins.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() const noexcept { return m_Connected != nullptr; }
    // The connected pin without a reference added.
    IPin *GetConnected() const noexcept { return m_Connected.Get(); }
    BOOL IsStopped() const noexcept { return m_pFilter->IsStopped(); }
    CMediaType &CurrentMediaType() noexcept { return m_mt; }
    // The pin's id, which is also its name; null if none was given.
    LPCWSTR Name() const noexcept { return m_pPinId.get(); }
    PIN_DIRECTION Direction() const noexcept { return m_dir; }
    // "input" or "output", for the trace.
    LPCWSTR DirectionName() const noexcept { return m_dir == PINDIR_INPUT ? L"input" : L"output"; }
    REFERENCE_TIME CurrentStartTime() const noexcept { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const noexcept { return m_tStop; }
    double CurrentRate() const noexcept { return m_dRate; }

protected:
    HRESULT AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt);
    HRESULT TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum);
    HRESULT AttemptConnection(IPin *pReceivePin, const CMediaType *pmt);
    HRESULT DisconnectInternal();
    void ReleaseConnection();
    // Whether a new connection may be made now; called with m_pLock held.
    HRESULT CanConnectNow() const noexcept;

    std::unique_ptr<WCHAR[]> m_pPinId;
    Microsoft::WRL::ComPtr<IPin> m_Connected;
    PIN_DIRECTION m_dir;
    CCritSec *m_pLock;
    std::atomic<bool> m_bRunTimeError;
    bool m_bCanReconnectWhenActive;
    // Connect offers the receiving pin's types first unless this is set.
    bool m_bTryMyTypesFirst;
    CBaseFilter *m_pFilter;
    volatile LONG m_TypeVersion;
    CMediaType m_mt;
    // Guards m_mt for ConnectionMediaType, which any thread may call; held
    // only to copy the type, never while calling out.
    CCritSec m_csType;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    double m_dRate;
    // The quality manager, or null; set by any thread, read by the thread
    // that passes a quality message on.
    std::atomic<IQualityControl *> m_pQSink;
};
