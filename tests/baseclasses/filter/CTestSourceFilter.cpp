#include "CTestSourceFilter.h"

#include <utility>

namespace {

// {3B8E4F27-6D15-4C9A-8E02-7A1C5D9B3F64}
const CLSID CLSID_TestSource = {0x3b8e4f27, 0x6d15, 0x4c9a, {0x8e, 0x02, 0x7a, 0x1c, 0x5d, 0x9b, 0x3f, 0x64}};

} // namespace

CTestSourceFilter::CTestSourceFilter(std::vector<CMediaType> types, const CTestSourceOutputPin::Options &options)
    : CBaseFilter(L"Test source", nullptr, &m_csFilter, CLSID_TestSource)
{
    HRESULT hr = S_OK;
    m_pPin = std::make_unique<CTestSourceOutputPin>(this, &m_csFilter, &hr, std::move(types), options);
}

CTestSourceFilter::~CTestSourceFilter() = default;

CBasePin *CTestSourceFilter::GetPin(int n)
{
    return n == 0 ? m_pPin.get() : nullptr;
}
