// Owns a COM wide string and frees it with SysFreeString.
#pragma once

#include "platform/win32/UniqueResource.h"

#include <windows.h>
#include <oleauto.h>

struct BstrFree
{
    void operator()(BSTR text) const noexcept { SysFreeString(text); }
};

using UniqueBstr = UniqueResource<BSTR, BstrFree>;
