#include "platform/baseclasses/CBaseFilter.h"

#include "platform/baseclasses/CBasePin.h"
#include "platform/baseclasses/CEnumPins.h"

#include <evcode.h>
#include <new>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid) noexcept
    : CUnknown(name, outer), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0),
      m_clsid(clsid), m_pLock(lock), m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr),
      m_PinVersion(1)
{
}

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec *lock, REFCLSID clsid,
                         HRESULT *) noexcept
    : CBaseFilter(name, outer, lock, clsid)
{
}

CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
        IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID *pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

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
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **pClock)
{
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int n = 0; n < GetPinCount(); ++n) {
            CBasePin *pin = GetPin(n);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int n = 0; n < GetPinCount(); ++n) {
            CBasePin *pin = GetPin(n);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_tStart = tStart;
    if (m_State == State_Paused) {
        for (int n = 0; n < GetPinCount(); ++n) {
            CBasePin *pin = GetPin(n);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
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
    *ppEnum = pEnum;
    pEnum->AddRef();
    return S_OK;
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
    if (m_pName)
        lstrcpynW(pInfo->achName, m_pName, MAX_FILTER_NAME);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    WCHAR *name = nullptr;
    if (pName) {
        size_t length = lstrlenW(pName);
        name = new (std::nothrow) WCHAR[length + 1];
        if (!name)
            return E_OUTOFMEMORY;
        CopyMemory(name, pName, (length + 1) * sizeof(WCHAR));
    }
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        ComPtr<IMediaEventSink> sink;
        if (SUCCEEDED(pGraph->QueryInterface(IID_PPV_ARGS(&sink))))
            m_pSink = sink.Get();
    }
    delete[] m_pName;
    m_pName = name;
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *pVendorInfo)
{
    if (pVendorInfo)
        *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink *sink = m_pSink;
    if (!sink)
        return E_NOTIMPL;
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
    HRESULT hr = m_pClock->GetTime(&rtStream);
    if (FAILED(hr))
        return hr;
    rtStream -= m_tStart;
    return S_OK;
}
