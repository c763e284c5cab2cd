// IPropertyPage for a page built from a dialog template of the module that
// owns the page class (g_hInst's resources). The derived page fills the
// hooks; the base keeps the page site, the dialog and the dirty flag.
#pragma once

#include "platform/baseclasses/CUnknown.h"

#include <ocidl.h>
#include <wrl/client.h>

class CBasePropertyPage : public IPropertyPage, public CUnknown
{
public:
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId) noexcept;
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
    STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
    STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN *ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(LPMSG pMsg) override;

    virtual HRESULT OnConnect(IUnknown *pUnknown);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    // Every message of the dialog from WM_INITDIALOG on; the result is the
    // dialog procedure's.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Marks the page dirty and tells the page site.
    void SetPageDirty();

protected:
    Microsoft::WRL::ComPtr<IPropertyPageSite> m_pPageSite;
    // The page's dialog while it is active.
    HWND m_Dlg;
    BOOL m_bDirty;
    BOOL m_bObjectSet;
    int m_DialogId;
    int m_TitleId;

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

private:
    HRESULT CreatePageDialog(HWND hwndParent);
    void DestroyPageDialog() noexcept;
    HRESULT GetDialogSize(SIZE &size) const;
};
