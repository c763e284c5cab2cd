// The page's hooks called directly, for the paths a frame cannot reach
// through the base class.
#include <initguid.h>

#include "pages/CTRV7AudioLevelMeterProperties.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include <gtest/gtest.h>

#include <memory>

// The base classes' server code wants a factory table; this program serves
// nothing.
CFactoryTemplate g_Templates[] = {{L"unused", nullptr, nullptr, nullptr, nullptr}};
int g_cTemplates = 0;

namespace {

struct PageDeleter
{
    void operator()(CTRV7AudioLevelMeterProperties *page) const { page->NonDelegatingRelease(); }
};
using PagePtr = std::unique_ptr<CTRV7AudioLevelMeterProperties, PageDeleter>;

PagePtr NewPage()
{
    HRESULT hr = S_OK;
    auto *page = static_cast<CTRV7AudioLevelMeterProperties *>(
        CTRV7AudioLevelMeterProperties::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    page->NonDelegatingAddRef();
    return PagePtr(page);
}

TEST(PageHooks, WithoutAMeterNothingIsApplied)
{
    PagePtr page = NewPage();
    EXPECT_EQ(page->OnApplyChanges(), E_UNEXPECTED);
    EXPECT_EQ(page->OnDisconnect(), E_UNEXPECTED);
    EXPECT_EQ(page->OnConnect(nullptr), E_NOINTERFACE);
    EXPECT_EQ(page->OnApplyChanges(), E_UNEXPECTED) << "a refused object leaves no meter behind";
}

} // namespace
