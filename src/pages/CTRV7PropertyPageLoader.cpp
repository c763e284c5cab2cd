#include "pages/CTRV7PropertyPageLoader.h"

#include "platform/baseclasses/CClassFactory.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueHmodule.h"
#include "support/ModulePath.h"

#include <wrl/client.h>

#include <algorithm>
#include <new>

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kLibrarySuffix[] = L"PropertyPage.dll";

// Sibling build folders of the module's own folder, in search order.
constexpr const wchar_t *kBuildFolders[] = {
    L"PropertyPage\\Release\\",
    L"PropertyPageBCB\\Release\\",
    L"PropertyPage\\Debug\\",
    L"PropertyPageBCB\\Debug\\",
};

std::vector<std::wstring> BuildSearchPaths()
{
    std::wstring directory, baseName;
    if (FAILED(GetModulePathParts(directory, baseName)))
        return {};

    std::vector<std::wstring> paths;
    paths.push_back(directory + baseName + kLibrarySuffix);

    // Empty for a module in a drive's root, which makes the sibling entries
    // relative; those are kept in the list but never loaded.
    std::wstring parent;
    std::vector<std::wstring> components;
    if (SUCCEEDED(SplitPathComponents(directory, components))) {
        for (size_t i = 0; i + 1 < components.size(); ++i)
            parent += components[i];
    }
    for (const wchar_t *folder : kBuildFolders)
        paths.push_back(parent + folder + baseName + kLibrarySuffix);
    return paths;
}

// A relative name would be searched for in the current directory and the
// PATH, where anybody may have planted a library of that name.
bool IsAbsolutePath(const std::wstring &path) noexcept
{
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
        return true;
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return false;
    const wchar_t letter = static_cast<wchar_t>(path[0] | 0x20);
    return letter >= L'a' && letter <= L'z';
}

HMODULE LoadAbsolute(const std::wstring &path) noexcept
{
    if (!IsAbsolutePath(path))
        return nullptr;
    // The page library's own dependencies resolve from its folder first.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Fn>
Fn GetExport(HMODULE module, const char *name) noexcept
{
    // Through the generic function type, which may be cast to any other.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void ReleaseAndClear(IPropertyPage **page) noexcept
{
    if (IPropertyPage *old = *page) {
        *page = nullptr;
        old->Release();
    }
}

HRESULT CreateFromLibrary(HMODULE library, REFCLSID pageClsid, IPropertyPage **page) noexcept
{
    const auto getClassObject = GetExport<LPFNGETCLASSOBJECT>(library, "DllGetClassObject");
    if (!getClassObject)
        return E_INVALIDARG;
    ComPtr<IClassFactory> factory;
    RETURN_IF_FAILED(getClassObject(pageClsid, IID_IClassFactory, reinterpret_cast<void **>(factory.GetAddressOf())));
    if (!factory)
        return E_UNEXPECTED;
    HRESULT hr = factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void **>(page));
    if (SUCCEEDED(hr) && !*page)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        ReleaseAndClear(page);
    return hr;
}

bool HasPageClsid(const std::vector<PageEntry> &list, REFCLSID pageClsid) noexcept
{
    return std::any_of(list.begin(), list.end(),
                       [&](const PageEntry &e) { return IsEqualCLSID(e.pageClsid, pageClsid); });
}

bool Contains(const std::vector<PageEntry> &list, const PageEntry &entry) noexcept
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

HRESULT CreateOwnObject(const CFactoryTemplate &factory, LPUNKNOWN outer, IPropertyPage **page)
{
    // An aggregated object's interfaces count on the outer object, so the
    // release of the creation reference would destroy the page handed out:
    // as in any class factory, an outer object may ask for IUnknown only.
    if (outer)
        return E_NOINTERFACE;
    return CClassFactory::CreateObject(factory, nullptr, IID_IPropertyPage,
                                       reinterpret_cast<void **>(page));
}

// The module-wide loader state. Built by the module's static initialisation
// and torn down at its unload.
struct LoaderState
{
    CCritSec m_csLoader;
    std::vector<std::wstring> m_SearchPaths;
    std::vector<PageEntry> m_Pages;
    std::vector<PageEntry> m_OwnPages;
    UniqueHmodule m_hLibrary;

    LoaderState() noexcept
    {
        try {
            m_SearchPaths = BuildSearchPaths();
        } catch (...) {
            m_SearchPaths.clear();
        }
    }

    ~LoaderState()
    {
        CAutoLock lock(&m_csLoader);
        Unload();
        // A library that refused to go stays in the process; we only forget it.
        m_hLibrary.release();
    }

    LoaderState(const LoaderState &) = delete;
    LoaderState &operator=(const LoaderState &) = delete;

    // Called with m_csLoader held.
    HRESULT Unload() noexcept
    {
        if (!m_hLibrary)
            return S_FALSE;
        const auto canUnloadNow = GetExport<LPFNCANUNLOADNOW>(m_hLibrary.get(), "DllCanUnloadNow");
        if (canUnloadNow && canUnloadNow() != S_OK)
            return E_ACCESSDENIED;
        m_hLibrary.reset();
        return S_OK;
    }
};

// Constructed on first use so that no other static object of the module can
// reach it unbuilt; the reference below makes that first use happen at load.
LoaderState &State() noexcept
{
    static LoaderState state;
    return state;
}

[[maybe_unused]] LoaderState &s_StateAtLoad = State();

// Called with m_csLoader held. Only pages registered as the module's own are
// created here, and only from entries that are not filters.
HRESULT CreateFromOwnTable(const LoaderState &state, REFCLSID pageClsid, IPropertyPage **page, LPUNKNOWN outer)
{
    if (!HasPageClsid(state.m_OwnPages, pageClsid))
        return E_FAIL;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate &factory = g_Templates[i];
        if (factory.m_pAMovieSetup_Filter || !factory.m_lpfnNew || !factory.m_ClsID)
            continue;
        if (factory.IsClassID(pageClsid))
            return CreateOwnObject(factory, outer, page);
    }
    return E_FAIL;
}

} // namespace

