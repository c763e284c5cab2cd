// One page registration: which property page belongs to which filter class.
#pragma once

#include <windows.h>

struct PageEntry
{
    GUID pageClsid;
    GUID filterClsid;
};

static_assert(sizeof(PageEntry) == 32, "a page registration is two GUIDs");

inline bool operator==(const PageEntry &a, const PageEntry &b) noexcept
{
    return IsEqualGUID(a.pageClsid, b.pageClsid) && IsEqualGUID(a.filterClsid, b.filterClsid);
}

inline bool operator!=(const PageEntry &a, const PageEntry &b) noexcept
{
    return !(a == b);
}
