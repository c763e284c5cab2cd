#include "platform/win32/UniqueHkey.h"

template <class Call>
LONG UniqueHkey::Take(Call call) noexcept
{
    HKEY raw = nullptr;
    const LONG error = call(&raw);
    reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}

LONG UniqueHkey::Open(HKEY parent, LPCWSTR name, REGSAM access) noexcept
{
    return Take([&](HKEY *raw) { return RegOpenKeyExW(parent, name, 0, access, raw); });
}

LONG UniqueHkey::Open(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    return Take([&](HKEY *raw) { return RegOpenKeyExA(parent, name, 0, access, raw); });
}

LONG UniqueHkey::Create(HKEY parent, LPCWSTR name, REGSAM access) noexcept
{
    return Take([&](HKEY *raw) {
        return RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, raw, nullptr);
    });
}

LONG UniqueHkey::Create(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    return Take([&](HKEY *raw) {
        return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, raw, nullptr);
    });
}
