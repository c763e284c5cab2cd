// A filter of the family whose settings interface does produce and take
// settings text, so that the stream records are written and read.
#pragma once

#include "CPlainTestFilter.h"

#include <map>
#include <string>
#include <vector>

class CTextTestFilter : public CPlainTestFilter
{
public:
    using CPlainTestFilter::CPlainTestFilter;

    // Names without an entry keep the template's answer.
    std::map<std::wstring, std::wstring> texts;
    std::vector<std::wstring> received;
    int incompleteCalls = 0;

    STDMETHODIMP GetXMLSettings(BSTR *text, LPCWSTR name) override
    {
        if (!text || !name)
            return E_POINTER;
        const auto found = texts.find(name);
        if (found == texts.end())
            return CPlainTestFilter::GetXMLSettings(text, name);
        *text = SysAllocStringLen(found->second.data(), static_cast<UINT>(found->second.size()));
        return S_OK;
    }

    STDMETHODIMP SetXMLSettings(BSTR text) override
    {
        received.emplace_back(text, SysStringLen(text));
        return S_OK;
    }

    void OnSettingsIncomplete() override { ++incompleteCalls; }
};
