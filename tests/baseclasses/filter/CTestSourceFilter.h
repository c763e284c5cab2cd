// A test source on CBaseFilter with one CTestSourceOutputPin that offers one
// PCM type and sends no samples: it stands upstream of a filter under test
// so that what the filter sends upstream (quality messages) can be seen.
#pragma once

#include "platform/baseclasses/CBaseFilter.h"
#include "platform/baseclasses/CMediaType.h"

#include <memory>
#include <mmreg.h>

class CTestSourceOutputPin;

class CTestSourceFilter : public CBaseFilter
{
public:
    // format: the PCM format the pin offers (copied).
    explicit CTestSourceFilter(const WAVEFORMATEX &format);
    ~CTestSourceFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

    CTestSourceOutputPin *Pin() const noexcept { return m_pPin.get(); }

private:
    CCritSec m_csFilter;
    std::unique_ptr<CTestSourceOutputPin> m_pPin;
};
