#include "platform/baseclasses/CTransformOutputPin.h"

#include "platform/baseclasses/CPosPassThru.h"
#include "platform/baseclasses/CTransformFilter.h"
#include "platform/baseclasses/CTransformInputPin.h"

#include <new>
#include <vfwmsgs.h>

CTransformOutputPin::CTransformOutputPin(LPCTSTR objectName, CTransformFilter *pTransformFilter,
                                         HRESULT *phr, LPCWSTR pName) noexcept
    : CBaseOutputPin(objectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter), m_pPosition(nullptr)
{
}

CTransformOutputPin::~CTransformOutputPin()
{
    if (m_pPosition)
        m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)) {
        // Never under the filter lock: the streaming thread asks for these
        // while it holds the receive lock (a downstream end of stream asks
        // upstream for the stop position), and Stop takes the filter lock
        // before the receive lock.
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            auto *pass = new (std::nothrow) CPosPassThru(
                L"Transform pass-through", GetOwner(), &hr,
                static_cast<IPin *>(m_pTransformFilter->InputPin()));
            if (!pass)
                return E_OUTOFMEMORY;
            pass->NonDelegatingAddRef();
            if (FAILED(hr)) {
                pass->NonDelegatingRelease();
                return hr;
            }
            // Another thread may have made one first; the first one stays.
            if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile *>(&m_pPosition), pass,
                                                  nullptr) != nullptr)
                pass->NonDelegatingRelease();
        }
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin *pPin)
{
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *pReceivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *mtOut)
{
    CTransformInputPin *input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *pmt)
{
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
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
