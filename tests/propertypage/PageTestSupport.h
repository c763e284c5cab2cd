// Test doubles and a window host for driving the property page directly.
#pragma once

#include "TRV7AudioLevelMeter.h"

#include <ocidl.h>

#include <string>
#include <vector>

// Stands in for a filter: only the meter interface, recording its calls.
class FakeMeter : public ITRV7AudioLevelMeter
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }

    STDMETHODIMP GetParams(LONG *params) override;
    STDMETHODIMP SetParams(LONG param1, LONG param2) override;
    STDMETHODIMP GetLevels(LONGLONG, LONGLONG, LONGLONG *, WAVEFORMATEX *, LONG *) override { return E_NOTIMPL; }

    LONG m_cRef = 1;
    LONG m_Params[2] = {0, 0};
    std::vector<std::pair<LONG, LONG>> m_SetCalls;
    int m_GetCalls = 0;
};

// Any object without the meter interface.
class PlainObject : public IUnknown
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    LONG m_cRef = 1;
};

// The frame's side of the page: counts what the page reports.
class FakePageSite : public IPropertyPageSite
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID *locale) override;
    STDMETHODIMP GetPageContainer(IUnknown **container) override;
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }

    LONG m_cRef = 1;
    std::vector<DWORD> m_Status;
};

// A top-level window for the page dialog to live in.
class HostWindow
{
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    HWND Handle() const { return m_hwnd; }
    // The page dialog, once the page is active.
    HWND Page() const { return GetWindow(m_hwnd, GW_CHILD); }
    std::string Text(int id) const;
    // As a user typing: the edit control sends its change notification.
    void Type(int id, const char *text) const;
    // The notification an edit control sends when it is clicked into.
    void Focus(int id) const;

private:
    HWND m_hwnd;
};
