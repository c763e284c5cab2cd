// The external page loader, run inside a test module copied into a fresh
// folder tree for every test, with page libraries placed in its search places.
#include "CStubPropertyPage.h"
#include "ComTestHelpers.h"
#include "PageLoaderTestIds.h"

#include "pages/PageEntry.h"
#include "platform/win32/ModuleFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t kModuleFile[] = L"PagesTestModule.dll";
constexpr wchar_t kPageLibraryFile[] = L"PagesTestLibrary.dll";
constexpr wchar_t kNoFactoryFile[] = L"PagesTestNoFactory.dll";
constexpr wchar_t kDependentLibraryFile[] = L"PagesTestDependentLibrary.dll";
// Built outside bin, under the name the dependent library imports.
constexpr wchar_t kHelperFile[] = L"pagehelper\\PagesTestHelper.dll";
constexpr wchar_t kHelperName[] = L"PagesTestHelper.dll";

// The page library's name for a module, as the loader looks for it.
std::wstring PageLibraryName(const std::wstring &moduleBase)
{
    return moduleBase + L"PropertyPage.dll";
}

// The module's search places relative to its parent folder, in order.
const wchar_t *const kPlaceFolders[] = {
    L"Release\\",
    L"PropertyPage\\Release\\",
    L"PropertyPageBCB\\Release\\",
    L"PropertyPage\\Debug\\",
    L"PropertyPageBCB\\Debug\\",
};
constexpr int kPlaces = 5;

std::wstring BinDirectory()
{
    std::wstring path;
    EXPECT_EQ(S_OK, ReadModuleFileName(nullptr, path));
    return path.substr(0, path.rfind(L'\\') + 1);
}

void CreateDirectories(const std::wstring &dir)
{
    for (size_t pos = dir.find(L'\\', 3); pos != std::wstring::npos; pos = dir.find(L'\\', pos + 1))
        CreateDirectoryW(dir.substr(0, pos).c_str(), nullptr);
}

void CopyInto(const wchar_t *binFile, const std::wstring &target)
{
    CreateDirectories(target.substr(0, target.rfind(L'\\') + 1));
    ASSERT_TRUE(CopyFileW((BinDirectory() + binFile).c_str(), target.c_str(), FALSE))
        << "copy to " << testing::PrintToString(target) << " failed: " << GetLastError();
}

