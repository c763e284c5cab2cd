/*
 * Connects a pin to a peer by finding a media type that both accept, and answers the IPin queries
 * about the result. Connect runs AgreeMediaType, which passes either the complete type given or
 * the candidates from TryMediaTypes to AttemptConnection; ReceiveConnection is the peer's half of
 * that handshake. Both halves call the virtual hooks in the order CheckConnect, CheckMediaType,
 * SetMediaType, CompleteConnect, and undo a failed attempt with BreakConnect. m_pLock guards
 * making and breaking connections, while m_csType guards only the stored type.
 */
#include "platform/baseclasses/CBasePin.h"

#include "platform/baseclasses/CEnumMediaTypes.h"
#include "platform/baseclasses/WideText.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"

#include <new>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CBasePin::CBasePin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                   LPCWSTR pName, PIN_DIRECTION dir) noexcept
    : CUnknown(objectName, nullptr), m_pPinId(CopyWideText(pName)), m_dir(dir),
      m_pLock(pLock), m_bRunTimeError(false), m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false), m_pFilter(pFilter), m_TypeVersion(1), m_tStart(0),
      m_tStop(MAXLONGLONG), m_dRate(1.0), m_pQSink(nullptr)
{
    // A null m_pPinId is an error only if a name was given; a pin created without one is valid and
    // reports an empty name and id.
    if (pName && !m_pPinId && phr)
        *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() = default;

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IPin))
        return GetInterface(static_cast<IPin *>(this), ppv);
    if (IsEqualIID(riid, IID_IQualityControl))
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

HRESULT CBasePin::CanConnectNow() const noexcept
{
    if (m_Connected) {
        Trace(TraceCategory::Connection, L"%ls pin refuses to connect: it is connected already", DirectionName());
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        Trace(TraceCategory::Connection, L"%ls pin refuses to connect: the filter is not stopped", DirectionName());
        return VFW_E_NOT_STOPPED;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    RETURN_IF_FAILED(CanConnectNow());
    if (!pmt)
        return AgreeMediaType(pReceivePin, nullptr);
    CMediaType wanted;
    if (FAILED(wanted.Set(*pmt)))
        return E_OUTOFMEMORY;
    return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt)
{
    // A complete type gets exactly one attempt, with no enumeration. A null or partial type is
    // instead matched against the types that the two pins list.
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    HRESULT lastError = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // With m_bTryMyTypesFirst false, attempt 0 gives true != false, so the peer's types come
        // first, and attempt 1 gives false != false, so this pin's own follow. With the flag true
        // the order is reversed.
        bool theirs = (attempt == 0) != m_bTryMyTypesFirst;
        ComPtr<IEnumMediaTypes> types;
        HRESULT hr = theirs ? pReceivePin->EnumMediaTypes(&types) : EnumMediaTypes(&types);
        if (FAILED(hr) || !types)
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, types.Get());
        if (SUCCEEDED(hr))
            return hr;
        // A refusal for a reason other than the type tells the caller more.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL)
            lastError = hr;
    }
    Trace(TraceCategory::Connection, L"%ls pin found no type that both pins accept (0x%08lX)", DirectionName(),
          static_cast<unsigned long>(lastError));
    return lastError;
}

HRESULT CBasePin::TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum)
{
    // Starts the list from its beginning, wherever the enumerator happens to stand.
    if (FAILED(pEnum->Reset()))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT lastError = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE *raw = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &raw, &fetched) != S_OK || fetched != 1 || !raw)
            return lastError;
        CMediaType candidate;
        HRESULT hr = candidate.Set(*raw);
        // Freed before the result is checked, so the fetched structure does not leak when Set
        // fails. The candidate stays in use after this.
        DeleteMediaType(raw);
        // A type that cannot be copied ends the walk through this list instead of being skipped
        // like a refused one.
        RETURN_IF_FAILED(hr);
        if (pmt && !candidate.MatchesPartial(pmt))
            continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        // Only the latest refusal survives the loop; AgreeMediaType then reports it if it is about
        // something other than the type.
        lastError = hr;
    }
}

