#include "CTestSinkFilter.h"

#include "CTestSinkInputPin.h"
#include "platform/baseclasses/CPosPassThru.h"

#include <evcode.h>
#include <vfwmsgs.h>
#include <new>

namespace {

// Far beyond any gate a test closes on purpose.
constexpr DWORD kGateTimeoutMs = 120000;

// {0E5D2B71-8A44-4F3B-B2C7-5A9E61D0C4F8}
const CLSID CLSID_TestSink = {0x0e5d2b71, 0x8a44, 0x4f3b, {0xb2, 0xc7, 0x5a, 0x9e, 0x61, 0xd0, 0xc4, 0xf8}};

} // namespace

CTestSinkFilter::CTestSinkFilter(bool insistOnOwnAllocator)
    : CBaseFilter(L"Test sink", nullptr, &m_csFilter, CLSID_TestSink), m_pPosition(nullptr),
      m_bEndOfStream(false), m_hGateOpen(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_hAbort(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hArrived(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    HRESULT hr = S_OK;
    m_pPin = std::make_unique<CTestSinkInputPin>(this, &m_csFilter, &hr, insistOnOwnAllocator);
    m_pPosition = new CPosPassThru(L"Test sink seeking", GetOwner(), &hr, m_pPin.get());
    m_pPosition->NonDelegatingAddRef();
}

CTestSinkFilter::~CTestSinkFilter()
{
    m_pPosition->NonDelegatingRelease();
    m_pPin.reset();
    CloseHandle(m_hGateOpen);
    CloseHandle(m_hAbort);
    CloseHandle(m_hArrived);
}

STDMETHODIMP CTestSinkFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition))
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CTestSinkFilter::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

CBasePin *CTestSinkFilter::GetPin(int n)
{
    return n == 0 ? m_pPin.get() : nullptr;
}

STDMETHODIMP CTestSinkFilter::Stop()
{
    // Lets a Receive held at the gate return before the state changes.
    SetEvent(m_hAbort);
    CAutoLock lock(&m_csFilter);
    m_bEndOfStream = false;
    return CBaseFilter::Stop();
}

STDMETHODIMP CTestSinkFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    ResetEvent(m_hAbort);
    return CBaseFilter::Pause();
}

STDMETHODIMP CTestSinkFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csFilter);
    ResetEvent(m_hAbort);
    HRESULT hr = CBaseFilter::Run(tStart);
    if (SUCCEEDED(hr))
        SignalCompleteIfDue();
    return hr;
}

void CTestSinkFilter::SignalCompleteIfDue()
{
    if (m_bEndOfStream && m_State == State_Running) {
        m_bEndOfStream = false;
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
}

HRESULT CTestSinkFilter::OnReceive(IMediaSample *pSample)
{
    BYTE *data = nullptr;
    if (FAILED(pSample->GetPointer(&data)))
        return E_POINTER;
    LONG length = pSample->GetActualDataLength();
    REFERENCE_TIME start = -1, stop = -1;
    pSample->GetTime(&start, &stop);
    {
        CAutoLock lock(&m_csSeen);
        try {
            m_seen.bytes.insert(m_seen.bytes.end(), data, data + length);
            m_seen.samples.push_back(pSample);
            m_seen.starts.push_back(start);
            m_seen.stops.push_back(stop);
            ++m_seen.received;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    SetEvent(m_hArrived);
    // A test that never opens the gate fails on the sample refused, rather
    // than hanging the streaming thread.
    HANDLE wake[] = {m_hGateOpen, m_hAbort};
    if (WaitForMultipleObjects(2, wake, FALSE, kGateTimeoutMs) == WAIT_TIMEOUT)
        return VFW_E_TIMEOUT;
    return S_OK;
}

void CTestSinkFilter::OnEndOfStream()
{
    {
        CAutoLock lock(&m_csSeen);
        ++m_seen.endOfStream;
    }
    CAutoLock lock(&m_csFilter);
    m_bEndOfStream = true;
    SignalCompleteIfDue();
}

void CTestSinkFilter::OnBeginFlush()
{
    SetEvent(m_hAbort);
    {
        CAutoLock lock(&m_csFilter);
        m_bEndOfStream = false;
    }
    CAutoLock lock(&m_csSeen);
    ++m_seen.beginFlush;
}

void CTestSinkFilter::OnEndFlush()
{
    ResetEvent(m_hAbort);
    CAutoLock lock(&m_csSeen);
    ++m_seen.endFlush;
    m_seen.bytes.clear();
    m_seen.samples.clear();
    m_seen.starts.clear();
    m_seen.stops.clear();
}

void CTestSinkFilter::OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CAutoLock lock(&m_csSeen);
    m_seen.segments.push_back({tStart, tStop, dRate});
}

CTestSinkFilter::Seen CTestSinkFilter::Snapshot()
{
    CAutoLock lock(&m_csSeen);
    return m_seen;
}

void CTestSinkFilter::Forget()
{
    CAutoLock lock(&m_csSeen);
    m_seen = Seen();
}

CMediaType CTestSinkFilter::ConnectionType()
{
    CAutoLock lock(&m_csFilter);
    return m_pPin->CurrentMediaType();
}