void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(dir + name + L"\\");
            else
                DeleteFileW((dir + name).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

std::wstring UniqueTempDirectory()
{
    static int s_cDirs = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"trv7pages." + std::to_wstring(GetCurrentProcessId()) + L"." +
                       std::to_wstring(++s_cDirs) + L"\\";
    RemoveTree(dir);
    CreateDirectories(dir);
    return dir;
}

template <class Fn>
Fn Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The test module's exports.
struct ModuleApi
{
    HRESULT (*RegisterPage)(const PageEntry *) = nullptr;
    HRESULT (*RegisterOwnPage)(const PageEntry *) = nullptr;
    HRESULT (*CreatePage)(const GUID *, IPropertyPage **, IUnknown *) = nullptr;
    BOOL (*HasPages)() = nullptr;
    int (*GetPageList)(PageEntry *, int) = nullptr;
    BOOL (*IsLibraryLoaded)() = nullptr;
    BOOL (*IsLibraryAvailable)() = nullptr;
    HRESULT (*UnloadLibrary)() = nullptr;
    int (*GetSearchPath)(int, wchar_t *, int) = nullptr;
    void (*SetOwnPageCreation)(HRESULT, BOOL) = nullptr;
    LONG (*OwnPageCreations)() = nullptr;
    LONG (*FilterCreations)() = nullptr;
    LONG (*ObjectsActive)() = nullptr;

    ModuleApi() = default;
    explicit ModuleApi(HMODULE m)
        : RegisterPage(Export<decltype(RegisterPage)>(m, "ModuleRegisterPage")),
          RegisterOwnPage(Export<decltype(RegisterOwnPage)>(m, "ModuleRegisterOwnPage")),
          CreatePage(Export<decltype(CreatePage)>(m, "ModuleCreatePage")),
          HasPages(Export<decltype(HasPages)>(m, "ModuleHasPages")),
          GetPageList(Export<decltype(GetPageList)>(m, "ModuleGetPageList")),
          IsLibraryLoaded(Export<decltype(IsLibraryLoaded)>(m, "ModuleIsLibraryLoaded")),
          IsLibraryAvailable(Export<decltype(IsLibraryAvailable)>(m, "ModuleIsLibraryAvailable")),
          UnloadLibrary(Export<decltype(UnloadLibrary)>(m, "ModuleUnloadLibrary")),
          GetSearchPath(Export<decltype(GetSearchPath)>(m, "ModuleGetSearchPath")),
          SetOwnPageCreation(Export<decltype(SetOwnPageCreation)>(m, "ModuleSetOwnPageCreation")),
          OwnPageCreations(Export<decltype(OwnPageCreations)>(m, "ModuleOwnPageCreations")),
          FilterCreations(Export<decltype(FilterCreations)>(m, "ModuleFilterCreations")),
          ObjectsActive(Export<decltype(ObjectsActive)>(m, "ModuleObjectsActive"))
    {
    }

    bool Complete() const
    {
        return RegisterPage && RegisterOwnPage && CreatePage && HasPages && GetPageList && IsLibraryLoaded &&
               IsLibraryAvailable && UnloadLibrary && GetSearchPath && SetOwnPageCreation && OwnPageCreations &&
               FilterCreations && ObjectsActive;
    }

    std::vector<std::wstring> SearchPaths() const
    {
        std::vector<std::wstring> paths;
        const int count = GetSearchPath(-1, nullptr, 0);
        for (int i = 0; i < count; ++i) {
            wchar_t path[MAX_PATH] = {};
            EXPECT_EQ(count, GetSearchPath(i, path, MAX_PATH));
            paths.push_back(path);
        }
        return paths;
    }

    std::vector<PageEntry> Pages() const
    {
        std::vector<PageEntry> pages(static_cast<size_t>(GetPageList(nullptr, 0)));
        GetPageList(pages.data(), static_cast<int>(pages.size()));
        return pages;
    }
};

// The controls of one loaded copy of the page library.
struct LibraryApi
{
    void (*SetCanUnload)(HRESULT);
    LONG (*Created)();
    LONG (*Live)();
    LONG (*AggregationAsked)();

    explicit LibraryApi(HMODULE m)
        : SetCanUnload(Export<decltype(SetCanUnload)>(m, "PageLibrarySetCanUnload")),
          Created(Export<decltype(Created)>(m, "PageLibraryCreated")),
          Live(Export<decltype(Live)>(m, "PageLibraryLive")),
          AggregationAsked(Export<decltype(AggregationAsked)>(m, "PageLibraryAggregationAsked"))
    {
    }
};

const PageEntry kExternalPage = {CLSID_TestExternalPage, CLSID_TestOwnerA};
const PageEntry kOwnPage = {CLSID_TestOwnPage, CLSID_TestOwnerA};

// A page that a caller passes in, to see that CreatePage lets go of it.
class CCountedPage final : public CStubPropertyPage
{
public:
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    LONG m_cRef = 1;
};

// A controlling object that must never be asked for anything.
using comtest::CFakeOuter;

class PageLoaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = UniqueTempDirectory();
        m_moduleBase = L"PagesTestModule";
        m_modulePath = m_root + L"Release\\" + m_moduleBase + L".dll";
        ASSERT_NO_FATAL_FAILURE(CopyInto(kModuleFile, m_modulePath));
    }

    void TearDown() override
    {
        UnloadModule();
        for (int place = 0; place < kPlaces; ++place)
            EXPECT_EQ(nullptr, GetModuleHandleW(PlacePath(place).c_str())) << "place " << place << " still loaded";
        RemoveTree(m_root);
    }

    void LoadModule()
    {
        m_module = LoadLibraryW(m_modulePath.c_str());
        ASSERT_NE(nullptr, m_module) << "error " << GetLastError();
        m_api = ModuleApi(m_module);
        ASSERT_TRUE(m_api.Complete());
    }

    void UnloadModule()
    {
        if (m_module) {
            EXPECT_EQ(0, m_api.ObjectsActive());
            FreeLibrary(m_module);
            m_module = nullptr;
        }
    }

    std::wstring PlacePath(int place) const
    {
        return m_root + kPlaceFolders[place] + PageLibraryName(m_moduleBase);
    }

    void PlaceLibrary(int place, const wchar_t *binFile = kPageLibraryFile)
    {
        ASSERT_NO_FATAL_FAILURE(CopyInto(binFile, PlacePath(place)));
    }

    HMODULE LoadedAt(int place) const { return GetModuleHandleW(PlacePath(place).c_str()); }

    // Registers the external page and has one made and let go again.
    void UseExternalPage()
    {
        ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
        IPropertyPage *page = nullptr;
        ASSERT_EQ(S_OK, m_api.CreatePage(&CLSID_TestExternalPage, &page, nullptr));
        ASSERT_NE(nullptr, page);
        page->Release();
    }

    std::wstring m_root;
    std::wstring m_moduleBase;
    std::wstring m_modulePath;
    HMODULE m_module = nullptr;
    ModuleApi m_api;
};

