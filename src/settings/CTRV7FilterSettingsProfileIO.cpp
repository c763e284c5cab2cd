#include "settings/CTRV7FilterSettingsProfileIO.h"

#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueBstr.h"
#include "settings/AnsiText.h"
#include "support/BoundedFormat.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

namespace {

constexpr char kSentinel[] = "def_FFAAFFAA";
constexpr wchar_t kSentinelW[] = L"def_FFAAFFAA";
constexpr DWORD kSentinelChars = sizeof(kSentinelW) / sizeof(wchar_t);

constexpr DWORD kBufferBytes = 512;
constexpr DWORD kFirstReadChars = 260;

// A stored text starts with its size as a wide string (terminator included)
// in six zero-padded digits.
constexpr DWORD kPrefixChars = 6;
constexpr unsigned long long kMaxStatedBytes = 999999;

bool IsSentinel(const wchar_t *text) noexcept
{
    return wcscmp(text, kSentinelW) == 0;
}

HRESULT CopyBstr(const BSTR *source, BSTR *target) noexcept
{
    if (!source || !*source)
        return S_OK;
    *target = SysAllocStringLen(*source, SysStringLen(*source));
    return *target ? S_OK : E_OUTOFMEMORY;
}

} // namespace

CTRV7FilterSettingsProfileIO::CTRV7FilterSettingsProfileIO(const char *section, int maxBytes) noexcept
    : m_cbMaxString(maxBytes)
{
    try {
        m_strDefault = kSentinel;
        m_pszDefault = m_strDefault.c_str();
        if (section)
            m_strSection = section;
        if (!m_strSection.empty())
            m_pszSection = m_strSection.c_str();
    } catch (const std::bad_alloc &) {
        m_pszSection = nullptr;
    }
    // Without the block every operation tries to get it again.
    if (SUCCEEDED(m_Buffer.Allocate(kBufferBytes)))
        m_Buffer.ZeroFill();
}

HRESULT CTRV7FilterSettingsProfileIO::PrepareBuffer(DWORD cb) noexcept
{
    RETURN_IF_FAILED(m_Buffer.Reserve(std::max(cb, kBufferBytes)));
    m_Buffer.ZeroFill();
    return S_OK;
}

template <class T>
HRESULT CTRV7FilterSettingsProfileIO::FormatIntoBuffer(const char *format, T value, size_t &length) noexcept
{
    const int formatted = snprintf(BufferText(), m_Buffer.Capacity(), format, value);
    if (formatted < 0 || static_cast<DWORD>(formatted) >= m_Buffer.Capacity())
        return dsf::kTruncated;
    length = static_cast<size_t>(formatted);
    return S_OK;
}

template <class T>
HRESULT CTRV7FilterSettingsProfileIO::WriteNumber(const char *key, const char *format, T value) noexcept
{
    if (!m_pszSection || !key)
        return E_POINTER;
    HRESULT hr = PrepareBuffer(kBufferBytes);
    size_t length = 0;
    if (SUCCEEDED(hr))
        hr = FormatIntoBuffer(format, value, length);
    RETURN_IF_FAILED(hr);
    return WriteProfileStringA(m_pszSection, key, BufferText()) ? S_OK : E_FAIL;
}

template <class T, class Parse>
HRESULT CTRV7FilterSettingsProfileIO::ReadNumber(const char *key, T *value, T defaultValue, Parse parse) noexcept
{
    if (!m_pszSection || !key || !value)
        return E_POINTER;
    RETURN_IF_FAILED(PrepareBuffer(kBufferBytes));
    GetProfileStringA(m_pszSection, key, m_pszDefault, BufferText(), m_Buffer.Capacity());
    if (strcmp(BufferText(), m_pszDefault) == 0) {
        *value = defaultValue;
        return S_FALSE;
    }
    *value = parse(BufferText());
    return S_OK;
}

HRESULT CTRV7FilterSettingsProfileIO::WriteInt(const char *key, int value) noexcept
{
    return WriteNumber(key, "%d", value);
}

HRESULT CTRV7FilterSettingsProfileIO::WriteDouble(const char *key, double value) noexcept
{
    return WriteNumber(key, "%f", value);
}

