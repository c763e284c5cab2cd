#include "platform/baseclasses/CTransInPlaceOutputPin.h"

#include "platform/baseclasses/CTransInPlaceFilter.h"
#include "platform/baseclasses/CTransInPlaceInputPin.h"
#include "platform/win32/ReturnIfFailed.h"

#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter,
                                               HRESULT *phr, LPCWSTR pName) noexcept
    : CTransformOutputPin(objectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

// Unlike a transform's output, this one may connect while the input is not
// connected: the input connects later with the output's type.
HRESULT CTransInPlaceOutputPin::CheckConnect(IPin *pPin)
{
    RETURN_IF_FAILED(m_pTIPFilter->CheckConnect(PINDIR_OUTPUT, pPin));
    return CBaseOutputPin::CheckConnect(pPin);
}

// The allocator is decided before the filter's hook runs, so that the hook
// can tell whether upstream has to be reconnected to share it.
HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin *pReceivePin)
{
    RETURN_IF_FAILED(CBaseOutputPin::CompleteConnect(pReceivePin));
    return m_pTIPFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType *pmt)
{
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK) {
        TraceRefusedType(L"output pin", *pmt, L"the filter's CheckInputType", hr);
        return hr;
    }
    CTransInPlaceInputPin *input = m_pTIPFilter->InPlaceInput();
    if (!input || !input->IsConnected() || *pmt == input->CurrentMediaType())
        return S_OK;
    // Another type means reconnecting the input with it later.
    if (input->GetConnected()->QueryAccept(pmt) == S_OK)
        return S_OK;
    TraceRefusedType(L"output pin", *pmt, L"the pin upstream of the input does not accept it");
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Position 0 is the input's type, which needs no reconnection; then come
// the other types the upstream pin offers, in its order. Alone the pin
// prefers nothing.
HRESULT CTransInPlaceOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (!pMediaType)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    CTransInPlaceInputPin *input = m_pTIPFilter->InPlaceInput();
    if (!input || !input->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    const CMediaType &current = input->CurrentMediaType();
    if (iPosition == 0)
        return pMediaType->Set(current);
    ComPtr<IEnumMediaTypes> upstream;
    if (FAILED(input->GetConnected()->EnumMediaTypes(&upstream)) || !upstream)
        return VFW_S_NO_MORE_ITEMS;
    int others = 0;
    for (;;) {
        AM_MEDIA_TYPE *raw = nullptr;
        ULONG fetched = 0;
        if (upstream->Next(1, &raw, &fetched) != S_OK || fetched != 1 || !raw)
            return VFW_S_NO_MORE_ITEMS;
        CMediaType offered;
        const HRESULT hr = offered.Set(*raw);
        DeleteMediaType(raw);
        RETURN_IF_FAILED(hr);
        if (offered != current && ++others == iPosition)
            return pMediaType->Set(offered);
    }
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
    // Downstream insists on its own buffers, we may not write into
    // upstream's, or there is no upstream yet: the filter then reconnects
    // the input to have upstream fill these buffers where it can.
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

HRESULT CTransInPlaceOutputPin::SizeForCopies()
{
    if (!m_pInputPin || !m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES request{};
    m_pInputPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;
    return DecideBufferSize(m_pAllocator.Get(), &request);
}
