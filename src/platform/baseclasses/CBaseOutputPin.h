// An output pin that delivers through the connected pin's IMemInputPin:
// it decides the allocator at connection, commits it while the filter is
// active, and passes samples, end of stream, flushes and segments on.
#pragma once

#include "platform/baseclasses/CBasePin.h"

#include <wrl/client.h>

class CBaseOutputPin : public CBasePin
{
public:
    CBaseOutputPin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                   LPCWSTR pName) noexcept;
    ~CBaseOutputPin() override;

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The downstream allocator if it offers one, else ours; either way sized
    // by DecideBufferSize and announced with NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *ppropInputRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator **ppAlloc);
    virtual HRESULT GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStartTime,
                                      REFERENCE_TIME *pEndTime, DWORD dwFlags);

    virtual HRESULT Deliver(IMediaSample *pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // An output pin receives none of these.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    IMemAllocator *PeekAllocator() const noexcept { return m_pAllocator.Get(); }
    IMemInputPin *ConnectedIMemInputPin() const noexcept { return m_pInputPin.Get(); }

protected:
    // Replaces the allocator in use (a reference is added to the new one).
    void SetAllocator(IMemAllocator *pAllocator) noexcept;

    Microsoft::WRL::ComPtr<IMemAllocator> m_pAllocator;
    Microsoft::WRL::ComPtr<IMemInputPin> m_pInputPin;
};
