#include "platform/baseclasses/CTransInPlaceOutputPin.h"

#include "platform/baseclasses/CTransInPlaceFilter.h"
#include "platform/baseclasses/CTransInPlaceInputPin.h"

#include <vfwmsgs.h>

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter,
                                               HRESULT *phr, LPCWSTR pName) noexcept
    : CTransformOutputPin(objectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType *pmt)
{
    CTransInPlaceInputPin *input = m_pTIPFilter->InPlaceInput();
    if (!input || !input->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    if (*pmt == input->CurrentMediaType())
        return S_OK;
    // Another type means reconnecting the input with it later.
    return input->GetConnected()->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (!pMediaType)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    CTransInPlaceInputPin *input = m_pTIPFilter->InPlaceInput();
    if (!input || !input->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(input->CurrentMediaType());
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    if (!pPin || !ppAlloc)
        return E_POINTER;
    *ppAlloc = nullptr;
    CTransInPlaceInputPin *input = m_pTIPFilter->InPlaceInput();
    IMemAllocator *upstream = input ? input->PeekAllocator() : nullptr;
    BOOL readOnly = input ? input->IsReadOnly() : FALSE;
    if (upstream && !(m_pTIPFilter->ModifiesData() && readOnly) &&
        SUCCEEDED(pPin->NotifyAllocator(upstream, readOnly)))
        return GetInterface(upstream, reinterpret_cast<void **>(ppAlloc));
    // Downstream insists on its own buffers (or we may not write into
    // upstream's): samples will be copied across.
    return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::OfferAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pInputPin->NotifyAllocator(pAllocator, bReadOnly);
    if (SUCCEEDED(hr))
        SetAllocator(pAllocator);
    return hr;
}
