// The output pin of an in-place filter. It connects before or after the
// input: alone it takes any type the filter takes, beside a connected input
// it offers the input's type first and then the other types upstream
// offers, and accepts another type only where upstream would take it too
// (the filter then reconnects the input with it). It hands downstream the
// allocator that upstream fills when downstream agrees.
#pragma once

#include "platform/baseclasses/CTransformOutputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceOutputPin : public CTransformOutputPin
{
public:
    CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter, HRESULT *phr,
                           LPCWSTR pName) noexcept;

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;

    // Asks downstream to take this allocator; keeps the current one if it refuses.
    HRESULT OfferAllocator(IMemAllocator *pAllocator, BOOL bReadOnly);
    // Sizes the downstream allocator for copies of upstream's samples.
    HRESULT SizeForCopies();

protected:
    CTransInPlaceFilter *m_pTIPFilter;
};
