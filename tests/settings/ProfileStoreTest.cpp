// The profile settings store against Wine's real win.ini, in a section that
// belongs to this test only and is removed around every test.
#include "settings/CTRV7FilterSettingsProfileIO.h"

#include "TestStrings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

constexpr char kSection[] = "TRV7ProfileStoreTest";
constexpr int kAnySize = 2000000;

class ProfileStoreTest : public testing::Test
{
protected:
    void SetUp() override { WriteProfileStringA(kSection, nullptr, nullptr); }
    void TearDown() override { WriteProfileStringA(kSection, nullptr, nullptr); }

    static std::string Stored(const char *key)
    {
        std::string text(4096, '\0');
        const DWORD cch = GetProfileStringA(kSection, key, "(missing)", &text[0], static_cast<DWORD>(text.size()));
        text.resize(cch);
        return text;
    }

    static void Store(const char *key, const char *text) { ASSERT_TRUE(WriteProfileStringA(kSection, key, text)); }

    CTRV7FilterSettingsProfileIO m_store{kSection, kAnySize};
};

TEST_F(ProfileStoreTest, NumbersAreStoredAsDecimalText)
{
    struct IntCase
    {
        int value;
        const char *stored;
    };
    const IntCase ints[] = {{0, "0"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const IntCase &c : ints) {
        ASSERT_EQ(S_OK, m_store.WriteInt("int", c.value));
        EXPECT_EQ(c.stored, Stored("int"));
        int read = 0;
        EXPECT_EQ(S_OK, m_store.ReadInt("int", &read, 99));
        EXPECT_EQ(c.value, read);
    }

    struct DoubleCase
    {
        double value;
        const char *stored;
    };
    const DoubleCase doubles[] = {
        {1.5, "1.500000"}, {-0.25, "-0.250000"}, {1e20, "100000000000000000000.000000"}, {1e-7, "0.000000"}};
    for (const DoubleCase &c : doubles) {
        ASSERT_EQ(S_OK, m_store.WriteDouble("double", c.value));
        EXPECT_EQ(c.stored, Stored("double"));
    }
    double read = 0;
    ASSERT_EQ(S_OK, m_store.WriteDouble("double", -0.25));
    EXPECT_EQ(S_OK, m_store.ReadDouble("double", &read, 9.0));
    EXPECT_EQ(-0.25, read);
}

// What a read makes of texts that some other writer left in the file.
TEST_F(ProfileStoreTest, NumberReadsConvertLeadingDigitsAndKnowTheSentinel)
{
    struct Case
    {
        const char *stored;  // null: no such key
        HRESULT expected;
        int intValue;
        double doubleValue;
    };
    const Case cases[] = {
        {"12abc", S_OK, 12, 12.0},
        {"", S_OK, 0, 0.0},
        {"abc", S_OK, 0, 0.0},
        {"2.5e1", S_OK, 2, 25.0},
        {"def_FFAAFFAA", S_FALSE, -7, -7.5},
        {nullptr, S_FALSE, -7, -7.5},
    };
    for (const Case &c : cases) {
        WriteProfileStringA(kSection, "key", c.stored);
        int i = 1;
        double d = 1.0;
        EXPECT_EQ(c.expected, m_store.ReadInt("key", &i, -7)) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(c.intValue, i) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(c.expected, m_store.ReadDouble("key", &d, -7.5)) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(c.doubleValue, d) << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(ProfileStoreTest, TextIsStoredBehindItsWideSize)
{
    struct Case
    {
        const wchar_t *text;
        const char *stored;
    };
    const Case cases[] = {{L"abc", "000008abc"}, {L"x", "000004x"}, {L"with spaces", "000024with spaces"}};
    for (const Case &c : cases) {
        UniqueBstr value = NewBstr(c.text);
        ASSERT_EQ(S_OK, m_store.WriteString("text", value.get()));
        EXPECT_EQ(c.stored, Stored("text"));
        UniqueBstr read;
        EXPECT_EQ(S_OK, m_store.ReadString("text", read.addressof(), nullptr));
        EXPECT_EQ(c.text, BstrText(read));
    }
}

// The first read takes 260 characters; longer texts come from the second.
TEST_F(ProfileStoreTest, LongTextsRoundTripUpToTheLargestSize)
{
    for (const size_t length : {300u, 5000u, 499998u}) {
        std::wstring text(length, L'q');
        text[length - 1] = L'!';
        UniqueBstr value = NewBstr(text);
        ASSERT_EQ(S_OK, m_store.WriteString("long", value.get())) << length;
        UniqueBstr read;
        ASSERT_EQ(S_OK, m_store.ReadString("long", read.addressof(), nullptr)) << length;
        EXPECT_TRUE(text == BstrText(read)) << length << " characters, read " << SysStringLen(read.get());
    }
}

// A size that needs a seventh digit could not be read back: it is refused.
TEST_F(ProfileStoreTest, EmptyAndTooLongTextsAreRefused)
{
    UniqueBstr empty = NewBstr(L"");
    UniqueBstr tooLong = NewBstr(std::wstring(499999, L'q'));
    EXPECT_EQ(E_INVALIDARG, m_store.WriteString("refused", empty.get()));
    EXPECT_EQ(E_INVALIDARG, m_store.WriteString("refused", nullptr));
    EXPECT_EQ(E_INVALIDARG, m_store.WriteString("refused", tooLong.get()));
    EXPECT_EQ("(missing)", Stored("refused"));
}

TEST_F(ProfileStoreTest, MissingTextGivesACopyOfTheDefault)
{
    UniqueBstr fallback = NewBstr(L"fallback");
    for (const char *stored : {static_cast<const char *>(nullptr), "def_FFAAFFAA"}) {
        WriteProfileStringA(kSection, "text", stored);
        UniqueBstr read = NewBstr(L"left over");
        EXPECT_EQ(S_FALSE, m_store.ReadString("text", read.addressof(), fallback.addressof()));
        EXPECT_EQ(L"fallback", BstrText(read));
        EXPECT_NE(fallback.get(), read.get());
        EXPECT_EQ(S_FALSE, m_store.ReadString("text", read.addressof(), nullptr));
        EXPECT_EQ(nullptr, read.get());
    }
}

// maxBytes bounds the size that a prefix may state (compared unsigned).
TEST_F(ProfileStoreTest, StatedSizeIsCheckedAndTheTextCutToIt)
{
    struct Case
    {
        const char *stored;
        int maxBytes;
        HRESULT expected;
        const wchar_t *text;
    };
    const Case cases[] = {
        {"000004x", 4, S_OK, L"x"},
        {"000004x", 3, E_INVALIDARG, nullptr},
        {"000004x", -1, S_OK, L"x"},
        {"-00004x", kAnySize, E_INVALIDARG, nullptr},
        {"-00004x", -1, E_INVALIDARG, nullptr},
        {"000004abc", kAnySize, S_OK, L"a"},
        {"000000abc", kAnySize, S_OK, L""},
        {"hello world", kAnySize, S_OK, L""},
        {"", kAnySize, S_OK, L""},
        {"00001", kAnySize, S_OK, L""},
    };
    for (const Case &c : cases) {
        Store("text", c.stored);
        CTRV7FilterSettingsProfileIO store(kSection, c.maxBytes);
        UniqueBstr read = NewBstr(L"left over");
        EXPECT_EQ(c.expected, store.ReadString("text", read.addressof(), nullptr)) << c.stored << " " << c.maxBytes;
        EXPECT_EQ(c.text ? c.text : L"(null)", BstrText(read)) << c.stored << " " << c.maxBytes;
    }
}

TEST(ProfileStoreSectionTest, NullOrEmptySectionRefusesEverything)
{
    for (const char *section : {static_cast<const char *>(nullptr), ""}) {
        CTRV7FilterSettingsProfileIO store(section, kAnySize);
        UniqueBstr value = NewBstr(L"v");
        int i = 5;
        double d = 5.0;
        EXPECT_EQ(E_POINTER, store.WriteInt("k", 1));
        EXPECT_EQ(E_POINTER, store.WriteDouble("k", 1.0));
        EXPECT_EQ(E_POINTER, store.WriteString("k", value.get()));
        EXPECT_EQ(E_POINTER, store.ReadInt("k", &i, 0));
        EXPECT_EQ(E_POINTER, store.ReadDouble("k", &d, 0.0));
        UniqueBstr read = NewBstr(L"untouched");
        EXPECT_EQ(E_POINTER, store.ReadString("k", read.addressof(), nullptr));
        EXPECT_EQ(L"untouched", BstrText(read));
        EXPECT_EQ(5, i);
    }
}

TEST_F(ProfileStoreTest, NullKeyOrResultIsRefused)
{
    UniqueBstr value = NewBstr(L"v");
    int i = 0;
    double d = 0;
    EXPECT_EQ(E_POINTER, m_store.WriteInt(nullptr, 1));
    EXPECT_EQ(E_POINTER, m_store.WriteDouble(nullptr, 1.0));
    EXPECT_EQ(E_POINTER, m_store.WriteString(nullptr, value.get()));
    EXPECT_EQ(E_POINTER, m_store.ReadInt(nullptr, &i, 0));
    EXPECT_EQ(E_POINTER, m_store.ReadInt("k", nullptr, 0));
    EXPECT_EQ(E_POINTER, m_store.ReadDouble(nullptr, &d, 0.0));
    EXPECT_EQ(E_POINTER, m_store.ReadDouble("k", nullptr, 0.0));
    UniqueBstr read = NewBstr(L"untouched");
    EXPECT_EQ(E_POINTER, m_store.ReadString(nullptr, read.addressof(), nullptr));
    EXPECT_EQ(L"untouched", BstrText(read));
    EXPECT_EQ(E_POINTER, m_store.ReadString("k", nullptr, nullptr));
}

} // namespace
