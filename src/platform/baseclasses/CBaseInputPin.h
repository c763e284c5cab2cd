// An input pin that takes samples through IMemInputPin: it offers an
// allocator of its own when upstream has none, and refuses samples while
// the filter is stopped (VFW_E_WRONG_STATE) or the pin is flushing (S_FALSE).
#pragma once

#include "platform/baseclasses/CBasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin
{
public:
    CBaseInputPin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                  LPCWSTR pName) noexcept;
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    // Checks that a sample may be taken now; derived pins process it after.
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **pSamples, LONG nSamples, LONG *nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IQualityControl. Quality messages travel upstream, so one that reaches
    // an input pin is taken (S_OK) and dropped.
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;

    // Passes on a quality message that the filter does not act on, as sent
    // by this filter: to the quality manager if SetSink named one on this
    // pin, else to the IQualityControl of the upstream pin. Answers what the
    // receiver answers, or VFW_E_NOT_FOUND when there is no receiver.
    HRESULT PassNotify(const Quality &q);

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK when a sample may be received now.
    virtual HRESULT CheckStreaming();

    BOOL IsReadOnly() const noexcept { return m_bReadOnly; }
    BOOL IsFlushing() const noexcept { return m_bFlushing; }
    // The allocator in use, without a reference added (null before one is set).
    IMemAllocator *PeekAllocator() const noexcept { return m_pAllocator.Get(); }

protected:
    Microsoft::WRL::ComPtr<IMemAllocator> m_pAllocator;
    BOOL m_bReadOnly;
    // Set and cleared under the pin lock, read by the streaming thread.
    std::atomic<bool> m_bFlushing;
};
