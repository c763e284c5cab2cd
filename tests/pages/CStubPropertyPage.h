// The methods of IPropertyPage that the loader's tests never use; the
// classes deriving from it add their own IUnknown.
#pragma once

#include <ocidl.h>

class CStubPropertyPage : public IPropertyPage
{
public:
    virtual ~CStubPropertyPage() = default;

    STDMETHODIMP SetPageSite(IPropertyPageSite *) override { return S_OK; }
    STDMETHODIMP Activate(HWND, LPCRECT, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Deactivate() override { return E_NOTIMPL; }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *) override { return E_NOTIMPL; }
    STDMETHODIMP SetObjects(ULONG, IUnknown **) override { return S_OK; }
    STDMETHODIMP Show(UINT) override { return E_NOTIMPL; }
    STDMETHODIMP Move(LPCRECT) override { return E_NOTIMPL; }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
};
