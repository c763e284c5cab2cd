// ITRV7FilterAbout for every filter of the family: the company texts, the
// web address and the items of the module's own version block. The filter
// supplies IUnknown.
#pragma once

#include "TRV7AudioLevelMeter.h"
#include "about/CTRV7IPPCpuInfo.h"
#include "about/CTRV7VersionInfo.h"

class CTRV7BaseFilterAbout : public ITRV7FilterAbout, public CTRV7IPPCpuInfo
{
public:
    CTRV7BaseFilterAbout() noexcept = default;
    ~CTRV7BaseFilterAbout() override = default;

    STDMETHODIMP GetCompanyInfo(BSTR *company, BSTR *vendor, BSTR *webAddress) override;
    STDMETHODIMP GetVersionInfo(DWORD *major, DWORD *minor, DWORD *build, DWORD *revision,
                                BSTR *comments) override;
    STDMETHODIMP GetVersionItem(DWORD index, BSTR *name, BSTR *value) override;

protected:
    CTRV7VersionInfo m_versionInfo;
};
