// The output pin of a transform filter. It connects only once the input is
// connected, and it answers IMediaSeeking and IMediaPosition by passing
// them to the pin upstream of the filter's input.
#pragma once

#include "platform/baseclasses/CBaseOutputPin.h"
#include "platform/baseclasses/CCritSec.h"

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
