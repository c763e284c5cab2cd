// Conversions between wide text and the narrow text kept in the registry and
// the profile file, in the calling thread's ANSI code page.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace settings {

// S_OK; E_OUTOFMEMORY; E_FAIL when the system cannot convert the text.
HRESULT WideToAnsi(const wchar_t *text, size_t cch, std::string &out) noexcept;
HRESULT AnsiToWide(const char *text, size_t cch, std::wstring &out) noexcept;

// A new COM string from narrow text: S_OK; E_OUTOFMEMORY; E_FAIL.
HRESULT AnsiToBstr(const char *text, size_t cch, BSTR *out) noexcept;

} // namespace settings
