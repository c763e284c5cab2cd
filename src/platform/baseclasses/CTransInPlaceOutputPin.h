// The output pin of an in-place filter: it offers the input's type and
// accepts a type the upstream pin would also take, and it hands
// downstream the allocator that upstream fills when downstream agrees.
#pragma once

#include "platform/baseclasses/CTransformOutputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceOutputPin : public CTransformOutputPin
{
public:
    CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter, HRESULT *phr,
                           LPCWSTR pName) noexcept;

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;

    // Asks downstream to take this allocator; keeps the current one if it refuses.
    HRESULT OfferAllocator(IMemAllocator *pAllocator, BOOL bReadOnly);

protected:
    CTransInPlaceFilter *m_pTIPFilter;
};
