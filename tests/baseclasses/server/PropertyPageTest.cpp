#include <initguid.h>

#include "ServerTestIds.h"

#include "platform/baseclasses/CBasePropertyPage.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/DllEntry.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// {DF748261-F578-4D9A-BB99-A7EBB8A04ACF}
DEFINE_GUID(CLSID_PageTestPage, 0xdf748261, 0xf578, 0x4d9a, 0xbb, 0x99, 0xa7, 0xeb, 0xb8, 0xa0, 0x4a, 0xcf);

constexpr int kDialog = 301;
constexpr int kTitle = 1;
constexpr int kEdit = 1000;
const RECT kPageRect = {10, 20, 210, 140};

// What the page's hooks saw, and what they are to answer.
struct PageLog
{
    std::vector<std::string> events;
    HWND parentAtActivate = nullptr;
    bool visibleAtActivate = true;
    bool dialogAtDeactivate = false;
    int commands = 0;
    int applies = 0;
    HRESULT connectResult = S_OK;
    HRESULT activateResult = S_OK;
    bool throwOnActivate = false;
    HRESULT applyResult = S_OK;
};

class CTestPage : public CBasePropertyPage
{
public:
    CTestPage(PageLog &log, int dialogId = kDialog, int titleId = kTitle) noexcept
        : CBasePropertyPage(L"Test page", nullptr, dialogId, titleId), m_log(log)
    {
    }

    HRESULT OnConnect(IUnknown *object) override
    {
        m_log.events.push_back("connect");
        if (FAILED(m_log.connectResult))
            return m_log.connectResult;
        m_object = object;
        return S_OK;
    }
    HRESULT OnDisconnect() override
    {
        m_log.events.push_back("disconnect");
        m_object.Reset();
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        m_log.events.push_back("activate");
        m_log.parentAtActivate = GetParent(m_Dlg);
        m_log.visibleAtActivate = (GetWindowLongPtrW(m_Dlg, GWL_STYLE) & WS_VISIBLE) != 0;
        if (m_log.throwOnActivate)
            throw std::bad_alloc();
        return m_log.activateResult;
    }
    HRESULT OnDeactivate() override
    {
        m_log.events.push_back("deactivate");
        m_log.dialogAtDeactivate = IsWindow(m_Dlg) != FALSE;
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        ++m_log.applies;
        return m_log.applyResult;
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_COMMAND) {
            ++m_log.commands;
            SetPageDirty();
            return TRUE;
        }
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }

    HWND Dialog() const { return m_Dlg; }

private:
    PageLog &m_log;
    ComPtr<IUnknown> m_object;
};

PageLog s_frameLog;

CUnknown *CALLBACK CreateFramePage(LPUNKNOWN, HRESULT *phr)
{
    auto *page = new (std::nothrow) CTestPage(s_frameLog);
    if (!page)
        *phr = E_OUTOFMEMORY;
    return page;
}

// A plain object with a reference count to watch.
class CountedObject : public IUnknown
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    LONG Count() const { return m_cRef; }

private:
    LONG m_cRef = 1;
};