TEST_F(PageLoaderTest, SearchListIsTheModuleFolderThenFourSiblingBuildFolders)
{
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    const std::vector<std::wstring> paths = m_api.SearchPaths();
    ASSERT_EQ(static_cast<size_t>(kPlaces), paths.size());
    for (int place = 0; place < kPlaces; ++place)
        EXPECT_EQ(PlacePath(place), paths[place]) << "place " << place;
}

// The copy in the first place that holds one is loaded; later copies are
// never touched.
class PageLoaderSearchOrderTest : public PageLoaderTest, public testing::WithParamInterface<int>
{
};

TEST_P(PageLoaderSearchOrderTest, FirstPlaceHoldingTheLibraryWins)
{
    const int first = GetParam();
    for (int place = first; place < kPlaces; ++place)
        ASSERT_NO_FATAL_FAILURE(PlaceLibrary(place));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_NO_FATAL_FAILURE(UseExternalPage());

    for (int place = 0; place < kPlaces; ++place)
        EXPECT_EQ(place == first, LoadedAt(place) != nullptr) << "place " << place;
    EXPECT_TRUE(m_api.IsLibraryLoaded());
}

INSTANTIATE_TEST_SUITE_P(Places, PageLoaderSearchOrderTest, testing::Range(0, kPlaces));

TEST_F(PageLoaderTest, FirstRequestProbesThenCreatesForTheCaller)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));

    CFakeOuter outer;
    IPropertyPage *page = nullptr;
    ASSERT_EQ(S_OK, m_api.CreatePage(&CLSID_TestExternalPage, &page, &outer));
    ASSERT_NE(nullptr, page);
    ASSERT_NE(nullptr, LoadedAt(0));
    LibraryApi library(LoadedAt(0));
    EXPECT_EQ(2, library.Created()) << "the probe, then the caller's page";
    EXPECT_EQ(1, library.Live()) << "the probe is released at once";
    EXPECT_EQ(0, library.AggregationAsked()) << "the outer object is for the module's own pages";
    EXPECT_EQ(0, outer.m_cCalls);

    ASSERT_EQ(S_OK, m_api.CreatePage(&CLSID_TestExternalPage, &page, nullptr)) << "replaces the page passed in";
    EXPECT_EQ(3, library.Created()) << "no second probe once the library is loaded";
    EXPECT_EQ(1, library.Live()) << "the page passed in was released";
    page->Release();
    EXPECT_EQ(0, library.Live());
}

