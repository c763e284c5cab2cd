// A module built on the page loader, for its tests: the loader's module-wide
// state is this DLL's, its search list is built from this DLL's own path,
// and its factory table holds a page, a filter and an entry without a
// creation function.
#include "CStubPropertyPage.h"
#include "PageLoaderTestIds.h"

#include "pages/CTRV7PropertyPageLoader.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include <new>

namespace {

LONG g_cOwnPageCreations = 0;
LONG g_cFilterCreations = 0;
HRESULT g_hrOwnPageCreation = S_OK;
bool g_bOwnPageCreationReturnsNull = false;

class COwnTestPage final : public CUnknown, public CStubPropertyPage
{
public:
    explicit COwnTestPage(LPUNKNOWN outer) noexcept : CUnknown(L"Own test page", outer) {}

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IPropertyPage))
            return GetInterface(static_cast<IPropertyPage *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
};

CUnknown *CALLBACK CreateOwnPage(LPUNKNOWN outer, HRESULT *phr)
{
    InterlockedIncrement(&g_cOwnPageCreations);
    *phr = g_hrOwnPageCreation;
    if (g_bOwnPageCreationReturnsNull)
        return nullptr;
    return new (std::nothrow) COwnTestPage(outer);
}

CUnknown *CALLBACK CreateFilter(LPUNKNOWN outer, HRESULT *)
{
    InterlockedIncrement(&g_cFilterCreations);
    return new (std::nothrow) CUnknown(L"Test filter", outer);
}

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_TestFilter, L"Test filter", MERIT_DO_NOT_USE, 0, nullptr};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test filter", &CLSID_TestFilter, CreateFilter, nullptr, &kFilterSetup},
    {L"No creator", &CLSID_TestNoCreator, nullptr, nullptr, nullptr},
    {L"Own test page", &CLSID_TestOwnPage, CreateOwnPage, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" {

HRESULT ModuleRegisterPage(const PageEntry *entry)
{
    return CTRV7PropertyPageLoader::RegisterPage(*entry);
}

HRESULT ModuleRegisterOwnPage(const PageEntry *entry)
{
    return CTRV7PropertyPageLoader::RegisterOwnPage(*entry);
}

HRESULT ModuleCreatePage(const GUID *pageClsid, IPropertyPage **page, IUnknown *outer)
{
    return CTRV7PropertyPageLoader::CreatePage(*pageClsid, page, outer);
}

BOOL ModuleHasPages()
{
    return CTRV7PropertyPageLoader::HasPages();
}

// Copies up to max entries; answers how many the list holds.
int ModuleGetPageList(PageEntry *entries, int max)
{
    CAutoLock lock(&CTRV7PropertyPageLoader::GetLock());
    const std::vector<PageEntry> &list = CTRV7PropertyPageLoader::GetPageList();
    for (int i = 0; i < max && i < static_cast<int>(list.size()); ++i)
        entries[i] = list[i];
    return static_cast<int>(list.size());
}

BOOL ModuleIsLibraryLoaded()
{
    return CTRV7PropertyPageLoader::IsLibraryLoaded();
}

BOOL ModuleIsLibraryAvailable()
{
    return CTRV7PropertyPageLoader::IsLibraryAvailable();
}

HRESULT ModuleUnloadLibrary()
{
    return CTRV7PropertyPageLoader::UnloadLibrary();
}

// Copies search path `index` (when there is one) into buffer; answers how
// many paths the list holds, or -1 on failure.
int ModuleGetSearchPath(int index, wchar_t *buffer, int cch)
{
    std::vector<std::wstring> paths;
    if (FAILED(CTRV7PropertyPageLoader::GetSearchPaths(paths)))
        return -1;
    if (index >= 0 && index < static_cast<int>(paths.size())) {
        const std::wstring &path = paths[index];
        if (static_cast<int>(path.size()) >= cch)
            return -1;
        path.copy(buffer, path.size());
        buffer[path.size()] = L'\0';
    }
    return static_cast<int>(paths.size());
}

void ModuleSetOwnPageCreation(HRESULT hr, BOOL returnNull)
{
    g_hrOwnPageCreation = hr;
    g_bOwnPageCreationReturnsNull = returnNull != FALSE;
}

LONG ModuleOwnPageCreations()
{
    return g_cOwnPageCreations;
}

LONG ModuleFilterCreations()
{
    return g_cFilterCreations;
}

LONG ModuleObjectsActive()
{
    return CBaseObject::ObjectsActive();
}

} // extern "C"