class TestPageSite : public IPropertyPageSite
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyPageSite))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override
    {
        m_changes.push_back(dwFlags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *locale) override
    {
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **container) override
    {
        *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

    LONG m_cRef = 1;
    std::vector<DWORD> m_changes;
};

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

RECT RectInParent(HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

bool IsShown(HWND window)
{
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct FrameSearch
{
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindFrameWindow(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<FrameSearch *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    WCHAR title[128] = {};
    // Reads the text without a message to the frame's thread, which may be
    // waiting for this one.
    InternalGetWindowText(window, title, 128);
    if (process == search->process && IsWindowVisible(window) && wcsstr(title, L"Frame test")) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CloseWindowProc(HWND window, LPARAM)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

CFactoryTemplate g_Templates[] = {{L"Frame test page", &CLSID_PageTestPage, CreateFramePage, nullptr, nullptr}};
int g_cTemplates = 1;

class PropertyPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program plays the module that owns the page class.
        g_hInst = GetModuleHandleW(nullptr);
        // Hidden, so that Wine need not wait for the X server to map and unmap it.
        m_parent = CreateWindowExW(0, L"STATIC", L"page parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                   nullptr, nullptr, g_hInst, nullptr);
        ASSERT_NE(m_parent, nullptr);
        m_page = MakePage(kDialog, kTitle);
    }

    void TearDown() override
    {
        m_page.Reset();
        m_testPage = nullptr;
        PumpMessages();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        EXPECT_EQ(m_site.m_cRef, 1);
        EXPECT_EQ(m_object.Count(), 1);
        DestroyWindow(m_parent);
        PumpMessages();
    }

    ComPtr<IPropertyPage> MakePage(int dialogId, int titleId)
    {
        m_testPage = new CTestPage(m_log, dialogId, titleId);
        ComPtr<IPropertyPage> page;
        m_testPage->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void **>(page.GetAddressOf()));
        return page;
    }

    void Connect()
    {
        IUnknown *objects[] = {&m_object};
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
    }

    HWND m_parent = nullptr;
    PageLog m_log;
    CTestPage *m_testPage = nullptr;
    ComPtr<IPropertyPage> m_page;
    TestPageSite m_site;
    CountedObject m_object;
};

TEST_F(PropertyPageTest, AnswersThePageInterfaceAndCountsForItsOwner)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(m_page.As(&unknown), S_OK);
    ComPtr<IPersist> persist;
    EXPECT_EQ(m_page.As(&persist), E_NOINTERFACE);
    EXPECT_EQ(persist, nullptr);
    EXPECT_EQ(m_page->AddRef(), 3u);
    EXPECT_EQ(m_page->Release(), 2u);
    EXPECT_EQ(m_page->Help(L"x"), E_NOTIMPL);
    MSG msg = {};
    EXPECT_EQ(m_page->TranslateAccelerator(&msg), E_NOTIMPL);
}

TEST_F(PropertyPageTest, SetPageSiteHoldsOneSiteAtATime)
{
    EXPECT_EQ(m_page->SetPageSite(nullptr), E_UNEXPECTED);
    EXPECT_EQ(m_page->SetPageSite(&m_site), S_OK);
    EXPECT_EQ(m_site.m_cRef, 2);
    EXPECT_EQ(m_page->SetPageSite(&m_site), E_UNEXPECTED);
    EXPECT_EQ(m_site.m_cRef, 2);
    EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(m_site.m_cRef, 1);
}

TEST_F(PropertyPageTest, SetObjectsConnectsOneObjectAndDisconnectsOnNone)
{
    Connect();
    EXPECT_EQ(m_object.Count(), 2);
    EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(m_object.Count(), 1);
    EXPECT_EQ(m_log.events, (std::vector<std::string>{"connect", "disconnect"}));

    IUnknown *none[] = {nullptr};
    EXPECT_EQ(m_page->SetObjects(1, none), E_POINTER);
    EXPECT_EQ(m_page->SetObjects(1, nullptr), E_POINTER);
    IUnknown *two[] = {&m_object, &m_object};
    EXPECT_EQ(m_page->SetObjects(2, two), E_UNEXPECTED);
    EXPECT_EQ(m_log.events.size(), 2u);
}

TEST_F(PropertyPageTest, FailedConnectionLeavesNothingToApply)
{
    m_log.connectResult = E_NOINTERFACE;
    IUnknown *objects[] = {&m_object};
    EXPECT_EQ(m_page->SetObjects(1, objects), E_NOINTERFACE);
    ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
    m_testPage->SetPageDirty();
    EXPECT_EQ(m_page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(m_log.applies, 0);
    EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
}

TEST_F(PropertyPageTest, GetPageInfoGivesTheTitleAndTheTemplateSizeInPixels)
{
    HWND probe = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(kDialog), m_parent, PlainDialogProc, 0);
    ASSERT_NE(probe, nullptr);
    RECT expected = {0, 0, 100, 50};
    ASSERT_TRUE(MapDialogRect(probe, &expected));
    DestroyWindow(probe);

    PROPPAGEINFO info = {};
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    const UniqueCoTaskMem<WCHAR> title(info.pszTitle);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_STREQ(info.pszTitle, L"Test Page Title");
    EXPECT_EQ(info.size.cx, expected.right);
    EXPECT_EQ(info.size.cy, expected.bottom);
    EXPECT_GT(info.size.cx, 100);
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_TRUE(m_log.events.empty()) << "measuring runs none of the hooks";
    EXPECT_EQ(m_page->GetPageInfo(nullptr), E_POINTER);
}

TEST_F(PropertyPageTest, GetPageInfoCopesWithMissingResources)
{
    PROPPAGEINFO info = {};
    ComPtr<IPropertyPage> untitled = MakePage(kDialog, 99);
    ASSERT_EQ(untitled->GetPageInfo(&info), S_OK);
    const UniqueCoTaskMem<WCHAR> title(info.pszTitle);
    EXPECT_STREQ(info.pszTitle, L"");

    info = {};
    ComPtr<IPropertyPage> noDialog = MakePage(399, kTitle);
    EXPECT_TRUE(FAILED(noDialog->GetPageInfo(&info)));
    EXPECT_EQ(info.pszTitle, nullptr);
}

TEST_F(PropertyPageTest, ActivateCreatesAChildDialogThenMovesAndShowsIt)
{
    ASSERT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), S_OK);
    HWND dialog = m_testPage->Dialog();
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_EQ(m_log.parentAtActivate, m_parent);
    EXPECT_FALSE(m_log.visibleAtActivate) << "OnActivate runs before the page is shown";
    EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsShown(dialog));
    EXPECT_TRUE(SameRect(RectInParent(dialog), kPageRect));
    EXPECT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), E_UNEXPECTED);

    EXPECT_EQ(m_page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsShown(dialog));
    EXPECT_EQ(m_page->Show(SW_MAXIMIZE), E_INVALIDARG);
    EXPECT_EQ(m_page->Show(SW_SHOW), S_OK);
    const RECT moved = {0, 0, 50, 60};
    EXPECT_EQ(m_page->Move(&moved), S_OK);
    EXPECT_TRUE(SameRect(RectInParent(dialog), moved));
    EXPECT_EQ(m_page->Move(nullptr), E_POINTER);

    EXPECT_EQ(m_page->Deactivate(), S_OK);
    EXPECT_TRUE(m_log.dialogAtDeactivate) << "OnDeactivate runs before the dialog goes";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(m_log.events, (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_EQ(m_page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(m_page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(m_page->Move(&moved), E_UNEXPECTED);
    EXPECT_EQ(m_page->Activate(m_parent, nullptr, FALSE), E_POINTER);
}

TEST_F(PropertyPageTest, ActivateThatItsHookRefusesLeavesNoDialog)
{
    m_log.activateResult = E_ABORT;
    EXPECT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), E_ABORT);
    EXPECT_EQ(m_testPage->Dialog(), nullptr);
    EXPECT_EQ(FindWindowExW(m_parent, nullptr, nullptr, nullptr), nullptr);
    m_log.activateResult = S_OK;
    m_log.throwOnActivate = true;
    EXPECT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), E_OUTOFMEMORY);
    EXPECT_EQ(FindWindowExW(m_parent, nullptr, nullptr, nullptr), nullptr);
    m_log.throwOnActivate = false;
    EXPECT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), S_OK);
    EXPECT_EQ(m_page->Deactivate(), S_OK);
}

