// The output pin of the test source: it offers its list of types and takes
// only those, and while its filter is active a thread of its own delivers
// the samples, then end of stream. It records every sample it delivered.
#pragma once

#include "platform/baseclasses/CBaseOutputPin.h"
#include "platform/baseclasses/CCritSec.h"

#include <thread>
#include <vector>

class CTestSourceOutputPin : public CBaseOutputPin
{
public:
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
};
