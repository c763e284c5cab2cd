// COM strings of the store tests: made from text, read back as text.
#pragma once

#include "platform/win32/UniqueBstr.h"

#include <string>

inline UniqueBstr NewBstr(const wchar_t *text)
{
    return UniqueBstr(SysAllocString(text));
}

inline UniqueBstr NewBstr(const std::wstring &text)
{
    return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring BstrText(const UniqueBstr &text)
{
    return text ? std::wstring(text.get(), SysStringLen(text.get())) : L"(null)";
}
