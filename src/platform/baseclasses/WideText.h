// An owned copy of a wide text, for the names that filters and pins keep.
#pragma once

#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>

// Null for a null text, and when the copy cannot be allocated.
inline std::unique_ptr<WCHAR[]> CopyWideText(LPCWSTR text) noexcept
{
    if (!text)
        return nullptr;
    const size_t chars = std::wcslen(text) + 1;
    std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[chars]);
    if (copy)
        std::wmemcpy(copy.get(), text, chars);
    return copy;
}
