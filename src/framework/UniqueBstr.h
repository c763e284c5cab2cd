// Owns a COM wide string and frees it with SysFreeString.
#pragma once

#include <oleauto.h>

#include <memory>

struct BstrFree
{
    void operator()(BSTR text) const noexcept { SysFreeString(text); }
};

using UniqueBstr = std::unique_ptr<OLECHAR, BstrFree>;
