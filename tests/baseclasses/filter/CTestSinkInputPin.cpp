#include "CTestSinkInputPin.h"

#include "CTestSinkFilter.h"
#include "PcmMediaType.h"

#include <uuids.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

CTestSinkInputPin::CTestSinkInputPin(CTestSinkFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                                     bool insistOnOwnAllocator)
    : CBaseInputPin(L"Test sink pin", pFilter, pLock, phr, L"In"), m_pSink(pFilter),
      m_bInsistOnOwnAllocator(insistOnOwnAllocator)
{
}

HRESULT CTestSinkInputPin::CheckMediaType(const CMediaType *pmt)
{
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return m_onlyRate == 0 || SampleRateOf(*pmt) == m_onlyRate ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CTestSinkInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (m_bInsistOnOwnAllocator) {
        // Only the allocator GetAllocator handed out is acceptable.
        Microsoft::WRL::ComPtr<IMemAllocator> own;
        if (FAILED(GetAllocator(&own)) || own.Get() != pAllocator)
            return E_FAIL;
    }
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTestSinkInputPin::Receive(IMediaSample *pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    return m_pSink->OnReceive(pSample);
}

STDMETHODIMP CTestSinkInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    m_pSink->OnEndOfStream();
    return S_OK;
}

STDMETHODIMP CTestSinkInputPin::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    m_pSink->OnBeginFlush();
    return S_OK;
}

STDMETHODIMP CTestSinkInputPin::EndFlush()
{
    m_pSink->OnEndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTestSinkInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    m_pSink->OnNewSegment(tStart, tStop, dRate);
    return S_OK;
}
