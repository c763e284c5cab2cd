/*
 * Runs a property page's life between its host and the hooks of a derived page. The host sets a
 * site, hands over one object through SetObjects, and calls Activate, which creates the dialog,
 * runs OnActivate and then places and shows it; Deactivate destroys it. DialogProc finds the page
 * through the window's DWLP_USER slot and forwards messages to OnReceiveMessage. SetPageDirty and
 * Apply share m_bDirty, and Apply also needs both an object and a site.
 */
#include "platform/baseclasses/CBasePropertyPage.h"

#include "platform/baseclasses/DllEntry.h"
#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"

#include <cstring>

namespace {

// Relies on the caller having cleared the last error beforehand; otherwise a stale code from an
// earlier call could be reported.
HRESULT LastErrorOr(HRESULT fallback) noexcept
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : fallback;
}

// Used only to measure the template: none of the page's hooks run.
INT_PTR CALLBACK SizingProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The title from the string table, in task memory; empty when the table
// has no such entry.
LPOLESTR LoadTitle(int titleId) noexcept
{
    const WCHAR *text = nullptr;
    // A buffer size of zero asks for a read-only pointer into the resource.
    const int length = LoadStringW(g_hInst, static_cast<UINT>(titleId), reinterpret_cast<LPWSTR>(&text), 0);
    // The length is needed because a string in the resource need not end in a null. For 5
    // characters, (5 + 1) * 2 = 12 bytes are allocated and the terminator is written separately.
    const size_t chars = length > 0 && text ? static_cast<size_t>(length) : 0;
    auto *title = static_cast<LPOLESTR>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
    if (!title)
        return nullptr;
    if (chars)
        std::memcpy(title, text, chars * sizeof(WCHAR));
    title[chars] = L'\0';
    return title;
}

bool IsShowCommand(UINT nCmdShow) noexcept
{
    // The other ShowWindow commands, such as minimizing or maximizing, are turned down by Show
    // with E_INVALIDARG.
    return nCmdShow == SW_SHOW || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_HIDE;
}

} // namespace

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId) noexcept
    : CUnknown(pName, pUnk), m_Dlg(nullptr), m_bDirty(FALSE), m_bObjectSet(FALSE),
      m_DialogId(DialogId), m_TitleId(TitleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    if (m_Dlg) {
        // The derived page is gone: no message may reach it any more.
        SetWindowLongPtrW(m_Dlg, DWLP_USER, 0);
        DestroyPageDialog();
    }
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IPropertyPage))
        return GetInterface(static_cast<IPropertyPage *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite)
{
    if (pPageSite) {
        // A site cannot be replaced directly: it must first be cleared with null. Clearing when
        // none is set is refused as well.
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        return S_OK;
    }
    if (!m_pPageSite)
        return E_UNEXPECTED;
    m_pPageSite.Reset();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL)
{
    if (!pRect)
        return E_POINTER;
    if (m_Dlg)
        return E_UNEXPECTED;
    RETURN_IF_FAILED(CreatePageDialog(hwndParent));
    // OnActivate runs once the dialog exists but before Move and Show, so the page can fill its
    // controls first. If it fails, the dialog is destroyed and the page can be activated again.
    const HRESULT hr = CallAtComBoundary([this] { return OnActivate(); });
    if (FAILED(hr)) {
        DestroyPageDialog();
        return hr;
    }
    Move(pRect);
    Show(SW_SHOWNORMAL);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!m_Dlg)
        return E_UNEXPECTED;
    const HRESULT hr = CallAtComBoundary([this] { return OnDeactivate(); });
    // The dialog goes away even when OnDeactivate fails; the failure is still returned. Success
    // codes other than S_OK are folded into S_OK.
    DestroyPageDialog();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo)
{
    if (!pPageInfo)
        return E_POINTER;
    SIZE size = {};
    // Size and title are both obtained before the structure is written, so a failure leaves the
    // caller's data untouched. The title then belongs to the caller, who frees it with
    // CoTaskMemFree.
    RETURN_IF_FAILED(GetDialogSize(size));
    LPOLESTR title = LoadTitle(m_TitleId);
    if (!title)
        return E_OUTOFMEMORY;
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN *ppUnk)
{
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk)
            return E_POINTER;
        // Set before the hook runs, so that OnConnect already sees the page as having an object.
        m_bObjectSet = TRUE;
        const HRESULT hr = CallAtComBoundary([&] { return OnConnect(*ppUnk); });
        // A connection that failed leaves no object to apply changes to.
        if (FAILED(hr))
            m_bObjectSet = FALSE;
        return hr;
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return CallAtComBoundary([this] { return OnDisconnect(); });
    }
    // A page edits a single object; a selection of two or more is refused.
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_Dlg)
        return E_UNEXPECTED;
    if (!IsShowCommand(nCmdShow))
        return E_INVALIDARG;
    ShowWindow(m_Dlg, static_cast<int>(nCmdShow));
    InvalidateRect(m_Dlg, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect)
{
    if (!pRect)
        return E_POINTER;
    if (!m_Dlg)
        return E_UNEXPECTED;
    // MoveWindow wants a width and height, not corners: left 10 and right 210 give a width of 200.
    MoveWindow(m_Dlg, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    const HRESULT hr = CallAtComBoundary([this] { return OnApplyChanges(); });
    // After a failure the page stays dirty, so the next Apply calls OnApplyChanges again.
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(LPMSG)
{
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown *)
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnDisconnect()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnActivate()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnDeactivate()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnApplyChanges()
{
    return S_OK;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

void CBasePropertyPage::SetPageDirty()
{
    // Set before the site is told, because the site may call IsPageDirty from within
    // OnStatusChange.
    m_bDirty = TRUE;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto *page = reinterpret_cast<CBasePropertyPage *>(lParam);
        // CreateDialogParamW has not returned yet at this point, so m_Dlg is set here for
        // OnReceiveMessage to use while it handles WM_INITDIALOG.
        page->m_Dlg = hwnd;
    }
    auto *page = reinterpret_cast<CBasePropertyPage *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT, and after the
    // destructor has cleared the slot.
    if (!page)
        return FALSE;
    try {
        return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    } catch (...) {
        // An exception must not travel through the window manager's frames, so the message counts
        // as unhandled instead.
        return FALSE;
    }
}

HRESULT CBasePropertyPage::CreatePageDialog(HWND hwndParent)
{
    SetLastError(0);
    HWND dialog = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hwndParent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (!dialog) {
        // DialogProc may already have stored a handle before the creation failed.
        m_Dlg = nullptr;
        return LastErrorOr(E_FAIL);
    }
    m_Dlg = dialog;
    return S_OK;
}

void CBasePropertyPage::DestroyPageDialog() noexcept
{
    // Messages sent during destruction still reach the page with m_Dlg valid; it is cleared only
    // afterwards.
    DestroyWindow(m_Dlg);
    m_Dlg = nullptr;
}

HRESULT CBasePropertyPage::GetDialogSize(SIZE &size) const
{
    SetLastError(0);
    // The template is a child dialog: a hidden child of the desktop converts
    // its dialog units with its own font.
    HWND dialog = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(), SizingProc, 0);
    if (!dialog)
        return LastErrorOr(E_FAIL);
    // The window rectangle includes any border the template has, so the size covers the whole page
    // window and not just its client area.
    RECT rect = {};
    GetWindowRect(dialog, &rect);
    DestroyWindow(dialog);
    size.cx = rect.right - rect.left;
    size.cy = rect.bottom - rect.top;
    return S_OK;
}
