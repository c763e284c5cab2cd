// The built-in page, created from the real module, with the doubles a
// property frame would give it: its site, a host window and a stand-in
// filter. Every test ends with the page gone, every double back to its own
// reference and the module free to unload.
#pragma once

#include "MeterModule.h"
#include "PageTestSupport.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>

// Outside an anonymous namespace: the page's test files share this one
// fixture, and GoogleTest wants one fixture type for one test suite.
class PropertyPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeterProperties, m_Page), S_OK);
        ASSERT_EQ(m_Page->SetPageSite(&m_Site), S_OK);
    }

    void TearDown() override
    {
        if (m_Active)
            m_Page->Deactivate();
        m_Page->SetObjects(0, nullptr);
        m_Page->SetPageSite(nullptr);
        EXPECT_EQ(m_Page.Reset(), 0u);
        EXPECT_EQ(m_Site.m_cRef, 1);
        EXPECT_EQ(m_Meter.m_cRef, 1);
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
    }

    HRESULT Connect(IUnknown *object) { return m_Page->SetObjects(1, &object); }

    // The real filter from the module, holding the two values, as the page's
    // object.
    void ConnectFilter(Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> &filter, LONG param1, LONG param2)
    {
        ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
        ASSERT_EQ(filter->SetParams(param1, param2), S_OK);
        ASSERT_EQ(Connect(filter.Get()), S_OK);
    }

    void Activate()
    {
        RECT rect = {0, 0, 300, 200};
        ASSERT_EQ(m_Page->Activate(m_Host.Handle(), &rect, FALSE), S_OK);
        ASSERT_NE(m_Host.Page(), nullptr);
        m_Active = true;
    }

    void Deactivate()
    {
        ASSERT_EQ(m_Page->Deactivate(), S_OK);
        m_Active = false;
    }

    CComApartment m_Com{COINIT_APARTMENTTHREADED};
    MeterModule m_Module;
    HostWindow m_Host;
    FakePageSite m_Site;
    FakeMeter m_Meter;
    Microsoft::WRL::ComPtr<IPropertyPage> m_Page;
    bool m_Active = false;
};
