// The output pin of a transform filter. It connects only once the input is
// connected, it answers IMediaSeeking and IMediaPosition by passing them to
// the pin upstream of the filter's input, and it offers each quality
// message from downstream to the filter, then to the input pin to pass on.
#pragma once

#include "platform/baseclasses/CBaseOutputPin.h"
#include "platform/win32/CCritSec.h"

#include <memory>

class CPosPassThru;
class CTransformFilter;

class CTransformOutputPin : public CBaseOutputPin
{
public:
    CTransformOutputPin(LPCTSTR objectName, CTransformFilter *pTransformFilter, HRESULT *phr,
                        LPCWSTR pName) noexcept;
    ~CTransformOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *mtOut) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

    // IQualityControl: the filter's AlterQuality first; what it leaves
    // (S_FALSE) goes on through the input pin's PassNotify, whose answer is
    // returned. The quality manager that routes it is the input pin's: a
    // sink set on this pin is recorded but passes nothing.
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;

protected:
    CTransformFilter *m_pTransformFilter;

private:
    // Null with hr set when it cannot be made.
    CPosPassThru *PositionPassThru(HRESULT &hr);

    // The seeking pass-through, made on first request and kept for the
    // pin's life.
    std::unique_ptr<CPosPassThru, CReleaseInner> m_pPosition;
    // Guards the making of m_pPosition only; nothing is called while held.
    CCritSec m_csPosition;
};