HRESULT CTRV7FilterSettingsProfileIO::ReadInt(const char *key, int *value, int defaultValue) noexcept
{
    return ReadNumber(key, value, defaultValue,
                      [](const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); });
}

HRESULT CTRV7FilterSettingsProfileIO::ReadDouble(const char *key, double *value, double defaultValue) noexcept
{
    return ReadNumber(key, value, defaultValue, [](const char *text) { return atof(text); });
}

HRESULT CTRV7FilterSettingsProfileIO::WideNames(const char *key, std::wstring &section, std::wstring &wideKey) noexcept
{
    RETURN_IF_FAILED(settings::AnsiToWide(m_pszSection, strlen(m_pszSection), section));
    return settings::AnsiToWide(key, strlen(key), wideKey);
}

HRESULT CTRV7FilterSettingsProfileIO::WriteString(const char *key, BSTR value) noexcept
{
    if (!m_pszSection || !key)
        return E_POINTER;
    const UINT length = SysStringLen(value);
    if (length == 0)
        return E_INVALIDARG;
    // ReadString reads six digits of size: a longer size could not be read back.
    const unsigned long long stated = 2ull * length + 2;
    if (stated > kMaxStatedBytes)
        return E_INVALIDARG;

    HRESULT hr = PrepareBuffer(static_cast<DWORD>(2 * length + 8));
    size_t prefixChars = 0;
    if (SUCCEEDED(hr))
        hr = FormatIntoBuffer("%06d", static_cast<int>(stated), prefixChars);
    RETURN_IF_FAILED(hr);

    return CallAtComBoundary([&] {
        std::wstring section, wideKey, text;
        hr = WideNames(key, section, wideKey);
        if (SUCCEEDED(hr))
            hr = settings::AnsiToWide(BufferText(), prefixChars, text);
        RETURN_IF_FAILED(hr);
        text.append(value, length);
        return WriteProfileStringW(section.c_str(), wideKey.c_str(), text.c_str()) ? S_OK : E_FAIL;
    });
}

HRESULT CTRV7FilterSettingsProfileIO::ReadString(const char *key, BSTR *value, const BSTR *defaultValue) noexcept
{
    if (!m_pszSection || !key || !value)
        return E_POINTER;
    // The caller's old string is ours to free, before anything can fail.
    UniqueBstr{std::exchange(*value, nullptr)};

    return CallAtComBoundary([&]() -> HRESULT {
        std::wstring section, wideKey;
        RETURN_IF_FAILED(WideNames(key, section, wideKey));

        std::wstring first(kFirstReadChars, L'\0');
        GetProfileStringW(section.c_str(), wideKey.c_str(), kSentinelW, &first[0], kFirstReadChars);
        if (IsSentinel(first.c_str())) {
            const HRESULT hr = CopyBstr(defaultValue, value);
            return FAILED(hr) ? hr : S_FALSE;
        }

        const std::wstring digits(first.c_str(), std::min<size_t>(wcslen(first.c_str()), kPrefixChars));
        const long statedBytes = wcstol(digits.c_str(), nullptr, 10);
        if (statedBytes < 0 || static_cast<unsigned long>(statedBytes) > static_cast<unsigned int>(m_cbMaxString))
            return E_INVALIDARG;

        // Room for the sentinel too, so that a key gone since the first read
        // is recognised; the text is still cut where its prefix says.
        const DWORD cchStated = static_cast<DWORD>(statedBytes / 2) + kPrefixChars;
        const DWORD cchBuffer = std::max(cchStated, kSentinelChars);
        std::wstring second(cchBuffer, L'\0');
        DWORD cch = GetProfileStringW(section.c_str(), wideKey.c_str(), kSentinelW, &second[0], cchBuffer);
        if (IsSentinel(second.c_str()))
            return E_FAIL;
        cch = std::min(cch, cchStated - 1);
        const UINT textChars = cch > kPrefixChars ? cch - kPrefixChars : 0;
        *value = SysAllocStringLen(second.c_str() + std::min(cch, kPrefixChars), textChars);
        return *value ? S_OK : E_OUTOFMEMORY;
    });
}
