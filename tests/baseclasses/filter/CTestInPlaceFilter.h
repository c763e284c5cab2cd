// A test in-place filter: it accepts any audio and records the samples that
// arrive from upstream, what its transform hook sees (the samples, their
// bytes in order, their times) and what the connection hooks were told.
#pragma once

#include "platform/baseclasses/CTransInPlaceFilter.h"

#include <vector>

class CTestInPlaceFilter : public CTransInPlaceFilter
{
public:
    struct Seen
    {
        // As they arrived from upstream, before any copy.
        std::vector<IMediaSample *> arrived;
        // As the transform hook saw them.
        std::vector<IMediaSample *> samples;
        std::vector<BYTE> bytes;
        std::vector<REFERENCE_TIME> starts;
        int setInputType = 0;
        int setOutputType = 0;
        // SetMediaType found the pin's type already set to the one it was given.
        bool typeSetBeforeHook = true;
        int startStreaming = 0;
        int stopStreaming = 0;
        int qualityOffered = 0;
    };

    // modifiesData: the transform writes into samples (it inverts no bits;
    // the flag only steers the allocator and copy decisions).
    explicit CTestInPlaceFilter(bool modifiesData = false);

    HRESULT CheckInputType(const CMediaType *mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt) override;
    HRESULT Transform(IMediaSample *pSample) override;
    HRESULT Receive(IMediaSample *pSample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // Counts the message and answers what SetQualityAnswer chose (S_FALSE:
    // pass it on).
    HRESULT AlterQuality(const Quality &q) override;

    // What the streaming hooks answer from now on.
    void SetStreamingResults(HRESULT start, HRESULT stop);
    void SetQualityAnswer(HRESULT hr);

    Seen Snapshot();
    void Forget();
    // The allocators on each side, for checking the sharing decisions.
    IMemAllocator *InputAllocator();
    IMemAllocator *OutputAllocator();

private:
    CCritSec m_csSeen;
    Seen m_seen;
    HRESULT m_hrStart = S_OK;
    HRESULT m_hrStop = S_OK;
    HRESULT m_hrQuality = S_FALSE;
};
