// The built-in page as an object: what it tells the frame about itself,
// which objects it takes and what it holds of them.
#include <initguid.h>

#include "PageFixture.h"

#include "TRV7AudioLevelMeterRes.h"
#include "platform/win32/UniqueCoTaskMem.h"

namespace {

TEST_F(PropertyPage, PageInfoComesFromTheResources)
{
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(m_Page->GetPageInfo(&info), S_OK);
    const UniqueCoTaskMem<WCHAR> title(info.pszTitle), docString(info.pszDocString), helpFile(info.pszHelpFile);
    EXPECT_STREQ(info.pszTitle, L"InPlaceTransformTemplate");
    EXPECT_GT(info.size.cx, 186) << "dialog units become pixels";
    EXPECT_GT(info.size.cy, 95);
}

TEST_F(PropertyPage, ObjectWithoutTheMeterInterfaceIsRefused)
{
    PlainObject plain;
    EXPECT_EQ(Connect(&plain), E_NOINTERFACE);
    EXPECT_EQ(plain.m_cRef, 1) << "nothing held";
    Activate();
    m_Host.Type(IDC_TRV7_PARAM1, "9");
    EXPECT_EQ(m_Page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(m_Page->IsPageDirty(), S_OK) << "a failed apply keeps the edits";
}

TEST_F(PropertyPage, DisconnectingReleasesTheMeter)
{
    ASSERT_EQ(Connect(&m_Meter), S_OK);
    EXPECT_EQ(m_Meter.m_cRef, 2);
    EXPECT_EQ(m_Page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(m_Meter.m_cRef, 1);
}

} // namespace
