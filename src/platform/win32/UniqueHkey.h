// Owns an open registry key and closes it with RegCloseKey.
#pragma once

#include "platform/win32/UniqueResource.h"

#include <windows.h>

struct HkeyClose
{
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};

class UniqueHkey : public UniqueResource<HKEY, HkeyClose>
{
public:
    using UniqueResource::UniqueResource;

    // Each holds the key on ERROR_SUCCESS and nothing otherwise (whatever
    // the system left in its out parameter), and returns the system's code.
    // The key held before is closed after the call, so it may be the parent.
    LONG Open(HKEY parent, LPCWSTR name, REGSAM access) noexcept;
    LONG Open(HKEY parent, LPCSTR name, REGSAM access) noexcept;
    // Opens the key, making it and any missing parents first.
    LONG Create(HKEY parent, LPCWSTR name, REGSAM access) noexcept;
    LONG Create(HKEY parent, LPCSTR name, REGSAM access) noexcept;

private:
    // Runs one opening call into a fresh handle, then holds its result.
    template <class Call>
    LONG Take(Call call) noexcept;
};
