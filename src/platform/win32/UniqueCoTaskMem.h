// Owns a block from the COM task allocator (an array or text a COM call
// handed over) and frees it with CoTaskMemFree.
#pragma once

#include "platform/win32/UniqueResource.h"

#include <windows.h>
#include <objbase.h>

struct CoTaskMemFreeCall
{
    void operator()(void *block) const noexcept { CoTaskMemFree(block); }
};

template <class T>
using UniqueCoTaskMem = UniqueResource<T *, CoTaskMemFreeCall>;
