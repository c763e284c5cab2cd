// The framework template over the in-place transform base, with only what a
// filter of the family must add, and setters for the template's fields that
// a derived filter may change.
#pragma once

#include "FrameworkTestSupport.h"
#include "framework/CTRV7BaseFilterTml.h"
#include "platform/baseclasses/CTransInPlaceFilter.h"

#include <string>
#include <utility>
#include <vector>

class CPlainTestFilter : public CTRV7BaseFilterTml<CTransInPlaceFilter>
{
public:
    CPlainTestFilter(LPUNKNOWN outer, HRESULT *phr, REFCLSID clsid = CLSID_PlainTestFilter)
        : CTRV7BaseFilterTml<CTransInPlaceFilter>(outer, phr, clsid)
    {
    }

    HRESULT CheckInputType(const CMediaType *) override { return S_OK; }
    HRESULT Transform(IMediaSample *) override { return S_OK; }

    HRESULT GetSettingsNames(std::vector<std::wstring> &names) override
    {
        names = m_names;
        return m_hrNames;
    }

    void SetNames(std::vector<std::wstring> names, HRESULT hr = S_OK)
    {
        m_names = std::move(names);
        m_hrNames = hr;
    }
    void SetNameParts(const wchar_t *version, const wchar_t *displayName)
    {
        m_strVersion = version;
        m_strDisplayName = displayName;
    }
    void SetMaxRecord(ULONG cbMaxRecord) { m_cbMaxRecord = cbMaxRecord; }
    void SetPersistStream(bool offered) { m_bPersistStream = offered; }

private:
    std::vector<std::wstring> m_names{L"TRV7AudioLevelMeter"};
    HRESULT m_hrNames = S_OK;
};
