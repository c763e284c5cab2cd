// The decision trace, caught in this process. OutputDebugString raises a
// debug-print exception before it tells a debugger or Wine's debug channel;
// a vectored handler that continues execution takes the line and ends the
// exception there. The setting is the profile key the module reads.
#include "CTestInPlaceFilter.h"
#include "TestGraph.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

std::mutex g_linesLock;
std::vector<std::wstring> g_lines;

LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->NumberParameters < 2 || record->ExceptionInformation[1] == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    // The counts include the terminating zero.
    const size_t chars = record->ExceptionInformation[0] > 0 ? record->ExceptionInformation[0] - 1 : 0;
    std::wstring line;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        line.assign(reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]), chars);
    } else if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const char *text = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        line.assign(text, text + chars);
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.push_back(line);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Only the module's own lines: Wine or the runtime may print too.
std::vector<std::wstring> TakeLines()
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    std::vector<std::wstring> ours;
    for (const std::wstring &line : g_lines) {
        if (line.rfind(L"TRV7AudioLevelMeter: ", 0) == 0)
            ours.push_back(line);
    }
    g_lines.clear();
    return ours;
}

constexpr wchar_t kSection[] = L"TRV7AudioLevelMeter";
constexpr wchar_t kKey[] = L"DebugTrace";

class TraceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
        ASSERT_HRESULT_SUCCEEDED(m_com.emplace(COINIT_MULTITHREADED).Result());
        m_handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
        ASSERT_NE(m_handler, nullptr);
        TakeLines();
    }

    void TearDown() override
    {
        WriteProfileStringW(kSection, kKey, nullptr);
        if (m_handler)
            RemoveVectoredExceptionHandler(m_handler);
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
        TakeLines();
        CMediaType video(&MEDIATYPE_Video);
        EXPECT_EQ(in->QueryAccept(&video), S_FALSE);
        CMediaType audio(&MEDIATYPE_Audio);
        EXPECT_EQ(in->ReceiveConnection(otherIn.Get(), &audio), VFW_E_INVALID_DIRECTION);
        return TakeLines();
    }

    std::optional<CComApartment> m_com;
    PVOID m_handler = nullptr;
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
