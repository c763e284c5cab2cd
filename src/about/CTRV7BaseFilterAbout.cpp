#include "about/CTRV7BaseFilterAbout.h"

#include "TRV7BuildConstants.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueBstr.h"

namespace {

const wchar_t kCompanyText[] = L"" TRV7_COMPANY_NAME;
const wchar_t kVendorText[] = L"" TRV7_COMPANY_NAME;
const wchar_t kWebAddress[] = L"" TRV7_WEB_ADDRESS;
const wchar_t kCommentsItem[] = L"Comments";

// Skips a null out-parameter; false when the string cannot be allocated.
bool StoreText(BSTR *out, const wchar_t *text)
{
    if (out == nullptr)
        return true;
    *out = SysAllocString(text);
    return *out != nullptr;
}

void StoreNumber(DWORD *out, WORD number)
{
    if (out != nullptr)
        *out = number;
}

} // namespace

STDMETHODIMP CTRV7BaseFilterAbout::GetCompanyInfo(BSTR *company, BSTR *vendor, BSTR *webAddress)
{
    RETURN_IF_FAILED(m_versionInfo.Load());
    if (!StoreText(company, kCompanyText) || !StoreText(vendor, kVendorText) ||
        !StoreText(webAddress, kWebAddress))
        return E_OUTOFMEMORY;
    return S_OK;
}

STDMETHODIMP CTRV7BaseFilterAbout::GetVersionInfo(DWORD *major, DWORD *minor, DWORD *build,
                                                  DWORD *revision, BSTR *comments)
{
    RETURN_IF_FAILED(m_versionInfo.Load());
    StoreNumber(major, m_versionInfo.m_fileVersion[0]);
    StoreNumber(minor, m_versionInfo.m_fileVersion[1]);
    StoreNumber(build, m_versionInfo.m_fileVersion[2]);
    StoreNumber(revision, m_versionInfo.m_fileVersion[3]);
    if (comments == nullptr)
        return S_OK;
    *comments = nullptr;

    const UniqueBstr wanted(SysAllocString(kCommentsItem));
    RETURN_IF_NULL_ALLOC(wanted.get());
    for (DWORD index = 0;; ++index) {
        UniqueBstr name, value;
        const HRESULT item = m_versionInfo.GetItem(index, name.put(), value.put());
        if (SUCCEEDED(item) && item != S_OK)
            return S_OK;
        // The name is a working string of the search. A failed item whose
        // name arrived lost only its value copy.
        if (!name && FAILED(item))
            return E_OUTOFMEMORY;
        if (VarBstrCmp(name.get(), wanted.get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) {
            // The value copy is the one handed to the caller: without it,
            // comments stays null and the call still succeeds.
            *comments = value.release();
            return S_OK;
        }
        // The value of any other item was a working string as well.
        if (FAILED(item))
            return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CTRV7BaseFilterAbout::GetVersionItem(DWORD index, BSTR *name, BSTR *value)
{
    if (name == nullptr || value == nullptr)
        return E_POINTER;
    *name = nullptr;
    *value = nullptr;
    RETURN_IF_FAILED(m_versionInfo.Load());
    return m_versionInfo.GetItem(index, name, value);
}
