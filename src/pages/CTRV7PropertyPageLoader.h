// Property pages for the module's filters: registrations shared by the whole
// module, and creation of pages from an external page library found next to
// the module (or in its sibling build folders), else from the module's own
// factory table.
#pragma once

#include "pages/PageEntry.h"
#include "platform/win32/CCritSec.h"

#include <ocidl.h>

#include <string>
#include <vector>

class CTRV7PropertyPageLoader
{
public:
    virtual ~CTRV7PropertyPageLoader() = default;

    static HRESULT RegisterPage(const PageEntry &entry) noexcept;
    // A page the module may also create from its own factory table.
    static HRESULT RegisterOwnPage(const PageEntry &entry) noexcept;

    // outer is handed to the module's own creation functions only.
    static HRESULT CreatePage(REFCLSID pageClsid, IPropertyPage **page, LPUNKNOWN outer) noexcept;

    static bool HasPages() noexcept;

    // Read the list only while holding GetLock().
    static const std::vector<PageEntry> &GetPageList() noexcept;
    static CCritSec &GetLock() noexcept;

    static bool IsLibraryLoaded() noexcept;
    static bool IsLibraryAvailable() noexcept;
    static HRESULT UnloadLibrary() noexcept;

    // The places searched for the page library, in order.
    static HRESULT GetSearchPaths(std::vector<std::wstring> &paths) noexcept;

private:
    static HRESULT LoadLibraryForPage(REFCLSID pageClsid) noexcept;
};
