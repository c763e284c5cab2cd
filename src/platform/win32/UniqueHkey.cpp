#include "platform/win32/UniqueHkey.h"

LONG UniqueHkey::Open(HKEY parent, LPCWSTR name, REGSAM access) noexcept
{
    HKEY raw = nullptr;
    const LONG error = RegOpenKeyExW(parent, name, 0, access, &raw);
    reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}

LONG UniqueHkey::Open(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    HKEY raw = nullptr;
    const LONG error = RegOpenKeyExA(parent, name, 0, access, &raw);
    reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}

LONG UniqueHkey::Create(HKEY parent, LPCWSTR name, REGSAM access) noexcept
{
    HKEY raw = nullptr;
    const LONG error =
        RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &raw, nullptr);
    reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}

LONG UniqueHkey::Create(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    HKEY raw = nullptr;
    const LONG error =
        RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &raw, nullptr);
    reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}
