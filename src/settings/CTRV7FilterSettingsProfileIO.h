// Typed settings (integers, floating-point numbers, texts) kept as keys of
// one section of the system's profile file. A missing key is told apart by
// the sentinel default that every read passes to the profile service.
#pragma once

#include "support/CDSFSimpleBuffer.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

class CTRV7FilterSettingsProfileIO
{
public:
    // A null or empty section makes every operation fail with E_POINTER.
    // maxBytes bounds the stated size of a text that ReadString accepts.
    CTRV7FilterSettingsProfileIO(const char *section, int maxBytes) noexcept;
    ~CTRV7FilterSettingsProfileIO() = default;

    CTRV7FilterSettingsProfileIO(const CTRV7FilterSettingsProfileIO &) = delete;
    CTRV7FilterSettingsProfileIO &operator=(const CTRV7FilterSettingsProfileIO &) = delete;

    HRESULT WriteInt(const char *key, int value) noexcept;
    HRESULT WriteDouble(const char *key, double value) noexcept;
    // S_FALSE with defaultValue stored when the key is missing.
    HRESULT ReadInt(const char *key, int *value, int defaultValue) noexcept;
    HRESULT ReadDouble(const char *key, double *value, double defaultValue) noexcept;

    // Stored as a six-digit size prefix and the text. Empty texts and texts
    // whose size would need more digits are refused with E_INVALIDARG.
    HRESULT WriteString(const char *key, BSTR value) noexcept;
    // *value is freed and nulled first; a missing key gives a copy of
    // *defaultValue (null when there is none) and S_FALSE.
    HRESULT ReadString(const char *key, BSTR *value, const BSTR *defaultValue) noexcept;

private:
    // Reserves at least the construction size and zero-fills.
    HRESULT PrepareBuffer(DWORD cb) noexcept;
    char *BufferText() noexcept { return reinterpret_cast<char *>(m_Buffer.Data()); }
    // 0x8007007A when the text does not fit the buffer.
    template <class T>
    HRESULT FormatIntoBuffer(const char *format, T value, size_t &length) noexcept;
    template <class T>
    HRESULT WriteNumber(const char *key, const char *format, T value) noexcept;
    template <class T, class Parse>
    HRESULT ReadNumber(const char *key, T *value, T defaultValue, Parse parse) noexcept;
    HRESULT WideNames(const char *key, std::wstring &section, std::wstring &wideKey) noexcept;

    std::string m_strSection;
    const char *m_pszSection = nullptr;
    CDSFSimpleBuffer m_Buffer;
    std::string m_strDefault;
    const char *m_pszDefault = nullptr;
    int m_cbMaxString;
};
