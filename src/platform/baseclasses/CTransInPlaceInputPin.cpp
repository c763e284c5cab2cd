/*
 * Negotiates the input side of an in-place transform so that upstream, filter and downstream can
 * agree on one media type and one allocator. GetAllocator proposes downstream's allocator, and
 * NotifyAllocator takes upstream's final choice and brings the output pin into line with it. The
 * media type methods likewise consult the output's connection. The output may be missing or
 * unconnected at any of these calls, and each then falls back to what the input can decide alone.
 */
#include "platform/baseclasses/CTransInPlaceInputPin.h"

#include "platform/baseclasses/CTransInPlaceFilter.h"
#include "platform/baseclasses/CTransInPlaceOutputPin.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"

#include <vfwmsgs.h>
#include <wrl/client.h>

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR objectName, CTransInPlaceFilter *pFilter,
                                             HRESULT *phr, LPCWSTR pName) noexcept
    : CTransformInputPin(objectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin *output = m_pTIPFilter->InPlaceOutput();
    IMemAllocator *downstream = output ? output->PeekAllocator() : nullptr;
    // Sharing is ruled out only when the filter writes into samples and upstream's are read-only.
    // A filter that merely looks at the data can share read-only buffers.
    bool mayShare = !(m_pTIPFilter->ModifiesData() && m_bReadOnly);
    if (downstream && mayShare)
        return GetInterface(downstream, reinterpret_cast<void **>(ppAllocator));
    return CTransformInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin *output = m_pTIPFilter->InPlaceOutput();
    // An allocator counts as downstream's only while the output is connected; otherwise there is
    // nobody to agree with yet.
    IMemAllocator *downstream = output && output->IsConnected() ? output->PeekAllocator() : nullptr;
    const bool mustCopy = m_pTIPFilter->ModifiesData() && bReadOnly;
    // A filter that writes into read-only samples copies each into a
    // downstream buffer; were upstream's sample one of those too, a
    // one-buffer allocator would wait for itself forever.
    if (mustCopy && pAllocator == downstream) {
        Trace(TraceCategory::Connection, L"input pin refuses the allocator: it is downstream's, and the filter "
                                         L"must copy read-only samples into downstream's buffers");
        return E_FAIL;
    }
    // The base call replaces the allocator, so this reference keeps the old one alive for the
    // rollback below.
    const Microsoft::WRL::ComPtr<IMemAllocator> previous = m_pAllocator;
    const BOOL previousReadOnly = m_bReadOnly;
    RETURN_IF_FAILED(CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly));
    // Either the output is not yet connected, and CompleteConnect compares the allocators when it
    // is, or both sides already share one.
    if (!downstream || pAllocator == downstream)
        return S_OK;
    // Offer upstream's buffers to downstream too, if they can go there as they are.
    if (!mustCopy && SUCCEEDED(output->OfferAllocator(pAllocator, bReadOnly)))
        return S_OK;
    // Two allocators: every sample is copied into a downstream buffer,
    // which must hold what upstream puts in its own.
    const HRESULT hr = output->SizeForCopies();
    // Upstream is told its choice failed, so the pin returns to the allocator and read-only flag
    // it had before the call.
    if (FAILED(hr)) {
        m_pAllocator = previous;
        m_bReadOnly = previousReadOnly;
    }
    return hr;
}

// Upstream gets downstream's own requirements, since its samples may end up there unchanged. With
// no downstream pin there are none to report.
STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    CTransInPlaceOutputPin *output = m_pTIPFilter->InPlaceOutput();
    IMemInputPin *downstream = output ? output->ConnectedIMemInputPin() : nullptr;
    if (!downstream)
        return E_NOTIMPL;
    return downstream->GetAllocatorRequirements(pProps);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType *pmt)
{
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    // Anything but S_OK refuses the type, S_FALSE included.
    if (hr != S_OK) {
        TraceRefusedType(L"input pin", *pmt, L"the filter's CheckInputType", hr);
        return hr;
    }
    // The same type has to go out again, so a connected downstream pin must accept it too. With
    // the output unconnected, the filter's check is enough.
    CTransInPlaceOutputPin *output = m_pTIPFilter->InPlaceOutput();
    if (!output || !output->IsConnected())
        return S_OK;
    if (output->GetConnected()->QueryAccept(pmt) == S_OK)
        return S_OK;
    TraceRefusedType(L"input pin", *pmt, L"the pin downstream of the output does not accept it");
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceInputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (!pMediaType)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    CTransInPlaceOutputPin *output = m_pTIPFilter->InPlaceOutput();
    // The output's current type is the only one proposed, at position 0. Until the output is
    // connected, the input has no preference and the list is empty.
    if (iPosition > 0 || !output || !output->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(output->CurrentMediaType());
}
