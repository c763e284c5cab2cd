// Owns a reference to a loaded library and gives it back with FreeLibrary.
#pragma once

#include "platform/win32/UniqueResource.h"

#include <windows.h>

struct HmoduleFree
{
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};

using UniqueHmodule = UniqueResource<HMODULE, HmoduleFree>;