TEST_F(PropertyPageTest, CommandFromAControlMakesThePageDirtyThroughItsHook)
{
    ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
    Connect();
    ASSERT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), S_OK);
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    // Changing the edit control's text sends the dialog EN_CHANGE.
    SetWindowTextW(GetDlgItem(m_testPage->Dialog(), kEdit), L"5");
    EXPECT_GE(m_log.commands, 1);
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    ASSERT_FALSE(m_site.m_changes.empty());
    EXPECT_EQ(m_site.m_changes.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));

    EXPECT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(m_page->Deactivate(), S_OK);
    EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
}

TEST_F(PropertyPageTest, ApplyNeedsObjectAndSiteAndCallsTheHookOnlyWhenDirty)
{
    const struct
    {
        bool object;
        bool site;
        bool dirty;
        HRESULT hook;
        HRESULT expected;
        int applies;
        bool dirtyAfter;
    } cases[] = {
        {false, true, true, S_OK, E_UNEXPECTED, 0, true},
        {true, false, true, S_OK, E_UNEXPECTED, 0, true},
        {true, true, false, S_OK, S_OK, 0, false},
        {true, true, true, S_OK, S_OK, 1, false},
        {true, true, true, E_ABORT, E_ABORT, 1, true},
    };
    for (const auto &c : cases) {
        m_page = MakePage(kDialog, kTitle);
        m_log = PageLog();
        m_log.applyResult = c.hook;
        if (c.object) {
            Connect();
        }
        if (c.site) {
            ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
        }
        if (c.dirty)
            m_testPage->SetPageDirty();
        EXPECT_EQ(m_page->Apply(), c.expected);
        EXPECT_EQ(m_log.applies, c.applies);
        EXPECT_EQ(m_page->IsPageDirty(), c.dirtyAfter ? S_OK : S_FALSE);
        if (c.object) {
            EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
        }
        if (c.site) {
            EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
        }
    }
}

