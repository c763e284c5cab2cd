// The level meter's built-in property page: shows the filter's two meter
// parameters in edit controls and hands them back on apply.
#pragma once

#include "platform/baseclasses/CBasePropertyPage.h"

#include "TRV7AudioLevelMeter.h"

#include <wrl/client.h>

class CTRV7AudioLevelMeterProperties : public CBasePropertyPage
{
public:
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN outer, HRESULT *phr);

    explicit CTRV7AudioLevelMeterProperties(LPUNKNOWN outer);

    HRESULT OnConnect(IUnknown *object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LONG ReadControl(int id) const noexcept;
    void WriteControl(int id, LONG value) const noexcept;
    void ReadControls() noexcept;

    BOOL m_bInitialized = FALSE;
    Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> m_pMeter;
    LONG m_Param1 = 0;
    LONG m_Param2 = 0;
};
