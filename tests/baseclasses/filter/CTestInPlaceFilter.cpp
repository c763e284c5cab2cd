#include "CTestInPlaceFilter.h"

#include "platform/baseclasses/CTransInPlaceInputPin.h"
#include "platform/baseclasses/CTransInPlaceOutputPin.h"

#include <uuids.h>
#include <vfwmsgs.h>

namespace {

// {6C1B7E52-3F0A-4C8E-9D61-0F4B2A7C9E31}
const CLSID CLSID_TestInPlace = {0x6c1b7e52, 0x3f0a, 0x4c8e, {0x9d, 0x61, 0x0f, 0x4b, 0x2a, 0x7c, 0x9e, 0x31}};

} // namespace

CTestInPlaceFilter::CTestInPlaceFilter(bool modifiesData)
    : CTransInPlaceFilter(L"Test in-place filter", nullptr, CLSID_TestInPlace, nullptr, modifiesData)
{
}

HRESULT CTestInPlaceFilter::CheckInputType(const CMediaType *mtIn)
{
    return IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestInPlaceFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt)
{
    CBasePin *pin = direction == PINDIR_INPUT ? static_cast<CBasePin *>(m_pInput)
                                              : static_cast<CBasePin *>(m_pOutput);
    CAutoLock lock(&m_csSeen);
    ++(direction == PINDIR_INPUT ? m_seen.setInputType : m_seen.setOutputType);
    if (pin->CurrentMediaType() != *pmt)
        m_seen.typeSetBeforeHook = false;
    return S_OK;
}

HRESULT CTestInPlaceFilter::Transform(IMediaSample *pSample)
{
    BYTE *data = nullptr;
    LONG length = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&data)))
        return E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    CAutoLock lock(&m_csSeen);
    try {
        m_seen.samples.push_back(pSample);
        m_seen.bytes.insert(m_seen.bytes.end(), data, data + length);
        m_seen.starts.push_back(timed ? start : -1);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTestInPlaceFilter::Receive(IMediaSample *pSample)
{
    {
        CAutoLock lock(&m_csSeen);
        try {
            m_seen.arrived.push_back(pSample);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return CTransInPlaceFilter::Receive(pSample);
}

HRESULT CTestInPlaceFilter::StartStreaming()
{
    CAutoLock lock(&m_csSeen);
    ++m_seen.startStreaming;
    return m_hrStart;
}

HRESULT CTestInPlaceFilter::StopStreaming()
{
    CAutoLock lock(&m_csSeen);
    ++m_seen.stopStreaming;
    return m_hrStop;
}

void CTestInPlaceFilter::SetStreamingResults(HRESULT start, HRESULT stop)
{
    CAutoLock lock(&m_csSeen);
    m_hrStart = start;
    m_hrStop = stop;
}

HRESULT CTestInPlaceFilter::AlterQuality(const Quality &)
{
    CAutoLock lock(&m_csSeen);
    ++m_seen.qualityOffered;
    return m_hrQuality;
}

void CTestInPlaceFilter::SetQualityAnswer(HRESULT hr)
{
    CAutoLock lock(&m_csSeen);
    m_hrQuality = hr;
}

CTestInPlaceFilter::Seen CTestInPlaceFilter::Snapshot()
{
    CAutoLock lock(&m_csSeen);
    return m_seen;
}

void CTestInPlaceFilter::Forget()
{
    CAutoLock lock(&m_csSeen);
    m_seen.arrived.clear();
    m_seen.samples.clear();
    m_seen.bytes.clear();
    m_seen.starts.clear();
}

IMemAllocator *CTestInPlaceFilter::InputAllocator()
{
    return InputPin() ? InputPin()->PeekAllocator() : nullptr;
}

IMemAllocator *CTestInPlaceFilter::OutputAllocator()
{
    return OutputPin() ? OutputPin()->PeekAllocator() : nullptr;
}
