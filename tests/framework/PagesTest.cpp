// The framework's page list once pages of the external page library are
// registered in the module; registrations are never removed, so this
// program registers before every test and never runs without them.
#include "CPlainTestFilter.h"
#include "pages/CTRV7PropertyPageLoader.h"
#include "pages/PageEntry.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include <vector>

namespace {

constexpr GUID kPage1 = {0x6b2f0d01, 0x1c4a, 0x4e8b, {0x8d, 0x52, 0x20, 0x1c, 0x7f, 0x3e, 0x44, 0x01}};
constexpr GUID kPage2 = {0x6b2f0d02, 0x1c4a, 0x4e8b, {0x8d, 0x52, 0x20, 0x1c, 0x7f, 0x3e, 0x44, 0x02}};
constexpr GUID kPage3 = {0x6b2f0d03, 0x1c4a, 0x4e8b, {0x8d, 0x52, 0x20, 0x1c, 0x7f, 0x3e, 0x44, 0x03}};

class FrameworkPages : public ComTest
{
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        const PageEntry entries[] = {
            {kPage1, CLSID_PlainTestFilter},
            {kPage2, CLSID_OtherTestFilter},
            {kPage3, CLSID_PlainTestFilter},
            {kPage1, CLSID_OtherTestFilter},
            {kPage1, CLSID_PlainTestFilter},
        };
        for (const PageEntry &entry : entries)
            ASSERT_EQ(S_OK, CTRV7PropertyPageLoader::RegisterPage(entry));
    }
};

std::vector<GUID> Pages(ISpecifyPropertyPages *pages, HRESULT expected)
{
    CAUUID list{};
    EXPECT_EQ(expected, pages->GetPages(&list));
    const UniqueCoTaskMem<GUID> elements(list.pElems);
    std::vector<GUID> result(list.pElems, list.pElems + list.cElems);
    return result;
}

TEST_F(FrameworkPages, MatchingPagesInRegistrationOrder)
{
    const struct
    {
        const GUID *filter;
        HRESULT expected;
        std::vector<GUID> pages;
    } cases[] = {
        {&CLSID_PlainTestFilter, S_OK, {kPage1, kPage3}},
        {&CLSID_OtherTestFilter, S_OK, {kPage2, kPage1}},
        {&CLSID_LonelyTestFilter, E_UNEXPECTED, {}},
    };
    for (const auto &c : cases) {
        OwnedFilter<CPlainTestFilter> object(*c.filter);
        // Offered whenever the module has a page, even with none for this filter.
        auto pages = object.As<ISpecifyPropertyPages>();
        ASSERT_TRUE(pages);
        EXPECT_EQ(object.unknown.Get(), Identity(pages.Get()).Get());
        EXPECT_EQ(c.pages, Pages(pages.Get(), c.expected));
        EXPECT_EQ(E_POINTER, pages->GetPages(nullptr));
        pages.Reset();
        EXPECT_EQ(0u, object.Release());
    }
}

} // namespace
