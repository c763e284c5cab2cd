#include "CTestSourceOutputPin.h"

#include "CTestSourceFilter.h"

#include <uuids.h>
#include <vfwmsgs.h>

CTestSourceOutputPin::CTestSourceOutputPin(CTestSourceFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                                           const WAVEFORMATEX &format)
    : CBaseOutputPin(L"Test source pin", pFilter, pLock, phr, L"Out")
{
    m_type.SetType(&MEDIATYPE_Audio);
    m_type.SetSubtype(&MEDIASUBTYPE_PCM);
    m_type.SetFormatType(&FORMAT_WaveFormatEx);
    m_type.SetSampleSize(format.nBlockAlign);
    if (!m_type.SetFormat(reinterpret_cast<const BYTE *>(&format), sizeof format) && phr)
        *phr = E_OUTOFMEMORY;
}

HRESULT CTestSourceOutputPin::CheckMediaType(const CMediaType *pmt)
{
    return *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSourceOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_type);
}

HRESULT CTestSourceOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    pRequest->cBuffers = pRequest->cBuffers > 0 ? pRequest->cBuffers : 1;
    pRequest->cbBuffer = pRequest->cbBuffer > 0 ? pRequest->cbBuffer : 4096;
    pRequest->cbAlign = pRequest->cbAlign > 0 ? pRequest->cbAlign : 1;
    ALLOCATOR_PROPERTIES actual = {};
    return pAlloc->SetProperties(pRequest, &actual);
}

STDMETHODIMP CTestSourceOutputPin::Notify(IBaseFilter *pSelf, Quality q)
{
    CAutoLock lock(&m_csSeen);
    m_messages.push_back({pSelf, q});
    return m_hrQuality;
}

std::vector<CTestSourceOutputPin::QualityMessage> CTestSourceOutputPin::QualityMessages()
{
    CAutoLock lock(&m_csSeen);
    return m_messages;
}