TEST_F(PageLoaderTest, LibraryThatCannotCreateThePageIsFreedAndTheOwnTableServes)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterOwnPage(&kOwnPage));

    IPropertyPage *page = nullptr;
    ASSERT_EQ(S_OK, m_api.CreatePage(&CLSID_TestOwnPage, &page, nullptr));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(1, m_api.OwnPageCreations());
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(nullptr, LoadedAt(0));
    EXPECT_EQ(1, m_api.ObjectsActive());
    EXPECT_EQ(S_OK, page->Apply()) << "a working page";
    page->Release();
    EXPECT_EQ(0, m_api.ObjectsActive());
}

TEST_F(PageLoaderTest, OnlyTheFirstLibraryThatLoadsIsTried)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0, kNoFactoryFile));
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(1));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));

    IPropertyPage *page = nullptr;
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestExternalPage, &page, nullptr));
    EXPECT_EQ(nullptr, page);
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(nullptr, LoadedAt(0)) << "freed again: it has no DllGetClassObject";
    EXPECT_EQ(nullptr, LoadedAt(1));
}

TEST_F(PageLoaderTest, UnloadRefusedByTheLibraryKeepsItLoaded)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    EXPECT_EQ(S_FALSE, m_api.UnloadLibrary()) << "nothing loaded yet";
    ASSERT_NO_FATAL_FAILURE(UseExternalPage());

    LibraryApi library(LoadedAt(0));
    library.SetCanUnload(S_FALSE);
    EXPECT_EQ(E_ACCESSDENIED, m_api.UnloadLibrary());
    EXPECT_TRUE(m_api.IsLibraryLoaded());
    EXPECT_NE(nullptr, LoadedAt(0));

    library.SetCanUnload(S_OK);
    EXPECT_EQ(S_OK, m_api.UnloadLibrary());
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(nullptr, LoadedAt(0));
    EXPECT_EQ(S_FALSE, m_api.UnloadLibrary());
}

TEST_F(PageLoaderTest, ModuleUnloadFreesTheLibraryUnlessItRefuses)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    for (const HRESULT canUnload : {S_OK, S_FALSE}) {
        ASSERT_NO_FATAL_FAILURE(LoadModule());
        ASSERT_NO_FATAL_FAILURE(UseExternalPage());
        LibraryApi(LoadedAt(0)).SetCanUnload(canUnload);

        UnloadModule();
        HMODULE left = LoadedAt(0);
        if (canUnload == S_OK) {
            EXPECT_EQ(nullptr, left);
        } else {
            // The loader only forgets a library that refuses; its reference stays.
            ASSERT_NE(nullptr, left);
            FreeLibrary(left);
        }
    }
}

TEST_F(PageLoaderTest, PageRegisteredOnlyAsExternalIsNotCreatedFromTheTable)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    const PageEntry ownAsExternal = {CLSID_TestOwnPage, CLSID_TestOwnerA};
    ASSERT_EQ(S_OK, m_api.RegisterPage(&ownAsExternal));

    IPropertyPage *page = nullptr;
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestOwnPage, &page, nullptr));
    EXPECT_EQ(nullptr, page);
    EXPECT_EQ(0, m_api.OwnPageCreations());
    EXPECT_FALSE(m_api.IsLibraryLoaded());
}

TEST_F(PageLoaderTest, WithoutRegistrationsNothingIsLoadedOrCreated)
{
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(0));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    EXPECT_FALSE(m_api.HasPages());
    EXPECT_FALSE(m_api.IsLibraryAvailable());

    CCountedPage passedIn;
    IPropertyPage *page = &passedIn;
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestExternalPage, &page, nullptr));
    EXPECT_EQ(nullptr, page);
    EXPECT_EQ(0, passedIn.m_cRef) << "the page passed in is released";
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestOwnPage, &page, nullptr));
    EXPECT_EQ(0, m_api.OwnPageCreations());
    EXPECT_EQ(nullptr, LoadedAt(0)) << "no file was touched";
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(E_POINTER, m_api.CreatePage(&CLSID_TestExternalPage, nullptr, nullptr));
}

