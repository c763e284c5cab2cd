#include "support/BoundedFormat.h"

#include <cstdio>

namespace dsf {

HRESULT StringCchVPrintfW(wchar_t *dest, size_t cch, const wchar_t *format, va_list args) noexcept
{
    if (cch == 0 || cch > kMaxChars || dest == nullptr || format == nullptr)
        return E_INVALIDARG;
    const size_t room = cch - 1;
    // The runtime's own formatter (msvcrt), not the C99 one, so that %s is a
    // wide string. It answers -1 for text longer than the room and for a bad
    // format, and adds no terminator when the text fills the room.
    const int written = _vsnwprintf(dest, room, format, args);
    if (written < 0 || static_cast<size_t>(written) > room) {
        dest[room] = L'\0';
        return kTruncated;
    }
    dest[written] = L'\0';
    return S_OK;
}

HRESULT StringCchPrintfW(wchar_t *dest, size_t cch, const wchar_t *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = StringCchVPrintfW(dest, cch, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCbVPrintfW(wchar_t *dest, size_t cb, const wchar_t *format, va_list args) noexcept
{
    return StringCchVPrintfW(dest, cb / sizeof(wchar_t), format, args);
}

HRESULT StringCbPrintfW(wchar_t *dest, size_t cb, const wchar_t *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = StringCbVPrintfW(dest, cb, format, args);
    va_end(args);
    return hr;
}

} // namespace dsf
