// The input pin of an in-place filter. Once the output is connected it takes
// only types downstream accepts, and it offers upstream the allocator that
// downstream uses, so that one set of buffers serves both sides.
#pragma once

#include "platform/baseclasses/CTransformInputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin
{
public:
    CTransInPlaceInputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter, HRESULT *phr,
                          LPCWSTR pName) noexcept;

    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    // The output's type once the output is connected; nothing before.
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

protected:
    CTransInPlaceFilter *m_pTIPFilter;
};