TEST_F(PageLoaderTest, AvailabilityProbesWithoutKeepingTheLibrary)
{
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
    EXPECT_FALSE(m_api.IsLibraryAvailable()) << "no library in any place";

    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(2));
    EXPECT_TRUE(m_api.IsLibraryAvailable());
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(nullptr, LoadedAt(2));
}

TEST_F(PageLoaderTest, RegistrationsAreKeptOnceInOrder)
{
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    const PageEntry otherOwner = {CLSID_TestExternalPage, CLSID_TestOwnerB};
    EXPECT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
    EXPECT_TRUE(m_api.HasPages());
    EXPECT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
    EXPECT_EQ(S_OK, m_api.RegisterPage(&otherOwner));
    EXPECT_EQ(S_OK, m_api.RegisterOwnPage(&kOwnPage));
    EXPECT_EQ(S_OK, m_api.RegisterOwnPage(&kOwnPage));
    EXPECT_EQ(S_OK, m_api.RegisterPage(&kOwnPage));

    const std::vector<PageEntry> pages = m_api.Pages();
    const std::vector<PageEntry> expected = {kExternalPage, otherOwner, kOwnPage};
    EXPECT_TRUE(pages == expected) << pages.size() << " entries";
}

// Only the module's own page entries may be created from its table: not a
// filter entry, not an entry without a creation function, and not for an
// outer object (an aggregated page could not be handed out as IPropertyPage).
TEST_F(PageLoaderTest, OwnTableCreatesOnlyPlainPageEntries)
{
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    const PageEntry filterEntry = {CLSID_TestFilter, CLSID_TestOwnerA};
    const PageEntry noCreator = {CLSID_TestNoCreator, CLSID_TestOwnerA};
    ASSERT_EQ(S_OK, m_api.RegisterOwnPage(&filterEntry));
    ASSERT_EQ(S_OK, m_api.RegisterOwnPage(&noCreator));
    ASSERT_EQ(S_OK, m_api.RegisterOwnPage(&kOwnPage));

    IPropertyPage *page = nullptr;
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestFilter, &page, nullptr));
    EXPECT_EQ(0, m_api.FilterCreations());
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestNoCreator, &page, nullptr));
    EXPECT_EQ(nullptr, page);

    CFakeOuter outer;
    EXPECT_EQ(E_NOINTERFACE, m_api.CreatePage(&CLSID_TestOwnPage, &page, &outer));
    EXPECT_EQ(nullptr, page);
    EXPECT_EQ(0, m_api.OwnPageCreations());
    EXPECT_EQ(0, outer.m_cCalls);
}

TEST_F(PageLoaderTest, OwnCreationFailuresAreReturned)
{
    struct Case
    {
        HRESULT created;
        BOOL returnsNull;
        HRESULT expected;
    };
    const Case cases[] = {
        {S_OK, TRUE, E_OUTOFMEMORY},
        {E_ABORT, TRUE, E_ABORT},
        {E_ABORT, FALSE, E_ABORT},
    };
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterOwnPage(&kOwnPage));
    for (const Case &c : cases) {
        m_api.SetOwnPageCreation(c.created, c.returnsNull);
        IPropertyPage *page = nullptr;
        EXPECT_EQ(c.expected, m_api.CreatePage(&CLSID_TestOwnPage, &page, nullptr))
            << std::hex << c.created << " null " << c.returnsNull;
        EXPECT_EQ(nullptr, page);
        EXPECT_EQ(0, m_api.ObjectsActive()) << "a failed object is destroyed";
    }
    EXPECT_EQ(3, m_api.OwnPageCreations());
}

