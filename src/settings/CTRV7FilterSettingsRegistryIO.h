// Named text settings of one filter class, kept as REG_SZ values of the
// filter's instance key under the DirectShow legacy filter category. The key
// belongs to the filter's registration: the store never creates it.
#pragma once

#include "support/CDSFSimpleBuffer.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

class CTRV7FilterSettingsRegistryIO
{
public:
    // phr may be null; a failure already held in it leaves the store unusable.
    CTRV7FilterSettingsRegistryIO(REFCLSID clsid, HRESULT *phr) noexcept;
    virtual ~CTRV7FilterSettingsRegistryIO() = default;

    CTRV7FilterSettingsRegistryIO(const CTRV7FilterSettingsRegistryIO &) = delete;
    CTRV7FilterSettingsRegistryIO &operator=(const CTRV7FilterSettingsRegistryIO &) = delete;

    // S_OK; S_FALSE for an empty value (nothing written); E_POINTER;
    // E_UNEXPECTED on a store whose construction failed; E_FAIL.
    HRESULT WriteValue(const char *name, BSTR value) noexcept;

    // *value is freed and nulled first. S_OK; E_POINTER; E_UNEXPECTED;
    // E_FAIL (missing key or value, wrong type, too long); E_OUTOFMEMORY.
    HRESULT ReadValue(const char *name, BSTR *value) noexcept;

    // Relative to HKEY_CLASSES_ROOT.
    const std::string &GetKeyPath() const noexcept { return m_strKey; }

private:
    bool IsUsable() const noexcept { return !m_strClsid.empty(); }
    void BuildKey(HRESULT *phr);

    DWORD m_cbMaxValue;
    CLSID m_clsid;
    std::string m_strClsid;
    CDSFSimpleBuffer m_Buffer;
    std::string m_strKey;
};
