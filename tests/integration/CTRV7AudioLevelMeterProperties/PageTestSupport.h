// Test doubles and a window host for driving the property page directly.
#pragma once

#include "CHeldObject.h"
#include "TRV7AudioLevelMeter.h"
#include "platform/win32/UniqueResource.h"

#include <ocidl.h>

#include <string>
#include <vector>

// Stands in for a filter: only the meter interface, recording its calls.
class FakeMeter : public comtest::CHeldObject<ITRV7AudioLevelMeter>
{
public:
    STDMETHODIMP GetParams(LONG *params) override;
    STDMETHODIMP SetParams(LONG param1, LONG param2) override;
    STDMETHODIMP GetLevels(LONGLONG, LONGLONG, LONGLONG *, WAVEFORMATEX *, LONG *) override { return E_NOTIMPL; }

    LONG m_Params[2] = {0, 0};
    std::vector<std::pair<LONG, LONG>> m_SetCalls;
    int m_GetCalls = 0;
};

// Any object without the meter interface.
using PlainObject = comtest::CHeldObject<IUnknown>;

// The frame's side of the page: counts what the page reports.
class FakePageSite : public comtest::CHeldObject<IPropertyPageSite>
{
public:
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID *locale) override;
    STDMETHODIMP GetPageContainer(IUnknown **container) override;
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }

    std::vector<DWORD> m_Status;
};

struct WindowDestroy
{
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using UniqueWindow = UniqueResource<HWND, WindowDestroy>;

// A top-level window for the page dialog to live in.
class HostWindow
{
public:
    HostWindow();

    HWND Handle() const { return m_hwnd.get(); }
    // The page dialog, once the page is active.
    HWND Page() const { return GetWindow(m_hwnd.get(), GW_CHILD); }
    std::string Text(int id) const;
    // As a user typing: the edit control sends its change notification.
    void Type(int id, const char *text) const;
    // The notification an edit control sends when it is clicked into.
    void Focus(int id) const;

private:
    UniqueWindow m_hwnd;
};
