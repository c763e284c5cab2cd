/*
 * Joins a transform filter to the pin downstream and lets the filter decide on types, buffer sizes
 * and quality messages. CheckConnect, CheckMediaType and GetMediaType need a connected input,
 * because what the filter can put out depends on what it takes in. The seeking interfaces come
 * from a helper object that is made on first request under a lock of its own, and quality messages
 * that the filter leaves alone go on to the input pin.
 */
#include "platform/baseclasses/CTransformOutputPin.h"

#include "platform/baseclasses/CPosPassThru.h"
#include "platform/baseclasses/CTransformFilter.h"
#include "platform/baseclasses/CTransformInputPin.h"
#include "platform/win32/ReturnIfFailed.h"

#include <new>
#include <utility>
#include <vfwmsgs.h>

CTransformOutputPin::CTransformOutputPin(LPCTSTR objectName, CTransformFilter *pTransformFilter,
                                         HRESULT *phr, LPCWSTR pName) noexcept
    : CBaseOutputPin(objectName, pTransformFilter, pTransformFilter->FilterLock(), phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

// Defined here because releasing m_pPosition needs the full CPosPassThru, which the header only
// declares.
CTransformOutputPin::~CTransformOutputPin() = default;

// Never under the filter lock: the streaming thread asks for the pass-through
// while it holds the receive lock (a downstream end of stream asks upstream
// for the stop position), and Stop takes the filter lock before the receive
// lock.
CPosPassThru *CTransformOutputPin::PositionPassThru(HRESULT &hr)
{
    CAutoLock lock(&m_csPosition);
    hr = S_OK;
    if (!m_pPosition) {
        auto *pass = new (std::nothrow) CPosPassThru(L"Transform pass-through", GetOwner(), &hr,
                                                     static_cast<IPin *>(m_pTransformFilter->InputPin()));
        if (!pass) {
            hr = E_OUTOFMEMORY;
            return nullptr;
        }
        // A new object starts with a count of 0; this makes it 1, so the single release by the
        // owner below deletes it. That also covers a constructor that reported a failure: the
        // object goes, m_pPosition stays null and the next request tries again.
        pass->NonDelegatingAddRef();
        std::unique_ptr<CPosPassThru, CReleaseInner> owner(pass);
        if (FAILED(hr))
            return nullptr;
        m_pPosition = std::move(owner);
    }
    return m_pPosition.get();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)) {
        HRESULT hr = S_OK;
        CPosPassThru *position = PositionPassThru(hr);
        // The non-delegating lookup is needed: QueryInterface would go to the helper's outer
        // object, which is this pin's owner, and end up here again.
        return position ? position->NonDelegatingQueryInterface(riid, ppv) : hr;
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin *pPin)
{
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    RETURN_IF_FAILED(m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin));
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *pReceivePin)
{
    // The filter's hook runs before the base step, in which the allocator is decided;
    // CTransInPlaceOutputPin reverses the two.
    RETURN_IF_FAILED(m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin));
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *mtOut)
{
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected()) {
        TraceRefusedType(L"output pin", *mtOut, L"the input pin is not connected");
        return E_INVALIDARG;
    }
    const HRESULT hr = m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), mtOut);
    if (hr != S_OK)
        TraceRefusedType(L"output pin", *mtOut, L"the filter's CheckTransform", hr);
    return hr;
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *pmt)
{
    RETURN_IF_FAILED(CBasePin::SetMediaType(pmt));
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp)
{
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter *, Quality q)
{
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    // Only S_FALSE goes on to the input pin: S_OK means the filter has acted, and a failure is
    // returned to the sender as it is.
    if (hr != S_FALSE)
        return hr;
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    return input ? input->PassNotify(q) : VFW_E_NOT_FOUND;
}
