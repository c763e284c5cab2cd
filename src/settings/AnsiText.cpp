#include "settings/AnsiText.h"

#include "platform/win32/ReturnIfFailed.h"

#include <climits>
#include <new>

namespace settings {

namespace {

// convert(destination, capacity) answers the characters written, or with a
// null destination the characters needed (the system's two-call pattern).
template <class String, class Convert>
HRESULT ConvertText(size_t cch, String &out, Convert convert) noexcept
{
    out.clear();
    if (cch == 0)
        return S_OK;
    if (cch > INT_MAX)
        return E_FAIL;
    const int needed = convert(nullptr, 0);
    if (needed <= 0)
        return E_FAIL;
    try {
        out.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (convert(&out[0], needed) != needed) {
        out.clear();
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT WideToAnsi(const wchar_t *text, size_t cch, std::string &out) noexcept
{
    return ConvertText(cch, out, [&](char *dest, int capacity) {
        return WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(cch), dest, capacity, nullptr, nullptr);
    });
}

HRESULT AnsiToWide(const char *text, size_t cch, std::wstring &out) noexcept
{
    return ConvertText(cch, out, [&](wchar_t *dest, int capacity) {
        return MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(cch), dest, capacity);
    });
}

HRESULT AnsiToBstr(const char *text, size_t cch, BSTR *out) noexcept
{
    *out = nullptr;
    std::wstring wide;
    const HRESULT hr = AnsiToWide(text, cch, wide);
    RETURN_IF_FAILED(hr);
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace settings
