/*
 * Carries a stream from this pin to the connected input pin over two interfaces: samples go
 * through its IMemInputPin, while end of stream, flushes and segments go through its IPin.
 * CheckConnect obtains the IMemInputPin, CompleteConnect uses it to settle the allocator, and
 * BreakConnect drops both. Between those calls, Active commits the allocator so that
 * GetDeliveryBuffer can hand out samples for Deliver, and Inactive decommits it.
 */
#include "platform/baseclasses/CBaseOutputPin.h"

#include "platform/baseclasses/CMemAllocator.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"

#include <new>
#include <utility>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CBaseOutputPin::CBaseOutputPin(LPCTSTR objectName, CBaseFilter *pFilter, CCritSec *pLock,
                               HRESULT *phr, LPCWSTR pName) noexcept
    : CBasePin(objectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin *pPin)
{
    RETURN_IF_FAILED(CBasePin::CheckConnect(pPin));
    ComPtr<IMemInputPin> input;
    if (FAILED(pPin->QueryInterface(IID_PPV_ARGS(&input)))) {
        Trace(TraceCategory::Connection, L"output pin refuses to connect: the input pin has no IMemInputPin");
        return VFW_E_NO_TRANSPORT;
    }
    // Kept before the media type is even checked, because CompleteConnect needs it later; when the
    // attempt fails, CBasePin calls BreakConnect, which releases it again.
    m_pInputPin = std::move(input);
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // Decommitting before the release makes a GetBuffer call that is waiting for a sample
        // return with an error, even if the other pin still holds the allocator.
        m_pAllocator->Decommit();
        m_pAllocator.Reset();
    }
    m_pInputPin.Reset();
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin *)
{
    if (!m_pInputPin)
        return VFW_E_NO_TRANSPORT;
    ComPtr<IMemAllocator> allocator;
    RETURN_IF_FAILED(DecideAllocator(m_pInputPin.Get(), allocator.GetAddressOf()));
    m_pAllocator = std::move(allocator);
    return S_OK;
}

void CBaseOutputPin::SetAllocator(IMemAllocator *pAllocator) noexcept
{
    m_pAllocator = pAllocator;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    if (!pPin || !ppAlloc)
        return E_POINTER;
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored on purpose of the fallback: a pin that states no requirements leaves
    // the zeros in place, and an alignment of 0 then becomes 1, which means no constraint.
    pPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    ComPtr<IMemAllocator> allocator;
    HRESULT hr = pPin->GetAllocator(&allocator);
    if (SUCCEEDED(hr) && allocator) {
        // DecideBufferSize gets a copy that it may change, so the second attempt below starts
        // again from the input pin's own request.
        ALLOCATOR_PROPERTIES props = request;
        hr = DecideBufferSize(allocator.Get(), &props);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
        if (SUCCEEDED(hr)) {
            *ppAlloc = allocator.Detach();
            return S_OK;
        }
    }
    // Reached when the input pin offers no allocator, when its allocator cannot be sized, or when
    // NotifyAllocator refuses it. A failure with the pin's own allocator is final.
    allocator.Reset();
    RETURN_IF_FAILED(InitAllocator(&allocator));
    ALLOCATOR_PROPERTIES props = request;
    hr = DecideBufferSize(allocator.Get(), &props);
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
    RETURN_IF_FAILED(hr);
    *ppAlloc = allocator.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator **ppAlloc)
{
    return CMemAllocator::Create(ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStartTime,
                                          REFERENCE_TIME *pEndTime, DWORD dwFlags)
{
    if (!ppSample)
        return E_POINTER;
    *ppSample = nullptr;
    if (!m_pAllocator)
        return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample *pSample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    // Cleared before the allocator check, so a pin without an allocator also loses its old error
    // state.
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

STDMETHODIMP CBaseOutputPin::EndOfStream()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}
