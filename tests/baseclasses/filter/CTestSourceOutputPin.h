// The output pin of the test source: one PCM type, a small allocator, and a
// quality counter that records every quality message it is sent and answers
// them with what the test chose.
#pragma once

#include "platform/baseclasses/CBaseOutputPin.h"

#include <mmreg.h>

#include <vector>

class CTestSourceFilter;

class CTestSourceOutputPin : public CBaseOutputPin
{
public:
    struct QualityMessage
    {
        IBaseFilter *sender;
        Quality quality;
    };

    CTestSourceOutputPin(CTestSourceFilter *pFilter, CCritSec *pLock, HRESULT *phr, const WAVEFORMATEX &format);

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

    // Records the message (the sender without a reference) and answers the
    // chosen result.
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;

    void SetQualityResult(HRESULT hr) noexcept { m_hrQuality = hr; }
    std::vector<QualityMessage> QualityMessages();

private:
    CMediaType m_type;
    CCritSec m_csSeen;
    std::vector<QualityMessage> m_messages;
    HRESULT m_hrQuality = S_OK;
};
