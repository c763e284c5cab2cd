/*
 * Passes what upstream does to the input pin on to the owning filter, joining the base pin's
 * checks with the filter's hooks. Samples and end of stream run under the receive lock, so they
 * reach the filter one at a time; flushes take the filter lock instead, so that they can overtake
 * a blocked sample. A base check that answers anything but S_OK stops a sample or end of stream
 * before the filter sees it.
 */
#include "platform/baseclasses/CTransformInputPin.h"

#include "platform/baseclasses/CTransformFilter.h"
#include "platform/baseclasses/CTransformOutputPin.h"
#include "platform/win32/ReturnIfFailed.h"

#include <vfwmsgs.h>

CTransformInputPin::CTransformInputPin(LPCTSTR objectName, CTransformFilter *pTransformFilter,
                                       HRESULT *phr, LPCWSTR pName) noexcept
    : CBaseInputPin(objectName, pTransformFilter, pTransformFilter->FilterLock(), phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

HRESULT CTransformInputPin::CheckConnect(IPin *pPin)
{
    RETURN_IF_FAILED(m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin));
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin *pReceivePin)
{
    RETURN_IF_FAILED(m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin));
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType *mtIn)
{
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    // Only S_OK accepts: S_FALSE is a success code but refuses the type too, so RETURN_IF_FAILED
    // would not do here.
    if (hr != S_OK) {
        TraceRefusedType(L"input pin", *mtIn, L"the filter's CheckInputType", hr);
        return hr;
    }
    // With the output unconnected there is no pair of types to check yet; the output pin runs
    // CheckTransform itself when a type is proposed to it.
    CTransformOutputPin *output = m_pTransformFilter->OutputPin();
    if (!output || !output->IsConnected())
        return S_OK;
    hr = m_pTransformFilter->CheckTransform(mtIn, &output->CurrentMediaType());
    if (hr != S_OK)
        TraceRefusedType(L"input pin", *mtIn, L"the filter's CheckTransform", hr);
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *mt)
{
    RETURN_IF_FAILED(CBasePin::SetMediaType(mt));
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample *pSample)
{
    // Locked before the base check, so that CleanupStream, which takes the same lock, waits for a
    // sample that has already been accepted.
    CAutoLock receiving(m_pTransformFilter->ReceiveLock());
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(pSample);
}

STDMETHODIMP CTransformInputPin::EndOfStream()
{
    CAutoLock receiving(m_pTransformFilter->ReceiveLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush()
{
    // Not the receive lock: the thread in Receive may be blocked downstream
    // until the flush reaches it.
    CAutoLock lock(m_pTransformFilter->FilterLock());
    if (!IsConnected() || !m_pTransformFilter->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The pin itself enters the flush first and downstream is told second. EndFlush goes the other
    // way round, so the pin takes samples again only after downstream has ended its flush.
    RETURN_IF_FAILED(CBaseInputPin::BeginFlush());
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush()
{
    CAutoLock lock(m_pTransformFilter->FilterLock());
    if (!IsConnected() || !m_pTransformFilter->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    RETURN_IF_FAILED(m_pTransformFilter->EndFlush());
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}
