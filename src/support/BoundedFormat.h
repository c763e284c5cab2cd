// Bounded wide formatting into fixed buffers. The format follows the C
// runtime's wide printf: %s takes a wide string, %S a narrow one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <windows.h>

namespace dsf {

// The text did not fit and was cut (the Win32 insufficient-buffer code).
constexpr HRESULT kTruncated = static_cast<HRESULT>(0x8007007A);
constexpr size_t kMaxChars = 2147483647;

// S_OK; E_INVALIDARG (count 0 or above kMaxChars, or a null destination or
// format: the destination is not touched); kTruncated (the destination
// holds the text cut to cch - 1 characters, terminated).
HRESULT StringCchPrintfW(wchar_t *dest, size_t cch, const wchar_t *format, ...) noexcept;
HRESULT StringCchVPrintfW(wchar_t *dest, size_t cch, const wchar_t *format, va_list args) noexcept;

// The same, with the destination's capacity given in bytes.
HRESULT StringCbPrintfW(wchar_t *dest, size_t cb, const wchar_t *format, ...) noexcept;
HRESULT StringCbVPrintfW(wchar_t *dest, size_t cb, const wchar_t *format, va_list args) noexcept;

} // namespace dsf
