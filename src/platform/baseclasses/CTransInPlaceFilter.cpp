#include "platform/baseclasses/CTransInPlaceFilter.h"

#include "platform/baseclasses/CTransInPlaceInputPin.h"
#include "platform/baseclasses/CTransInPlaceOutputPin.h"
#include "platform/win32/ReturnIfFailed.h"

#include <cstring>
#include <new>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT *,
                                         bool bModifiesData) noexcept
    : CTransformFilter(name, outer, clsid), m_bModifiesData(bModifiesData)
{
}

bool CTransInPlaceFilter::CreatePins()
{
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransInPlaceInputPin(L"TransInPlace input pin", this, &hr, L"Input");
    if (!m_pInput || FAILED(hr))
        return false;
    m_pOutput = new (std::nothrow) CTransInPlaceOutputPin(L"TransInPlace output pin", this, &hr, L"Output");
    return m_pOutput && SUCCEEDED(hr);
}

CTransInPlaceInputPin *CTransInPlaceFilter::InPlaceInput() const noexcept
{
    return static_cast<CTransInPlaceInputPin *>(m_pInput);
}

CTransInPlaceOutputPin *CTransInPlaceFilter::InPlaceOutput() const noexcept
{
    return static_cast<CTransInPlaceOutputPin *>(m_pOutput);
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType *, const CMediaType *)
{
    return S_OK;
}

HRESULT CTransInPlaceFilter::GetMediaType(int, CMediaType *)
{
    return E_UNEXPECTED;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProperties)
{
    if (!pAlloc || !pProperties)
        return E_POINTER;
    // Our own buffers must hold whatever upstream puts in its samples.
    ALLOCATOR_PROPERTIES request = *pProperties;
    IMemAllocator *upstream = m_pInput ? m_pInput->PeekAllocator() : nullptr;
    ALLOCATOR_PROPERTIES theirs{};
    if (upstream && SUCCEEDED(upstream->GetProperties(&theirs))) {
        if (theirs.cbBuffer > request.cbBuffer)
            request.cbBuffer = theirs.cbBuffer;
        if (theirs.cBuffers > request.cBuffers)
            request.cBuffers = theirs.cBuffers;
    }
    if (request.cBuffers < 1)
        request.cBuffers = 1;
    if (request.cbBuffer < 1)
        request.cbBuffer = 1;
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(pAlloc->SetProperties(&request, &actual));
    if (actual.cbBuffer < request.cbBuffer || actual.cBuffers < 1)
        return E_FAIL;
    *pProperties = actual;
    return S_OK;
}

// Both pins carry one type and, where they can, one allocator: the pin that
// connects second has the other reconnected when the two differ. A type
// that differs makes the reconnection part of the connection: its failure
// fails it. An allocator that differs only costs copies, so the input is
// reconnected for it only where upstream would share downstream's buffers,
// and a failure leaves the copies. The input's allocator is decided after
// its own connection completes, so only the output's side compares them.
HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin *)
{
    CTransInPlaceInputPin *input = InPlaceInput();
    CTransInPlaceOutputPin *output = InPlaceOutput();
    if (!input || !output)
        return S_OK;
    if (dir == PINDIR_INPUT) {
        if (output->IsConnected() && input->CurrentMediaType() != output->CurrentMediaType())
            return ReconnectPin(output, &input->CurrentMediaType());
        return S_OK;
    }
    if (!input->IsConnected())
        return S_OK;
    // The output's type stays put while the input reconnects with it.
    const CMediaType &type = output->CurrentMediaType();
    if (input->CurrentMediaType() != type)
        return ReconnectPin(input, &type);
    IMemAllocator *upstream = input->PeekAllocator();
    const bool separate = upstream && upstream != output->PeekAllocator();
    if (separate && !(m_bModifiesData && input->IsReadOnly()) && input->GetConnected()->QueryAccept(&type) == S_OK)
        ReconnectPin(input, &type);
    return S_OK;
}

bool CTransInPlaceFilter::MustCopy() const noexcept
{
    IMemAllocator *upstream = m_pInput->PeekAllocator();
    IMemAllocator *downstream = m_pOutput->PeekAllocator();
    if (upstream != downstream)
        return true;
    return m_bModifiesData && m_pInput->IsReadOnly();
}

IMediaSample *CTransInPlaceFilter::Copy(IMediaSample *pSource, HRESULT *phr)
{
    ComPtr<IMediaSample> dest;
    *phr = InitializeOutputSample(pSource, dest.GetAddressOf());
    if (FAILED(*phr))
        return nullptr;
    BYTE *from = nullptr;
    BYTE *to = nullptr;
    LONG length = pSource->GetActualDataLength();
    if (length < 0 || length > dest->GetSize()) {
        *phr = VFW_E_BUFFER_OVERFLOW;
        return nullptr;
    }
    if (length > 0) {
        if (FAILED(*phr = pSource->GetPointer(&from)) || FAILED(*phr = dest->GetPointer(&to)))
            return nullptr;
        std::memcpy(to, from, static_cast<size_t>(length));
    }
    *phr = dest->SetActualDataLength(length);
    if (FAILED(*phr))
        return nullptr;
    return dest.Detach();
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    if (!m_pOutput->IsConnected()) {
        // Nowhere to go: the hook still sees it where it may, then it is dropped.
        if (!(m_bModifiesData && m_pInput->IsReadOnly()))
            Transform(pSample);
        return S_OK;
    }
    // Owns the copy, when one is needed; the caller owns pSample.
    ComPtr<IMediaSample> copy;
    IMediaSample *sample = pSample;
    if (MustCopy()) {
        HRESULT hr = S_OK;
        *copy.GetAddressOf() = Copy(pSample, &hr);
        if (!copy)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        sample = copy.Get();
    }
    HRESULT hr = Transform(sample);
    RETURN_IF_FAILED(hr);
    if (hr == S_FALSE) {
        m_bSampleSkipped = TRUE;
        return S_OK;
    }
    return m_pOutput->Deliver(sample);
}
