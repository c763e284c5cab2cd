// The output pin of the test source: it offers its list of types and takes
// only those, and while its filter is active a thread of its own delivers
// the samples, then end of stream. It records every sample it delivered,
// and every quality message it is sent, which it answers with what the test
// chose.
#pragma once

#include "platform/baseclasses/CBaseOutputPin.h"
#include "platform/win32/CCritSec.h"

#include <thread>
#include <vector>

class CTestSourceOutputPin : public CBaseOutputPin
{
public:
    struct QualityMessage
    {
        IBaseFilter *sender;
        Quality quality;
    };

    struct Options
    {
        // Never use the allocator the downstream pin offers.
        bool insistOnOwnAllocator = false;
        // Announce the samples as read-only.
        bool readOnly = false;
        int samples = 8;
        DWORD framesPerSample = 441;
    };

    CTestSourceOutputPin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, std::vector<CMediaType> types,
                         const Options &options);
    ~CTestSourceOutputPin() override;

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Records the message (the sender without a reference) and answers the
    // chosen result.
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    void SetQualityResult(HRESULT hr) noexcept { m_hrQuality = hr; }
    std::vector<QualityMessage> QualityMessages();

    // The samples delivered so far and their bytes, in order.
    std::vector<IMediaSample *> Delivered();
    std::vector<BYTE> Bytes();
    void Forget();

private:
    void Stream() noexcept;
    HRESULT OfferTo(IMemInputPin *pPin, IMemAllocator *pAlloc);
    void Join() noexcept;

    const std::vector<CMediaType> m_types;
    const Options m_options;
    std::thread m_thread;
    CCritSec m_csSeen;
    std::vector<IMediaSample *> m_delivered;
    std::vector<BYTE> m_bytes;
    std::vector<QualityMessage> m_messages;
    HRESULT m_hrQuality = S_OK;
};