// The page library's own imports are looked for in its folder first: the
// helper it imports lies only there, not in the program's folder, the current
// directory or the PATH.
TEST_F(PageLoaderTest, LibraryImportsResolveFromTheLibraryFolder)
{
    HMODULE stray = LoadLibraryW(kHelperName);
    if (stray)
        FreeLibrary(stray);
    ASSERT_EQ(nullptr, stray) << "the helper must be found only next to the page library";

    const int place = 1;
    const std::wstring helperPath = m_root + kPlaceFolders[place] + kHelperName;
    ASSERT_NO_FATAL_FAILURE(PlaceLibrary(place, kDependentLibraryFile));
    ASSERT_NO_FATAL_FAILURE(CopyInto(kHelperFile, helperPath));
    ASSERT_NO_FATAL_FAILURE(LoadModule());
    ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
    EXPECT_TRUE(m_api.IsLibraryAvailable());
    EXPECT_EQ(nullptr, GetModuleHandleW(helperPath.c_str())) << "the probe lets go of both";

    ASSERT_NO_FATAL_FAILURE(UseExternalPage());
    EXPECT_NE(nullptr, LoadedAt(place));
    EXPECT_NE(nullptr, GetModuleHandleW(helperPath.c_str()));
    EXPECT_EQ(S_OK, m_api.UnloadLibrary());
    EXPECT_EQ(nullptr, GetModuleHandleW(helperPath.c_str()));
}

// A module in a drive's root has no parent folder: the four sibling entries
// become relative names, which must never be loaded, since a relative name
// finds whatever lies in the current directory.
TEST_F(PageLoaderTest, ModuleInADriveRootNeverLoadsRelativeEntries)
{
    m_moduleBase = L"trv7pgroot" + std::to_wstring(GetCurrentProcessId());
    m_modulePath = L"C:\\" + m_moduleBase + L".dll";
    ASSERT_NO_FATAL_FAILURE(CopyInto(kModuleFile, m_modulePath));

    wchar_t previousDirectory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previousDirectory);
    ASSERT_TRUE(SetCurrentDirectoryW(m_root.c_str()));
    for (int place = 1; place < kPlaces; ++place)
        ASSERT_NO_FATAL_FAILURE(PlaceLibrary(place));

    const std::wstring relative = std::wstring(kPlaceFolders[1]) + PageLibraryName(m_moduleBase);
    HMODULE planted = LoadLibraryW(relative.c_str());
    EXPECT_NE(nullptr, planted) << "the relative name does reach the planted library";
    if (planted)
        FreeLibrary(planted);

    ASSERT_NO_FATAL_FAILURE(LoadModule());
    const std::vector<std::wstring> paths = m_api.SearchPaths();
    ASSERT_EQ(static_cast<size_t>(kPlaces), paths.size());
    EXPECT_EQ(L"C:\\" + PageLibraryName(m_moduleBase), paths[0]);
    for (int place = 1; place < kPlaces; ++place)
        EXPECT_EQ(std::wstring(kPlaceFolders[place]) + PageLibraryName(m_moduleBase), paths[place]);

    ASSERT_EQ(S_OK, m_api.RegisterPage(&kExternalPage));
    EXPECT_FALSE(m_api.IsLibraryAvailable());
    IPropertyPage *page = nullptr;
    EXPECT_EQ(E_FAIL, m_api.CreatePage(&CLSID_TestExternalPage, &page, nullptr));
    EXPECT_FALSE(m_api.IsLibraryLoaded());
    EXPECT_EQ(nullptr, GetModuleHandleW(PageLibraryName(m_moduleBase).c_str()));

    UnloadModule();
    SetCurrentDirectoryW(previousDirectory);
    EXPECT_TRUE(DeleteFileW(m_modulePath.c_str()));
}

} // namespace
