// The input pin of the test renderer: any audio type (or only PCM at one
// sample rate), none offered, samples handed to the filter's recorder.
#pragma once

#include "platform/baseclasses/CBaseInputPin.h"

class CTestSinkFilter;

class CTestSinkInputPin : public CBaseInputPin
{
public:
    CTestSinkInputPin(CTestSinkFilter *pFilter, CCritSec *pLock, HRESULT *phr, bool insistOnOwnAllocator);

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    // From now on only wave formats of this rate are accepted (0: any audio).
    void AcceptOnlyRate(DWORD samplesPerSec) noexcept { m_onlyRate = samplesPerSec; }
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CTestSinkFilter *m_pSink;
    bool m_bInsistOnOwnAllocator;
    DWORD m_onlyRate = 0;
};
