#include "CTestSourceFilter.h"

#include "CTestSourceOutputPin.h"

namespace {

// {0E5D2B72-8A44-4F3B-B2C7-5A9E61D0C4F8}
const CLSID CLSID_TestSource = {0x0e5d2b72, 0x8a44, 0x4f3b, {0xb2, 0xc7, 0x5a, 0x9e, 0x61, 0xd0, 0xc4, 0xf8}};

} // namespace

CTestSourceFilter::CTestSourceFilter(const WAVEFORMATEX &format)
    : CBaseFilter(L"Test source", nullptr, &m_csFilter, CLSID_TestSource)
{
    HRESULT hr = S_OK;
    m_pPin = std::make_unique<CTestSourceOutputPin>(this, &m_csFilter, &hr, format);
}

CTestSourceFilter::~CTestSourceFilter() = default;

CBasePin *CTestSourceFilter::GetPin(int n)
{
    return n == 0 ? m_pPin.get() : nullptr;
}