TEST_F(PropertyPageTest, ReleasingAnActivePageTakesItsDialogAlong)
{
    ASSERT_EQ(m_page->Activate(m_parent, &kPageRect, FALSE), S_OK);
    HWND dialog = m_testPage->Dialog();
    m_page.Reset();
    EXPECT_FALSE(IsWindow(dialog));
    SendMessageW(m_parent, WM_COMMAND, 0, 0);
}

TEST_F(PropertyPageTest, PageOfALoadedModuleUsesThatModulesResources)
{
    HMODULE module = LoadLibraryW(kServerTestModule);
    ASSERT_NE(module, nullptr);
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE *)();
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_ServerTestPage, IID_IClassFactory,
                                 reinterpret_cast<void **>(factory.GetAddressOf())),
                  S_OK);
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void **>(page.GetAddressOf())),
                  S_OK);
        PROPPAGEINFO info = {};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        const UniqueCoTaskMem<WCHAR> title(info.pszTitle);
        EXPECT_STREQ(info.pszTitle, kServerTestPageTitle);
        EXPECT_GT(info.size.cx, 0);
        ASSERT_EQ(page->Activate(m_parent, &kPageRect, FALSE), S_OK);
        EXPECT_NE(FindWindowExW(m_parent, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(page->Deactivate(), S_OK);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
    FreeLibrary(module);
}

// The system's property frame drives the page modally; a helper thread
// closes whatever window the frame opens, so the test cannot hang.
TEST_F(PropertyPageTest, ShownInTheSystemPropertyFrame)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    s_frameLog = PageLog();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_PageTestPage, IID_IClassFactory, reinterpret_cast<void **>(factory.GetAddressOf())),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_PageTestPage, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);

    std::atomic<bool> done{false};
    std::atomic<int> closed{0};
    const DWORD self = GetCurrentProcessId();
    const DWORD mainThread = GetCurrentThreadId();
    std::thread closer([&] {
        for (int tick = 0; tick < 300 && !done; ++tick) {
            Sleep(100);
            FrameSearch search = {self, nullptr};
            EnumWindows(FindFrameWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found && (s_frameLog.events.size() >= 2 || tick > 50)) {
                PostMessageW(search.found, WM_CLOSE, 0, 0);
                ++closed;
            } else if (tick > 100) {
                // Whatever the frame did, it must not keep the test waiting.
                EnumThreadWindows(mainThread, CloseWindowProc, 0);
                PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
            }
        }
    });

    IUnknown *objects[] = {&m_object};
    CLSID pages[] = {CLSID_PageTestPage};
    const HRESULT hr = OleCreatePropertyFrame(m_parent, 0, 0, L"Frame test", 1, objects, 1, pages,
                                              LOCALE_USER_DEFAULT, 0, nullptr);
    done = true;
    closer.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_GE(closed.load(), 1);
    ASSERT_GE(s_frameLog.events.size(), 2u);
    EXPECT_EQ(s_frameLog.events.front(), "connect");
    EXPECT_EQ(s_frameLog.events[1], "activate");
    EXPECT_NE(std::find(s_frameLog.events.begin(), s_frameLog.events.end(), "deactivate"), s_frameLog.events.end());
    // Wine's frame releases its pages without a final SetObjects(0, ...).
    EXPECT_EQ(m_object.Count(), 1) << "the frame let go of the page and the page of the object";

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    factory.Reset();
    PumpMessages();
    OleUninitialize();
}
