#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "support/BoundedFormat.h"

namespace {

constexpr HRESULT kTruncated = static_cast<HRESULT>(0x8007007A);
constexpr wchar_t kUntouched = L'#';

struct Dest
{
    Dest() { std::wmemset(text, kUntouched, 64); }
    wchar_t text[64];
};

TEST(BoundedFormat, WideConventionsOfTheRuntime)
{
    Dest d[6];
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[0].text, 64, L"%06d%s", 42, L"1027"));
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[1].text, 64, L"%011d ", -42));
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[2].text, 64, L"wide: %s", L"\u00e9t\u00e9"));
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[3].text, 64, L"narrow: %S", "abc"));
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[4].text, 64, L"%d.%d.%d.%d", 1u, 0u, 8u, 1027u));
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(d[5].text, 64, L"\\StringFileInfo\\%04x%04x\\%s",
                                          0x0409, 0x04E4, L"CompanyName"));
    const wchar_t *expected[] = {
        L"0000421027", L"-0000000042 ", L"wide: \u00e9t\u00e9", L"narrow: abc", L"1.0.8.1027",
        L"\\StringFileInfo\\040904e4\\CompanyName",
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(expected[i], d[i].text) << i;
}

TEST(BoundedFormat, CountsAroundTheTextLength)
{
    // "abcdef" has 6 characters and needs 7 with its terminator.
    const struct
    {
        size_t cch;
        HRESULT expected;
        const wchar_t *text;
    } cases[] = {
        {1, kTruncated, L""},
        {2, kTruncated, L"a"},
        {6, kTruncated, L"abcde"},
        {7, S_OK, L"abcdef"},
        {8, S_OK, L"abcdef"},
        {64, S_OK, L"abcdef"},
    };
    for (const auto &c : cases) {
        Dest d;
        EXPECT_EQ(c.expected, dsf::StringCchPrintfW(d.text, c.cch, L"%s", L"abcdef")) << c.cch;
        EXPECT_STREQ(c.text, d.text) << c.cch;
        for (size_t i = c.cch; i < 64; ++i)
            ASSERT_EQ(kUntouched, d.text[i]) << "wrote behind the count " << c.cch;
    }

    Dest empty;
    EXPECT_EQ(S_OK, dsf::StringCchPrintfW(empty.text, 1, L""));
    EXPECT_EQ(L'\0', empty.text[0]);
    EXPECT_EQ(kUntouched, empty.text[1]);
}

TEST(BoundedFormat, BadArgumentsLeaveTheDestinationAlone)
{
    const struct
    {
        size_t cch;
        bool nullDest;
        const wchar_t *format;
    } cases[] = {
        {0, false, L"x"},
        {size_t(2147483647) + 1, false, L"x"},
        {size_t(-1), false, L"x"},
        {8, true, L"x"},
        {8, false, nullptr},
    };
    for (const auto &c : cases) {
        Dest d;
        EXPECT_EQ(E_INVALIDARG, dsf::StringCchPrintfW(c.nullDest ? nullptr : d.text, c.cch, c.format))
            << c.cch;
        EXPECT_EQ(kUntouched, d.text[0]);
    }
}

TEST(BoundedFormat, ByteCapacityIsHalvedIntoCharacters)
{
    const struct
    {
        size_t cb;
        HRESULT expected;
        const wchar_t *text;
    } cases[] = {
        {0, E_INVALIDARG, nullptr},
        {1, E_INVALIDARG, nullptr},
        {2, kTruncated, L""},
        {13, kTruncated, L"abcde"},
        {14, S_OK, L"abcdef"},
        {15, S_OK, L"abcdef"},
        // The largest byte capacity whose count is still allowed.
        {2 * dsf::kMaxChars + 1, S_OK, L"abcdef"},
        // One character more: above the limit (in a 32-bit process the size
        // wraps to 0, refused as well).
        {2 * dsf::kMaxChars + 2, E_INVALIDARG, nullptr},
        // Halved, the largest size_t is within the limit only in a 32-bit process.
        {size_t(-1), size_t(-1) / 2 > dsf::kMaxChars ? E_INVALIDARG : S_OK,
         size_t(-1) / 2 > dsf::kMaxChars ? nullptr : L"abcdef"},
    };
    for (const auto &c : cases) {
        Dest d;
        EXPECT_EQ(c.expected, dsf::StringCbPrintfW(d.text, c.cb, L"abc%s", L"def")) << c.cb;
        if (c.text == nullptr)
            EXPECT_EQ(kUntouched, d.text[0]);
        else
            EXPECT_STREQ(c.text, d.text) << c.cb;
    }
}

HRESULT Forward(wchar_t *dest, size_t cch, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const HRESULT hr = dsf::StringCchVPrintfW(dest, cch, format, args);
    va_end(args);
    return hr;
}

TEST(BoundedFormat, ArgumentListForms)
{
    Dest d;
    EXPECT_EQ(S_OK, Forward(d.text, 64, L"%s-%d", L"x", 7));
    EXPECT_STREQ(L"x-7", d.text);
    EXPECT_EQ(kTruncated, Forward(d.text, 3, L"%s-%d", L"x", 7));
    EXPECT_STREQ(L"x-", d.text);
}

} // namespace
