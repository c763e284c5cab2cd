// The built-in page driven as a property frame drives it: activation,
// typing, deactivation and apply, on a stand-in filter and on the real one.
#include <initguid.h>

#include "PageFixture.h"

#include "TRV7AudioLevelMeter.h"
#include "TRV7AudioLevelMeterRes.h"

#include <climits>

using Microsoft::WRL::ComPtr;

namespace {

TEST_F(PropertyPage, ShowsTheFiltersValuesWithoutBecomingDirty)
{
    m_Meter.m_Params[0] = -7;
    m_Meter.m_Params[1] = 2147483647;
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    EXPECT_EQ(m_Meter.m_GetCalls, 1);
    Activate();
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM1), "-7");
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM2), "2147483647");
    EXPECT_EQ(m_Page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(m_Site.m_Status.empty());
    EXPECT_EQ(m_Meter.m_GetCalls, 1) << "activation shows the page's copies";
}

TEST_F(PropertyPage, AnyCommandAfterActivationMakesItDirty)
{
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    Activate();
    m_Host.Focus(IDC_TRV7_PARAM2);
    EXPECT_EQ(m_Page->IsPageDirty(), S_OK);
    ASSERT_FALSE(m_Site.m_Status.empty());
    EXPECT_EQ(m_Site.m_Status.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));
}

TEST_F(PropertyPage, ConvertsTheTypedTextOnApply)
{
    struct Case
    {
        const char *text;
        LONG value;
    };
    const Case cases[] = {
        {"  -12abc", -12}, {"abc", 0},           {"", 0},
        {"+34", 34},       {"99999999999", LONG_MAX}, {"-99999999999", LONG_MIN},
    };
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    Activate();
    for (const Case &c : cases) {
        m_Host.Type(IDC_TRV7_PARAM1, c.text);
        m_Host.Type(IDC_TRV7_PARAM2, "5");
        ASSERT_EQ(m_Page->IsPageDirty(), S_OK) << c.text;
        ASSERT_EQ(m_Page->Apply(), S_OK) << c.text;
        ASSERT_FALSE(m_Meter.m_SetCalls.empty());
        EXPECT_EQ(m_Meter.m_SetCalls.back(), std::make_pair(c.value, 5L)) << '"' << c.text << '"';
        EXPECT_EQ(m_Page->IsPageDirty(), S_FALSE) << c.text;
    }
    EXPECT_EQ(m_Meter.m_SetCalls.size(), std::size(cases));
}

TEST_F(PropertyPage, CleanPageAppliesNothing)
{
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    Activate();
    Deactivate();
    EXPECT_EQ(m_Page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(m_Page->Apply(), S_OK);
    EXPECT_TRUE(m_Meter.m_SetCalls.empty());
}

TEST_F(PropertyPage, TypedValuesSurviveDeactivation)
{
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    Activate();
    m_Host.Type(IDC_TRV7_PARAM1, " 42x");
    m_Host.Type(IDC_TRV7_PARAM2, "-3");
    Deactivate();
    EXPECT_TRUE(m_Meter.m_SetCalls.empty()) << "nothing reaches the filter before apply";
    Activate();
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM1), "42") << "the page's copy, read back from the control";
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM2), "-3");
    EXPECT_EQ(m_Page->IsPageDirty(), S_OK);
    EXPECT_EQ(m_Page->Apply(), S_OK);
    ASSERT_EQ(m_Meter.m_SetCalls.size(), 1u);
    EXPECT_EQ(m_Meter.m_SetCalls[0], std::make_pair(42L, -3L));
}

// A frame deactivates a page on a tab switch and applies every dirty page at
// OK: what was typed before the switch is what the filter gets.
TEST_F(PropertyPage, ApplyAfterDeactivationHandsTheTypedValues)
{
    ComPtr<ITRV7AudioLevelMeter> filter;
    ASSERT_NO_FATAL_FAILURE(ConnectFilter(filter, 7, 8));
    Activate();
    m_Host.Type(IDC_TRV7_PARAM1, "-5");
    m_Host.Type(IDC_TRV7_PARAM2, "123");
    Deactivate();
    EXPECT_EQ(m_Page->IsPageDirty(), S_OK);
    ASSERT_EQ(m_Page->Apply(), S_OK);
    LONG params[2] = {};
    ASSERT_EQ(filter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], -5);
    EXPECT_EQ(params[1], 123);
    EXPECT_EQ(m_Page->IsPageDirty(), S_FALSE);
    ASSERT_EQ(m_Page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(filter.Reset(), 0u);
}

TEST_F(PropertyPage, AppliedValuesAreNotReadBack)
{
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    Activate();
    m_Host.Type(IDC_TRV7_PARAM1, "8");
    ASSERT_EQ(m_Page->Apply(), S_OK);
    m_Meter.m_Params[0] = 100;
    Deactivate();
    Activate();
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM1), "8");
    EXPECT_EQ(m_Meter.m_GetCalls, 1);
}

// The page on the real filter: the values reach the filter's own interface.
TEST_F(PropertyPage, ApplyHandsBothValuesToTheFilter)
{
    ComPtr<ITRV7AudioLevelMeter> filter;
    ASSERT_NO_FATAL_FAILURE(ConnectFilter(filter, 11, 22));
    Activate();
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM1), "11");
    EXPECT_EQ(m_Host.Text(IDC_TRV7_PARAM2), "22");
    m_Host.Type(IDC_TRV7_PARAM1, "-5");
    m_Host.Type(IDC_TRV7_PARAM2, "600");
    ASSERT_EQ(m_Page->Apply(), S_OK);
    LONG params[2] = {};
    ASSERT_EQ(filter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], -5);
    EXPECT_EQ(params[1], 600);
    Deactivate();
    ASSERT_EQ(m_Page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(filter.Reset(), 0u);
}

} // namespace
