#include "settings/CTRV7FilterSettingsRegistryIO.h"

#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueBstr.h"
#include "platform/win32/UniqueCoTaskMem.h"
#include "platform/win32/UniqueHkey.h"
#include "settings/AnsiText.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// The instance keys of the DirectShow legacy filter category.
constexpr char kCategoryPrefix[] = "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";
static_assert(sizeof(kCategoryPrefix) - 1 == 54, "category prefix");

constexpr DWORD kMaxValueBytes = 1048576;

// The registry answers positive system error codes; they all mean failure.
HRESULT FromRegistry(LONG rc) noexcept
{
    return rc > 0 ? E_FAIL : static_cast<HRESULT>(rc);
}

HRESULT OpenClassesKey(const std::string &path, REGSAM access, UniqueHkey &key) noexcept
{
    return FromRegistry(key.Open(HKEY_CLASSES_ROOT, path.c_str(), access));
}

} // namespace

CTRV7FilterSettingsRegistryIO::CTRV7FilterSettingsRegistryIO(REFCLSID clsid, HRESULT *phr) noexcept
    : m_cbMaxValue(kMaxValueBytes), m_clsid(clsid)
{
    try {
        BuildKey(phr);
    } catch (const std::bad_alloc &) {
        m_strClsid.clear();
        if (phr && SUCCEEDED(*phr))
            *phr = E_OUTOFMEMORY;
    }
}

void CTRV7FilterSettingsRegistryIO::BuildKey(HRESULT *phr)
{
    m_strKey = kCategoryPrefix;
    if (phr && FAILED(*phr))
        return;

    UniqueCoTaskMem<OLECHAR> text;
    HRESULT hr = StringFromCLSID(m_clsid, text.put());
    if (SUCCEEDED(hr)) {
        std::string narrow;
        hr = settings::WideToAnsi(text.get(), wcslen(text.get()), narrow);
        if (SUCCEEDED(hr))
            m_strClsid = std::move(narrow);
    }
    if (FAILED(hr)) {
        if (phr)
            *phr = hr;
        return;
    }
    m_strKey += m_strClsid;
}

HRESULT CTRV7FilterSettingsRegistryIO::WriteValue(const char *name, BSTR value) noexcept
{
    if (!name)
        return E_POINTER;
    // Without its class id the key would be the bare category key.
    if (!IsUsable())
        return E_UNEXPECTED;
    const UINT length = SysStringLen(value);
    if (length == 0)
        return S_FALSE;

    UniqueHkey key;
    RETURN_IF_FAILED(OpenClassesKey(m_strKey, KEY_WRITE, key));
    std::string narrow;
    const HRESULT hr = settings::WideToAnsi(value, length, narrow);
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    if (narrow.size() >= MAXDWORD)
        return E_FAIL;
    const LONG rc = RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(narrow.c_str()),
                                   static_cast<DWORD>(narrow.size() + 1));
    return FromRegistry(rc);
}

HRESULT CTRV7FilterSettingsRegistryIO::ReadValue(const char *name, BSTR *value) noexcept
{
    if (!name || !value)
        return E_POINTER;
    // The caller's old string is ours to free, before anything can fail.
    UniqueBstr{std::exchange(*value, nullptr)};
    if (!IsUsable())
        return E_UNEXPECTED;

    UniqueHkey key;
    RETURN_IF_FAILED(OpenClassesKey(m_strKey, KEY_READ, key));
    RETURN_IF_FAILED(m_Buffer.Reserve(m_cbMaxValue));
    m_Buffer.ZeroFill();

    DWORD type = REG_NONE;
    DWORD cb = m_cbMaxValue;
    const LONG rc = RegQueryValueExA(key.get(), name, nullptr, &type, m_Buffer.Data(), &cb);
    if (rc != ERROR_SUCCESS)
        return FromRegistry(rc);
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return E_FAIL;
    if (cb > m_cbMaxValue || (cb > 0 && m_Buffer.Data()[cb - 1] != 0))
        return E_FAIL;

    const char *text = reinterpret_cast<const char *>(m_Buffer.Data());
    return settings::AnsiToBstr(text, cb ? strnlen(text, cb) : 0, value);
}
