// The decision trace, caught in this process. The setting is the profile
// key the module reads.
#include "CDebugPrintCatcher.h"
#include "CTestInPlaceFilter.h"
#include "TestGraph.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

// Only the module's own lines.
const std::wstring kPrefix = L"TRV7AudioLevelMeter: ";

constexpr wchar_t kSection[] = L"TRV7AudioLevelMeter";
constexpr wchar_t kKey[] = L"DebugTrace";

class TraceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
        ASSERT_HRESULT_SUCCEEDED(m_com.emplace(COINIT_MULTITHREADED).Result());
        ASSERT_TRUE(m_catcher.Installed());
    }

    void TearDown() override
    {
        WriteProfileStringW(kSection, kKey, nullptr);
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        m_com.reset();
    }

    // The setting as given (null: no key), then a filter that reads it, and
    // on it one refused format and one refused connection.
    std::vector<std::wstring> RefuseWith(const wchar_t *setting)
    {
        WriteProfileStringW(kSection, kKey, setting);
        ComPtr<IBaseFilter> first(new CTestInPlaceFilter());
        ComPtr<IBaseFilter> second(new CTestInPlaceFilter());
        ComPtr<IPin> in = TestGraph::FindPin(first.Get(), PINDIR_INPUT);
        ComPtr<IPin> otherIn = TestGraph::FindPin(second.Get(), PINDIR_INPUT);
        EXPECT_TRUE(in && otherIn);
        if (!in || !otherIn)
            return {};
        m_catcher.Take(kPrefix);
        CMediaType video(&MEDIATYPE_Video);
        EXPECT_EQ(in->QueryAccept(&video), S_FALSE);
        CMediaType audio(&MEDIATYPE_Audio);
        EXPECT_EQ(in->ReceiveConnection(otherIn.Get(), &audio), VFW_E_INVALID_DIRECTION);
        return m_catcher.Take(kPrefix);
    }

    std::optional<CComApartment> m_com;
    CDebugPrintCatcher m_catcher;
};

const std::wstring kFormatLine = L"TRV7AudioLevelMeter: format: input pin refuses type 73646976/00000000: "
                                 L"the filter's CheckInputType answers 0x8004022A\n";
const std::wstring kConnectionLine = L"TRV7AudioLevelMeter: connection: input pin refuses to connect: "
                                     L"the other pin is an input pin too\n";

TEST_F(TraceTest, SilentWithoutTheSettingOrWithZero)
{
    EXPECT_EQ(RefuseWith(nullptr), std::vector<std::wstring>{});
    EXPECT_EQ(RefuseWith(L"0"), std::vector<std::wstring>{});
}

TEST_F(TraceTest, NamesTheRuleThatRefusedInTheCategoriesAskedFor)
{
    EXPECT_EQ(RefuseWith(L"-1"), (std::vector<std::wstring>{kFormatLine, kConnectionLine}));
    EXPECT_EQ(RefuseWith(L"1"), std::vector<std::wstring>{kFormatLine});
    EXPECT_EQ(RefuseWith(L"2"), std::vector<std::wstring>{kConnectionLine});
    // A filter made after the setting is gone is silent again.
    EXPECT_EQ(RefuseWith(nullptr), std::vector<std::wstring>{});
}

} // namespace
