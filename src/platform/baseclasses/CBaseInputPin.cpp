/*
 * Keeps the allocator agreed with the upstream pin and decides whether a sample may be taken now.
 * ReceiveMultiple passes its samples one by one to the virtual Receive, whose version here only
 * runs CheckStreaming, so the processing is left to derived pins. BeginFlush, EndFlush and
 * Inactive steer that check through m_bFlushing and m_bRunTimeError. The allocator is set by
 * GetAllocator or NotifyAllocator, decommitted by Inactive and dropped by BreakConnect.
 */
#include "platform/baseclasses/CBaseInputPin.h"

#include "platform/baseclasses/CMemAllocator.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"

#include <new>
#include <utility>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CBaseInputPin::CBaseInputPin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock,
                             HRESULT *phr, LPCWSTR pName) noexcept
    : CBasePin(objectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_bReadOnly(FALSE),
      m_bFlushing(false)
{
}

CBaseInputPin::~CBaseInputPin() = default;

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IMemInputPin))
        return GetInterface(static_cast<IMemInputPin *>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        ComPtr<IMemAllocator> allocator;
        // Created in a local pointer, so a failure leaves m_pAllocator null and a later call tries
        // again. Once stored, the same allocator is returned until NotifyAllocator replaces it or
        // BreakConnect drops it.
        RETURN_IF_FAILED(CMemAllocator::Create(&allocator));
        m_pAllocator = std::move(allocator);
    }
    return m_pAllocator.CopyTo(ppAllocator);
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter *, Quality)
{
    return S_OK;
}

// No filter lock: a renderer sends its quality messages from inside Receive,
// on a streaming thread that holds our receive lock, which Stop takes after
// the filter lock. The upstream pin changes only while the filter is stopped.
HRESULT CBaseInputPin::PassNotify(const Quality &q)
{
    IBaseFilter *const self = static_cast<IBaseFilter *>(m_pFilter);
    if (IQualityControl *sink = m_pQSink)
        return sink->Notify(self, q);
    ComPtr<IPin> upstream = m_Connected;
    ComPtr<IQualityControl> receiver;
    if (!upstream || FAILED(upstream.As(&receiver)) || !receiver)
        return VFW_E_NOT_FOUND;
    return receiver->Notify(self, q);
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected()) {
        Trace(TraceCategory::Data, L"input pin refuses a sample: it is not connected");
        return VFW_E_NOT_CONNECTED;
    }
    if (IsStopped()) {
        Trace(TraceCategory::Data, L"input pin refuses a sample: the filter is stopped");
        return VFW_E_WRONG_STATE;
    }
    // Tested before the run-time error, so during a flush the answer is S_FALSE even after a
    // failed sample. S_FALSE is a success code: callers must compare with S_OK, because SUCCEEDED
    // would let the sample through.
    if (m_bFlushing) {
        Trace(TraceCategory::Data, L"input pin drops a sample: it is flushing");
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        Trace(TraceCategory::Data, L"input pin refuses a sample: an earlier sample failed");
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample **pSamples, LONG nSamples,
                                            LONG *nSamplesProcessed)
{
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    for (LONG n = 0; n < nSamples; ++n) {
        hr = Receive(pSamples[n]);
        // S_FALSE ends the batch too. If the third of five samples gets S_FALSE, nSamplesProcessed
        // is 2 and S_FALSE is returned. With nSamples at zero the result is S_OK and nothing is
        // processed.
        if (hr != S_OK)
            break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    // We block only where a filter downstream of one of our outputs can.
    bool anyOutput = false;
    for (int n = 0; n < m_pFilter->GetPinCount(); ++n) {
        CBasePin *pin = m_pFilter->GetPin(n);
        if (!pin || pin->Direction() != PINDIR_OUTPUT)
            continue;
        anyOutput = true;
        IPin *peer = pin->GetConnected();
        ComPtr<IMemInputPin> input;
        // An output without a peer, or whose peer has no IMemInputPin, cannot be asked, so the
        // answer is S_OK, meaning that Receive might block. S_FALSE needs at least one output and
        // S_FALSE from the peer of each.
        if (!peer || FAILED(peer->QueryInterface(IID_PPV_ARGS(&input))))
            return S_OK;
        if (input->ReceiveCanBlock() != S_FALSE)
            return S_OK;
    }
    return anyOutput ? S_FALSE : S_OK;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    // Ending a flush also clears the failure of an earlier sample, so that CheckStreaming no
    // longer refuses new ones for it.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    // The allocator belongs to the connection that ends here. After this GetAllocator creates a
    // new one, unless NotifyAllocator supplies one first.
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator.Reset();
    }
    m_bReadOnly = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // Both flags are reset so that a flush left open or a failed sample does not make the pin turn
    // samples away after the next start.
    m_bRunTimeError = false;
    m_bFlushing = false;
    // Releases an upstream thread that waits for one of our buffers.
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}
