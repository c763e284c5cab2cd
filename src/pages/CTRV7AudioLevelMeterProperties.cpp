#include "pages/CTRV7AudioLevelMeterProperties.h"

#include "TRV7AudioLevelMeterRes.h"

#include <charconv>
#include <cstdlib>
#include <new>

CUnknown *WINAPI CTRV7AudioLevelMeterProperties::CreateInstance(LPUNKNOWN outer, HRESULT *phr)
{
    auto *page = new (std::nothrow) CTRV7AudioLevelMeterProperties(outer);
    if (!page && phr)
        *phr = E_OUTOFMEMORY;
    return page;
}

CTRV7AudioLevelMeterProperties::CTRV7AudioLevelMeterProperties(LPUNKNOWN outer)
    : CBasePropertyPage(nullptr, outer, IDD_TRV7AUDIOLEVELMETERPROPERTIES,
                        IDS_TRV7AUDIOLEVELMETERPROPERTIES_TITLE)
{
}

HRESULT CTRV7AudioLevelMeterProperties::OnConnect(IUnknown *object)
{
    m_pMeter.Reset();
    if (!object || FAILED(object->QueryInterface(IID_ITRV7AudioLevelMeter, &m_pMeter)) || !m_pMeter) {
        m_pMeter.Reset();
        return E_NOINTERFACE;
    }
    // A failed call leaves the record as it was, so the page keeps its copies.
    LONG params[2] = {m_Param1, m_Param2};
    m_pMeter->GetParams(params);
    m_Param1 = params[0];
    m_Param2 = params[1];
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterProperties::OnDisconnect()
{
    if (!m_pMeter)
        return E_UNEXPECTED;
    m_pMeter.Reset();
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterProperties::OnActivate()
{
    WriteControl(IDC_TRV7_PARAM1, m_Param1);
    WriteControl(IDC_TRV7_PARAM2, m_Param2);
    // Set only now, so the change notifications of the two writes above do
    // not mark the page dirty.
    m_bInitialized = TRUE;
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterProperties::OnDeactivate()
{
    m_bInitialized = FALSE;
    ReadControls();
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterProperties::OnApplyChanges()
{
    // The base class counts the object as set even when OnConnect refused
    // it, so an edited page can get here without a meter.
    if (!m_pMeter)
        return E_UNEXPECTED;
    // After deactivation the dialog is gone and the copies already hold what
    // was typed; reading the vanished controls would turn them into zeros.
    if (m_bInitialized)
        ReadControls();
    // A page that was never edited holds only the filter's own values, and
    // writing them back could undo another caller's change.
    if (!m_bDirty)
        return S_OK;
    m_pMeter->SetParams(m_Param1, m_Param2);
    return S_OK;
}

INT_PTR CTRV7AudioLevelMeterProperties::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                                         LPARAM lParam)
{
    if (message != WM_COMMAND)
        return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    if (m_bInitialized)
        SetPageDirty();
    return 1;
}

LONG CTRV7AudioLevelMeterProperties::ReadControl(int id) const noexcept
{
    char text[256] = {};
    GetDlgItemTextA(m_Dlg, id, text, static_cast<int>(sizeof text));
    // LONG is 32 bits here, so strtol already clamps to the 32-bit range.
    return std::strtol(text, nullptr, 10);
}

void CTRV7AudioLevelMeterProperties::WriteControl(int id, LONG value) const noexcept
{
    char text[16] = {};
    std::to_chars(text, text + sizeof text - 1, value);
    SetDlgItemTextA(m_Dlg, id, text);
}

void CTRV7AudioLevelMeterProperties::ReadControls() noexcept
{
    m_Param1 = ReadControl(IDC_TRV7_PARAM1);
    m_Param2 = ReadControl(IDC_TRV7_PARAM2);
}
