#include "CTestSourceOutputPin.h"

#include "PcmMediaType.h"
#include "platform/win32/CComApartment.h"

#include <algorithm>
#include <mmreg.h>
#include <utility>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Byte n of the stream, so that any run of bytes tells where it came from.
BYTE StreamByte(size_t offset) noexcept
{
    return static_cast<BYTE>((offset * 7 + offset / 251) & 0xFF);
}

} // namespace

CTestSourceOutputPin::CTestSourceOutputPin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                                           std::vector<CMediaType> types, const Options &options)
    : CBaseOutputPin(L"Test source pin", pFilter, pLock, phr, L"Out"), m_types(std::move(types)),
      m_options(options)
{
}

CTestSourceOutputPin::~CTestSourceOutputPin()
{
    Join();
}

HRESULT CTestSourceOutputPin::CheckMediaType(const CMediaType *pmt)
{
    for (const CMediaType &type : m_types) {
        if (type == *pmt)
            return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSourceOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= m_types.size())
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_types[static_cast<size_t>(iPosition)]);
}

HRESULT CTestSourceOutputPin::OfferTo(IMemInputPin *pPin, IMemAllocator *pAlloc)
{
    ALLOCATOR_PROPERTIES props{};
    pPin->GetAllocatorRequirements(&props);
    HRESULT hr = DecideBufferSize(pAlloc, &props);
    return FAILED(hr) ? hr : pPin->NotifyAllocator(pAlloc, m_options.readOnly);
}

// Like the base pin's, but with the read-only flag, and with downstream's
// allocator passed over when the options say so.
HRESULT CTestSourceOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    *ppAlloc = nullptr;
    ComPtr<IMemAllocator> allocator;
    if (!m_options.insistOnOwnAllocator && SUCCEEDED(pPin->GetAllocator(&allocator)) && allocator &&
        SUCCEEDED(OfferTo(pPin, allocator.Get()))) {
        *ppAlloc = allocator.Detach();
        return S_OK;
    }
    allocator.Reset();
    HRESULT hr = InitAllocator(&allocator);
    if (FAILED(hr) || FAILED(hr = OfferTo(pPin, allocator.Get())))
        return hr;
    *ppAlloc = allocator.Detach();
    return S_OK;
}

HRESULT CTestSourceOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProps)
{
    const auto *wave = reinterpret_cast<const WAVEFORMATEX *>(m_mt.Format());
    if (!wave || m_mt.FormatLength() < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    ALLOCATOR_PROPERTIES request = *pProps;
    request.cbBuffer = std::max<LONG>(request.cbBuffer, static_cast<LONG>(m_options.framesPerSample * wave->nBlockAlign));
    request.cBuffers = std::max<LONG>(request.cBuffers, 3);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CTestSourceOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    Join();
    m_thread = std::thread([this] { Stream(); });
    return S_OK;
}

// Decommitting the allocator first wakes a thread waiting for a buffer.
HRESULT CTestSourceOutputPin::Inactive()
{
    const HRESULT hr = CBaseOutputPin::Inactive();
    Join();
    return hr;
}

void CTestSourceOutputPin::Join() noexcept
{
    if (m_thread.joinable())
        m_thread.join();
}

void CTestSourceOutputPin::Stream() noexcept
{
    CComApartment com(COINIT_MULTITHREADED);
    const auto *wave = reinterpret_cast<const WAVEFORMATEX *>(m_mt.Format());
    const LONG length = static_cast<LONG>(m_options.framesPerSample * wave->nBlockAlign);
    size_t offset = 0;
    for (int n = 0; n < m_options.samples; ++n) {
        ComPtr<IMediaSample> sample;
        BYTE *data = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || FAILED(sample->GetPointer(&data)) ||
            sample->GetSize() < length)
            return;
        for (LONG b = 0; b < length; ++b)
            data[b] = StreamByte(offset + static_cast<size_t>(b));
        try {
            CAutoLock lock(&m_csSeen);
            m_bytes.insert(m_bytes.end(), data, data + length);
            m_delivered.push_back(sample.Get());
        } catch (...) {
            return;
        }
        offset += static_cast<size_t>(length);
        REFERENCE_TIME start = 10000000LL * n * m_options.framesPerSample / wave->nSamplesPerSec;
        REFERENCE_TIME stop = 10000000LL * (n + 1) * m_options.framesPerSample / wave->nSamplesPerSec;
        sample->SetActualDataLength(length);
        sample->SetTime(&start, &stop);
        if (Deliver(sample.Get()) != S_OK)
            return;
    }
    DeliverEndOfStream();
}

std::vector<IMediaSample *> CTestSourceOutputPin::Delivered()
{
    CAutoLock lock(&m_csSeen);
    return m_delivered;
}

std::vector<BYTE> CTestSourceOutputPin::Bytes()
{
    CAutoLock lock(&m_csSeen);
    return m_bytes;
}

void CTestSourceOutputPin::Forget()
{
    CAutoLock lock(&m_csSeen);
    m_delivered.clear();
    m_bytes.clear();
}

STDMETHODIMP CTestSourceOutputPin::Notify(IBaseFilter *pSelf, Quality q)
{
    try {
        CAutoLock lock(&m_csSeen);
        m_messages.push_back({pSelf, q});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return m_hrQuality;
}

std::vector<CTestSourceOutputPin::QualityMessage> CTestSourceOutputPin::QualityMessages()
{
    CAutoLock lock(&m_csSeen);
    return m_messages;
}
