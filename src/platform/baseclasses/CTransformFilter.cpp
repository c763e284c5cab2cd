/*
 * Drives samples through a filter with one input and one output pin. Both pins are made on the
 * first GetPin; the input pin then hands samples to Receive, which copies their properties to a
 * fresh output buffer, lets the derived Transform fill it and delivers it downstream. InitStream
 * and CleanupStream bracket this with StartStreaming and StopStreaming, under the same receive
 * lock that the input pin holds for samples. Two flags carry over between calls: whether the end
 * of stream was sent and whether a sample was dropped.
 */
#include "platform/baseclasses/CTransformFilter.h"

#include "platform/baseclasses/CTransformInputPin.h"
#include "platform/baseclasses/CTransformOutputPin.h"
#include "platform/win32/ReturnIfFailed.h"

#include <new>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CTransformFilter::CTransformFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid) noexcept
    : CBaseFilter(name, outer, &m_csFilter, clsid), m_bEOSDelivered(FALSE),
      m_bSampleSkipped(FALSE), m_bQualityChanged(FALSE), m_pInput(nullptr), m_pOutput(nullptr)
{
}

CTransformFilter::~CTransformFilter()
{
    // Deleted in the body, while the two critical sections that the pins reach through the filter
    // still exist.
    delete m_pInput;
    delete m_pOutput;
}

bool CTransformFilter::CreatePins()
{
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin(L"Transform input pin", this, &hr, L"Input");
    if (!m_pInput || FAILED(hr))
        return false;
    m_pOutput = new (std::nothrow) CTransformOutputPin(L"Transform output pin", this, &hr, L"Output");
    return m_pOutput && SUCCEEDED(hr);
}

CBasePin *CTransformFilter::GetPin(int n)
{
    CAutoLock lock(&m_csFilter);
    // Both pins exist or neither does: a failure halfway deletes what was made, and the next call
    // tries again. Code that has checked m_pInput may therefore use m_pOutput unchecked, as
    // InitStream does.
    if (!m_pInput && !CreatePins()) {
        delete m_pInput;
        delete m_pOutput;
        m_pInput = nullptr;
        m_pOutput = nullptr;
        return nullptr;
    }
    switch (n) {
    case 0:
        return m_pInput;
    case 1:
        return m_pOutput;
    default:
        return nullptr;
    }
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    // Creates the pins before the lookup.
    GetPin(0);
    return CBaseFilter::FindPin(Id, ppPin);
}

HRESULT CTransformFilter::InitStream()
{
    if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing will ever arrive: tell downstream at once.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        return S_OK;
    }
    if (!m_pOutput->IsConnected())
        return S_OK; // Samples are taken and dropped.
    // Holding the receive lock keeps samples out until StartStreaming has returned.
    CAutoLock receiving(&m_csReceive);
    return StartStreaming();
}

// The pins are inactive by now: the input refuses further samples and no
// thread waits for a buffer any more, so the one being received is the
// last to wait for.
HRESULT CTransformFilter::CleanupStream()
{
    if (m_pInput && m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        CAutoLock receiving(&m_csReceive);
        RETURN_IF_FAILED(StopStreaming());
    }
    m_bEOSDelivered = FALSE;
    return S_OK;
}

// Not pure, because a filter that replaces Receive may have no use for it; one that keeps Receive
// must override it, or its samples fail here.
HRESULT CTransformFilter::Transform(IMediaSample *, IMediaSample *)
{
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::AlterQuality(const Quality &)
{
    return S_FALSE;
}

HRESULT CTransformFilter::StartStreaming()
{
    return S_OK;
}

HRESULT CTransformFilter::StopStreaming()
{
    return S_OK;
}

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType *)
{
    return S_OK;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin *)
{
    return S_OK;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION)
{
    return S_OK;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin *)
{
    return S_OK;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample)
{
    *ppOutSample = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    // Three outcomes: S_OK means both times are valid, another success code that only the start
    // is, and a failure that the sample has no time, so none is set on the output.
    HRESULT timed = pSample->GetTime(&start, &stop);
    ComPtr<IMediaSample> out;
    RETURN_IF_FAILED(m_pOutput->GetDeliveryBuffer(&out, SUCCEEDED(timed) ? &start : nullptr,
                                                  timed == S_OK ? &stop : nullptr, 0));
    if (SUCCEEDED(timed))
        out->SetTime(&start, timed == S_OK ? &stop : nullptr);
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    // S_OK is 0 and S_FALSE is 1, so the comparison is needed to get a BOOL; passing the result
    // straight on would reverse the flag.
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    out->SetPreroll(pSample->IsPreroll() == S_OK);
    // If Transform drops sample 2 of 4, sample 3 goes out marked as a discontinuity and the flag
    // is cleared, so sample 4 keeps its own mark.
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    m_bSampleSkipped = FALSE;
    AM_MEDIA_TYPE *type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type) {
        const HRESULT hr = out->SetMediaType(type);
        // The caller owns the type that GetMediaType returned, so it is freed before the result is
        // checked and a refusal leaks nothing.
        DeleteMediaType(type);
        RETURN_IF_FAILED(hr);
    }
    *ppOutSample = out.Detach();
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    ComPtr<IMediaSample> out;
    RETURN_IF_FAILED(InitializeOutputSample(pSample, &out));
    const HRESULT hr = Transform(pSample, out.Get());
    RETURN_IF_FAILED(hr);
    if (hr == S_FALSE) {
        // The derived filter dropped this one; the next starts a discontinuity.
        m_bSampleSkipped = TRUE;
        // S_FALSE would tell upstream to stop sending, so the drop is reported as success.
        return S_OK;
    }
    return m_pOutput->Deliver(out.Get());
}

// With no connected output there is nobody to tell, which counts as success; the flush and segment
// calls below do the same.
HRESULT CTransformFilter::EndOfStream()
{
    if (!m_pOutput)
        return S_OK;
    m_bEOSDelivered = TRUE;
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush()
{
    return m_pOutput && m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput && m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_pOutput && m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate)
                                                 : S_OK;
}