HRESULT CBasePin::AttemptConnection(IPin *pReceivePin, const CMediaType *pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // BreakConnect runs even when CheckConnect itself failed, so an override must cope with a
        // connection that was only partly set up or not at all.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts. S_FALSE would pass a SUCCEEDED test further up and look like a finished
    // connection, so it is turned into VFW_E_TYPE_NOT_ACCEPTED.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before the peer is called, so that SetMediaType, CompleteConnect and any question the
    // peer asks from its ReceiveConnection already see the connection.
    m_Connected = pReceivePin;
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin *>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return hr;
            // Needed only here: the peer has accepted the connection and would otherwise remain
            // connected to a pin that has given up. If ReceiveConnection failed, there is nothing
            // on its side to undo.
            pReceivePin->Disconnect();
        }
    }
    ReleaseConnection();
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    RETURN_IF_FAILED(CanConnectNow());
    // From here on the steps mirror AttemptConnection, except that no call goes back to the
    // connector's ReceiveConnection; the connector completes its own side after this returns.
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType offered;
    if (FAILED(offered.Set(*pmt))) {
        BreakConnect();
        return E_OUTOFMEMORY;
    }
    hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = pConnector;
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        // Reached when SetMediaType or CompleteConnect failed. The peer reference goes first here,
        // so BreakConnect must not rely on m_Connected; in DisconnectInternal it is still set.
        ReleaseConnection();
        BreakConnect();
    }
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    // Disconnecting an unconnected pin is a harmless success with S_FALSE, and no hook is called.
    if (!m_Connected)
        return S_FALSE;
    // If BreakConnect fails, the pin stays connected, since m_Connected is released only after it
    // succeeds.
    RETURN_IF_FAILED(BreakConnect());
    ReleaseConnection();
    return S_OK;
}

void CBasePin::ReleaseConnection()
{
    m_Connected.Reset();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin **pPin)
{
    if (!pPin)
        return E_POINTER;
    // No filter lock: the streaming thread asks this (through the seeking
    // pass-through) while it holds the receive lock, which Stop takes after
    // the filter lock. Connections change only while the filter is stopped.
    ComPtr<IPin> peer = m_Connected;
    *pPin = peer.Detach();
    return *pPin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    // Not the filter lock, for the reason ConnectedTo gives; the type's own
    // lock keeps a connection being made from changing it under the copy.
    CAutoLock lock(&m_csType);
    if (!m_Connected) {
        *pmt = AM_MEDIA_TYPE();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter *>(m_pFilter);
    // The filter pointer is returned with a reference that the caller must release.
    pInfo->pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    // Cuts a long name to MAX_PIN_NAME - 1 characters plus the terminator; QueryId returns it
    // whole.
    if (m_pPinId)
        lstrcpynW(pInfo->achName, m_pPinId.get(), MAX_PIN_NAME);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR *Id)
{
    if (!Id)
        return E_POINTER;
    LPCWSTR name = m_pPinId ? m_pPinId.get() : L"";
    // Includes the terminator: a name of 3 characters takes (3 + 1) * 2 = 8 bytes. The caller
    // frees the copy with CoTaskMemFree.
    size_t bytes = (lstrlenW(name) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id)
        return E_OUTOFMEMORY;
    CopyMemory(*Id, name, bytes);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CMediaType offered;
    if (FAILED(offered.Set(*pmt)))
        return E_OUTOFMEMORY;
    // Runs without the filter lock and whether or not the pin is connected. Every refusal, error
    // codes included, is reported as S_FALSE.
    HRESULT hr = CheckMediaType(&offered);
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    auto *pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes *>(pEnum), reinterpret_cast<void **>(ppEnum));
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin **, ULONG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // Only records the segment for the Current... accessors; passing it downstream is left to the
    // derived class.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter *, Quality)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl *piqc)
{
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    // The same lock as in ConnectionMediaType, so a reader copies either the old type or the new
    // one, not a mixture.
    CAutoLock lock(&m_csType);
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin *pPin)
{
    PIN_DIRECTION theirs;
    RETURN_IF_FAILED(pPin->QueryDirection(&theirs));
    // Two pins fit when their directions differ; this base check asks for nothing else.
    if (theirs != m_dir)
        return S_OK;
    Trace(TraceCategory::Connection, L"%ls pin refuses to connect: the other pin is an %ls pin too", DirectionName(),
          DirectionName());
    return VFW_E_INVALID_DIRECTION;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin *)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType *)
{
    // A success code, not a failure: by default a pin has no preferred types of its own.
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::Active()
{
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return S_OK;
}
