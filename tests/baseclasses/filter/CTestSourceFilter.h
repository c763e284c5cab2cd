// A test source on CBaseFilter with one CTestSourceOutputPin: it offers a
// list of audio types and, once paused, delivers a fixed number of samples
// of known bytes with their times, then end of stream.
#pragma once

#include "CTestSourceOutputPin.h"
#include "platform/baseclasses/CBaseFilter.h"

#include <memory>
#include <vector>

class CTestSourceFilter : public CBaseFilter
{
public:
    CTestSourceFilter(std::vector<CMediaType> types, const CTestSourceOutputPin::Options &options);
    ~CTestSourceFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

    CTestSourceOutputPin *Pin() const noexcept { return m_pPin.get(); }

private:
    CCritSec m_csFilter;
    std::unique_ptr<CTestSourceOutputPin> m_pPin;
};
