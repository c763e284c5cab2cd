// The framework template of the filter family: turns a DirectShow base
// filter T into a filter with the about and settings interfaces, external
// property pages, settings persistence in a stream and the filter-name rule.
#pragma once

#include "TRV7AudioLevelMeter.h"
#include "about/CTRV7BaseFilterAbout.h"
#include "framework/SettingsRecord.h"
#include "pages/CTRV7PropertyPageLoader.h"
#include "platform/baseclasses/CPersistStream.h"
#include "platform/baseclasses/CUnknown.h"
#include "platform/baseclasses/DllSetup.h"
#include "platform/win32/CCritSec.h"
#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueBstr.h"
#include "settings/CTRV7FilterSettingsRegistryIO.h"
#include "support/BoundedFormat.h"
#include "support/CDSFSimpleBuffer.h"

#include <evcode.h>
#include <ocidl.h>
#include <strmif.h>

#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

template <class T>
class CTRV7BaseFilterTml : public T,
                           public ISpecifyPropertyPages,
                           public CPersistStream,
                           public CTRV7PropertyPageLoader,
                           public CTRV7BaseFilterAbout,
                           public ITRV7XMLSettings
{
public:
    // clsid: the derived filter's class identifier.
    CTRV7BaseFilterTml(LPUNKNOWN outer, HRESULT *phr, REFCLSID clsid)
        : T(nullptr, outer, clsid, phr, true), CPersistStream(outer, phr),
          m_RegistrySettings(clsid, phr)
    {
    }

    ~CTRV7BaseFilterTml() override = default;

    // Every interface sub-object answers with the outer object's IUnknown.
    DECLARE_IUNKNOWN

    // The outermost lookup of a filter that answers no interface of its own.
    // One that does checks ppv in its own lookup and then goes on with
    // FrameworkInterface.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return FrameworkInterface(riid, ppv);
    }

    // The entry of the module's factory table for this filter's class: the
    // one record of its listing, which DllRegisterServer and IAMovieSetup
    // both hand to the filter mapper.
    const AMOVIESETUP_FILTER *GetSetupData() override { return AMovieSetupDataOf(this->m_clsid); }

    // IPersist is reached through IBaseFilter and through IPersistStream;
    // both answer with the base filter's class identifier.
    STDMETHODIMP GetClassID(CLSID *pClsID) override { return T::GetClassID(pClsID); }

    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override
    {
        CAutoLock lock(this->m_pLock);
        const HRESULT hr = T::JoinFilterGraph(pGraph, pName);
        RETURN_IF_FAILED(hr);
        const HRESULT hrName = ApplyFilterName(pName);
        return FAILED(hrName) ? hrName : S_OK;
    }

    // The pages of the external page library registered for this filter class.
    STDMETHODIMP GetPages(CAUUID *pPages) override
    {
        if (!pPages)
            return E_POINTER;
        pPages->cElems = 0;
        pPages->pElems = nullptr;

        CLSID self;
        GetClassID(&self);
        CAutoLock lock(&CTRV7PropertyPageLoader::GetLock());
        const auto &pages = CTRV7PropertyPageLoader::GetPageList();
        ULONG count = 0;
        for (const PageEntry &entry : pages)
            count += IsEqualCLSID(entry.filterClsid, self) ? 1 : 0;
        if (count == 0)
            return E_UNEXPECTED;
        auto *clsids = static_cast<GUID *>(CoTaskMemAlloc(count * sizeof(GUID)));
        if (!clsids)
            return E_OUTOFMEMORY;
        ULONG next = 0;
        for (const PageEntry &entry : pages) {
            if (IsEqualCLSID(entry.filterClsid, self))
                clsids[next++] = entry.pageClsid;
        }
        pPages->cElems = count;
        pPages->pElems = clsids;
        return S_OK;
    }

    // Placeholders: the family's settings text is neither produced nor applied.
    STDMETHODIMP SetXMLSettings(BSTR text) override { return text ? E_NOTIMPL : E_POINTER; }
    STDMETHODIMP GetXMLSettings(BSTR *text, LPCWSTR name) override
    {
        if (!text || !name)
            return E_POINTER;
        *text = nullptr;
        return E_NOTIMPL;
    }

    int SizeMax() override { return static_cast<int>(m_cbMaxRecord); }

    // One record for each settings name that has text, in the order of the
    // names. A record that cannot be written fails the save, since the
    // stream would otherwise end in a damaged or missing record.
    HRESULT WriteToStream(IStream *pStream) override
    {
        return ForEachSettingsName(pStream,
                                   [&](const std::wstring &name) { return WriteSettingsOf(pStream, name); });
    }

    // Records are matched to the names by position.
    HRESULT ReadFromStream(IStream *pStream) override
    {
        return ForEachSettingsName(pStream, [&](const std::wstring &) { return ReadNextSettings(pStream); });
    }

    // Called when the stream ends before every settings name had its record.
    virtual void OnSettingsIncomplete() {}

    // Empties names and fills it with the names the filter keeps settings under.
    virtual HRESULT GetSettingsNames(std::vector<std::wstring> &names) = 0;

    virtual HRESULT AbortWithError(HRESULT code)
    {
        this->NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(code), 0);
        return code;
    }