HRESULT CTRV7PropertyPageLoader::RegisterPage(const PageEntry &entry) noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    return CallAtComBoundary([&] {
        if (!Contains(state.m_Pages, entry))
            state.m_Pages.push_back(entry);
        return S_OK;
    });
}

HRESULT CTRV7PropertyPageLoader::RegisterOwnPage(const PageEntry &entry) noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    return CallAtComBoundary([&] {
        const bool addOwn = !Contains(state.m_OwnPages, entry);
        const bool addPage = !Contains(state.m_Pages, entry);
        // Room in both lists first, so that a failure changes neither.
        if (addOwn)
            state.m_OwnPages.reserve(state.m_OwnPages.size() + 1);
        if (addPage)
            state.m_Pages.reserve(state.m_Pages.size() + 1);
        if (addOwn)
            state.m_OwnPages.push_back(entry);
        if (addPage)
            state.m_Pages.push_back(entry);
        return S_OK;
    });
}

HRESULT CTRV7PropertyPageLoader::LoadLibraryForPage(REFCLSID pageClsid) noexcept
{
    LoaderState &state = State();
    RETURN_IF_FAILED(state.Unload());
    if (state.m_Pages.empty())
        return E_ACCESSDENIED;

    UniqueHmodule library;
    for (const std::wstring &path : state.m_SearchPaths) {
        library.reset(LoadAbsolute(path));
        if (library)
            break;
    }
    if (!library)
        return E_FAIL;

    // The library stays only if it proves that it can make the page.
    ComPtr<IPropertyPage> probe;
    RETURN_IF_FAILED(CreateFromLibrary(library.get(), pageClsid, probe.GetAddressOf()));
    state.m_hLibrary = std::move(library);
    return S_OK;
}

HRESULT CTRV7PropertyPageLoader::CreatePage(REFCLSID pageClsid, IPropertyPage **page, LPUNKNOWN outer) noexcept
{
    if (!page)
        return E_POINTER;
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    ReleaseAndClear(page);
    const HRESULT hr = CallAtComBoundary([&] {
        if (!state.m_hLibrary && FAILED(LoadLibraryForPage(pageClsid)))
            return CreateFromOwnTable(state, pageClsid, page, outer);
        // A failure here is not the caller's answer: the own table may still serve.
        CreateFromLibrary(state.m_hLibrary.get(), pageClsid, page);
        if (*page)
            return S_OK;
        return CreateFromOwnTable(state, pageClsid, page, outer);
    });
    if (FAILED(hr))
        *page = nullptr;
    return hr;
}

bool CTRV7PropertyPageLoader::HasPages() noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    return !state.m_Pages.empty();
}

const std::vector<PageEntry> &CTRV7PropertyPageLoader::GetPageList() noexcept
{
    return State().m_Pages;
}

CCritSec &CTRV7PropertyPageLoader::GetLock() noexcept
{
    return State().m_csLoader;
}

bool CTRV7PropertyPageLoader::IsLibraryLoaded() noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    return static_cast<bool>(state.m_hLibrary);
}

bool CTRV7PropertyPageLoader::IsLibraryAvailable() noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    if (state.m_hLibrary)
        return true;
    if (state.m_SearchPaths.empty() || state.m_Pages.empty())
        return false;
    for (const std::wstring &path : state.m_SearchPaths) {
        if (UniqueHmodule(LoadAbsolute(path)))
            return true;
    }
    return false;
}

HRESULT CTRV7PropertyPageLoader::UnloadLibrary() noexcept
{
    // The lock is re-entrant: this also runs inside CreatePage.
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    return state.Unload();
}

HRESULT CTRV7PropertyPageLoader::GetSearchPaths(std::vector<std::wstring> &paths) noexcept
{
    LoaderState &state = State();
    CAutoLock lock(&state.m_csLoader);
    const HRESULT hr = CallAtComBoundary([&] {
        paths = state.m_SearchPaths;
        return S_OK;
    });
    if (FAILED(hr))
        paths.clear();
    return hr;
}
