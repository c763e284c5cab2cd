#include "PageTestSupport.h"

STDMETHODIMP FakeMeter::GetParams(LONG *params)
{
    ++m_GetCalls;
    params[0] = m_Params[0];
    params[1] = m_Params[1];
    return S_OK;
}

STDMETHODIMP FakeMeter::SetParams(LONG param1, LONG param2)
{
    m_SetCalls.emplace_back(param1, param2);
    m_Params[0] = param1;
    m_Params[1] = param2;
    return S_OK;
}

STDMETHODIMP FakePageSite::OnStatusChange(DWORD flags)
{
    m_Status.push_back(flags);
    return S_OK;
}

STDMETHODIMP FakePageSite::GetLocaleID(LCID *locale)
{
    if (!locale)
        return E_POINTER;
    *locale = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
    return S_OK;
}

STDMETHODIMP FakePageSite::GetPageContainer(IUnknown **container)
{
    if (container)
        *container = nullptr;
    return E_NOTIMPL;
}

HostWindow::HostWindow()
    : m_hwnd(CreateWindowExW(0, L"STATIC", L"page host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr))
{
}

std::string HostWindow::Text(int id) const
{
    char text[256] = {};
    GetDlgItemTextA(Page(), id, text, sizeof text);
    return text;
}

void HostWindow::Type(int id, const char *text) const
{
    SetDlgItemTextA(Page(), id, text);
}

void HostWindow::Focus(int id) const
{
    SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(id, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(Page(), id)));
}