protected:
    // The framework's interfaces, then the base filter's; ppv is valid and
    // already null.
    HRESULT FrameworkInterface(REFIID riid, void **ppv)
    {
        if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
            if (!CTRV7PropertyPageLoader::HasPages())
                return E_NOINTERFACE;
            return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
        }
        if (IsEqualIID(riid, IID_IPersistStream)) {
            if (!m_bPersistStream)
                return E_NOINTERFACE;
            return GetInterface(static_cast<IPersistStream *>(this), ppv);
        }
        if (IsEqualIID(riid, IID_ITRV7FilterAbout))
            return GetInterface(static_cast<ITRV7FilterAbout *>(this), ppv);
        if (IsEqualIID(riid, IID_ITRV7XMLSettings))
            return GetInterface(static_cast<ITRV7XMLSettings *>(this), ppv);
        return T::NonDelegatingQueryInterface(riid, ppv);
    }

    bool m_bPersistStream = true;
    // Constructed and destroyed here and used nowhere else, by design: every
    // filter of the family carries the registry store, and this system keeps
    // none of its settings in it.
    CTRV7FilterSettingsRegistryIO m_RegistrySettings;
    CDSFSimpleBuffer m_RecordBuffer;
    std::wstring m_strDisplayName;
    std::wstring m_strVersion;
    ULONG m_cbMaxRecord = 0x200000;

private:
    // Runs step for each settings name until a step answers other than S_OK.
    template <class Step>
    HRESULT ForEachSettingsName(IStream *pStream, Step step)
    {
        if (!pStream)
            return E_POINTER;
        return CallAtComBoundary([&] {
            std::vector<std::wstring> names;
            if (FAILED(GetSettingsNames(names)))
                return S_OK;
            for (const std::wstring &name : names) {
                const HRESULT hr = step(name);
                if (hr != S_OK)
                    return hr;
            }
            return S_OK;
        });
    }

    HRESULT WriteSettingsOf(IStream *pStream, const std::wstring &name)
    {
        BSTR raw = nullptr;
        const HRESULT hr = GetXMLSettings(&raw, name.c_str());
        const UniqueBstr text(raw);
        if (FAILED(hr) || !text || text.get()[0] == L'\0')
            return S_OK;
        return dsf::WriteSettingsRecord(pStream, m_RecordBuffer, m_cbMaxRecord, text.get());
    }

    HRESULT ReadNextSettings(IStream *pStream)
    {
        std::wstring text;
        const HRESULT hr = dsf::ReadSettingsRecord(pStream, m_RecordBuffer, m_cbMaxRecord, text);
        if (hr == S_FALSE)
            OnSettingsIncomplete();
        if (hr != S_OK)
            return hr;
        const UniqueBstr settings(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
        if (!settings)
            return E_OUTOFMEMORY;
        SetXMLSettings(settings.get());
        return S_OK;
    }

    // Replaces the name that QueryFilterInfo reports; called with the filter
    // lock held. The previous name goes first, so a failed allocation leaves
    // the filter without one.
    HRESULT ApplyFilterName(LPCWSTR given)
    {
        this->SetFilterName(nullptr);
        const size_t cchSource = given ? std::wcslen(given) : m_strDisplayName.size();
        const size_t cchName = cchSource + m_strVersion.size() + 20;
        std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[cchName]());
        if (!name)
            return E_OUTOFMEMORY;
        const HRESULT hr = FormatFilterName(name.get(), cchName * sizeof(WCHAR), given);
        this->SetFilterName(std::move(name));
        return hr;
    }

    HRESULT FormatFilterName(WCHAR *name, size_t cbName, LPCWSTR given) const
    {
        const bool named = given && given[0] != L'\0';
        const bool versioned = !m_strVersion.empty();
        if (versioned && named)
            return dsf::StringCbPrintfW(name, cbName, L"%s ver.: %s.", given, m_strVersion.c_str());
        if (!versioned && named)
            return dsf::StringCbPrintfW(name, cbName, L"%s", given);
        if (versioned && !given && !m_strDisplayName.empty())
            return dsf::StringCbPrintfW(name, cbName, L"%s ver.: %s.", m_strDisplayName.c_str(),
                                        m_strVersion.c_str());
        return dsf::StringCbPrintfW(name, cbName, L"Unknown....");
    }
};
