// The registry settings store against Wine's real registry, in the instance
// key of a class id that belongs to this test only.
#include <initguid.h>

#include "TRV7AudioLevelMeter.h"
#include "platform/win32/UniqueHkey.h"
#include "settings/CTRV7FilterSettingsRegistryIO.h"

#include "TestStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// {15960886-B8AA-4A73-9D90-C466512D58F4}
constexpr GUID kTestClsid = {0x15960886, 0xb8aa, 0x4a73, {0x9d, 0x90, 0xc4, 0x66, 0x51, 0x2d, 0x58, 0xf4}};
// Never registered: its instance key does not exist.
constexpr GUID kUnregisteredClsid = {0x8bd3b729, 0xcb44, 0x47ea, {0x8a, 0x0e, 0xfe, 0x55, 0x23, 0xc6, 0x7c, 0xba}};

const std::string kPrefix = "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";
const std::string kTestKey = kPrefix + "{15960886-B8AA-4A73-9D90-C466512D58F4}";

constexpr DWORD kMaxValueBytes = 1048576;

bool KeyExists(const std::string &path)
{
    UniqueHkey key;
    return key.Open(HKEY_CLASSES_ROOT, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

class RegistryStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kTestKey.c_str()); // left over from an interrupted run
        ASSERT_EQ(ERROR_SUCCESS, m_key.Create(HKEY_CLASSES_ROOT, kTestKey.c_str(), KEY_ALL_ACCESS));
    }

    void TearDown() override
    {
        m_key.reset();
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, kTestKey.c_str()));
    }

    void SetRaw(const char *name, DWORD type, const void *data, DWORD cb)
    {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(m_key.get(), name, 0, type, static_cast<const BYTE *>(data), cb));
    }

    void SetText(const char *name, const std::string &text)
    {
        SetRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }

    // The stored bytes, or "(missing)".
    std::string GetRaw(const char *name, DWORD *type = nullptr)
    {
        DWORD cb = 0;
        DWORD stored = REG_NONE;
        if (RegQueryValueExA(m_key.get(), name, nullptr, &stored, nullptr, &cb) != ERROR_SUCCESS)
            return "(missing)";
        std::string data(cb, '\0');
        RegQueryValueExA(m_key.get(), name, nullptr, &stored, reinterpret_cast<BYTE *>(&data[0]), &cb);
        if (type)
            *type = stored;
        return data;
    }

    UniqueHkey m_key;
    CTRV7FilterSettingsRegistryIO m_store{kTestClsid, nullptr};
};

TEST(RegistryStoreKeyTest, KeyIsTheClassInstanceKeyOfTheLegacyFilterCategory)
{
    HRESULT hr = S_OK;
    CTRV7FilterSettingsRegistryIO meter(CLSID_TRV7AudioLevelMeter, &hr);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(kPrefix + "{19B16BC9-89D2-4FEF-AD6D-E7F74BE06876}", meter.GetKeyPath());

    CTRV7FilterSettingsRegistryIO test(kTestClsid, nullptr);
    EXPECT_EQ(kTestKey, test.GetKeyPath());
}

TEST_F(RegistryStoreTest, WrittenValueIsNarrowTextWithItsTerminator)
{
    UniqueBstr value = NewBstr(L"hello world");
    ASSERT_EQ(S_OK, m_store.WriteValue("greeting", value.get()));
    DWORD type = REG_NONE;
    EXPECT_EQ(std::string("hello world", 12), GetRaw("greeting", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    UniqueBstr read;
    ASSERT_EQ(S_OK, m_store.ReadValue("greeting", read.addressof()));
    EXPECT_EQ(L"hello world", BstrText(read));

    UniqueBstr replacement = NewBstr(L"x");
    ASSERT_EQ(S_OK, m_store.WriteValue("greeting", replacement.get()));
    ASSERT_EQ(S_OK, m_store.ReadValue("greeting", read.addressof())) << "replaces the caller's string";
    EXPECT_EQ(L"x", BstrText(read));
}

TEST_F(RegistryStoreTest, EmptyValueWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(SetText("kept", "before"));
    UniqueBstr empty = NewBstr(L"");
    EXPECT_EQ(S_FALSE, m_store.WriteValue("kept", empty.get()));
    EXPECT_EQ(S_FALSE, m_store.WriteValue("kept", nullptr));
    EXPECT_EQ(std::string("before", 7), GetRaw("kept"));
    EXPECT_EQ(S_FALSE, m_store.WriteValue("absent", empty.get()));
    EXPECT_EQ("(missing)", GetRaw("absent"));
}

TEST_F(RegistryStoreTest, ReadAcceptsValuesUpToOneMebibyte)
{
    ASSERT_NO_FATAL_FAILURE(SetText("largest", std::string(kMaxValueBytes - 1, 'a')));
    ASSERT_NO_FATAL_FAILURE(SetText("too large", std::string(kMaxValueBytes, 'b')));

    UniqueBstr read;
    ASSERT_EQ(S_OK, m_store.ReadValue("largest", read.addressof()));
    ASSERT_NE(nullptr, read.get());
    EXPECT_EQ(kMaxValueBytes - 1, SysStringLen(read.get()));
    EXPECT_EQ(L'a', read.get()[kMaxValueBytes - 2]);

    EXPECT_EQ(E_FAIL, m_store.ReadValue("too large", read.addressof()));
    EXPECT_EQ(nullptr, read.get());
}

TEST_F(RegistryStoreTest, ReadTakesTextValuesOnly)
{
    const DWORD number = 7;
    ASSERT_NO_FATAL_FAILURE(SetRaw("dword", REG_DWORD, &number, sizeof(number)));
    ASSERT_NO_FATAL_FAILURE(SetRaw("binary", REG_BINARY, "abc", 4));
    ASSERT_NO_FATAL_FAILURE(SetRaw("expand", REG_EXPAND_SZ, "%SystemRoot%\\x", 15));
    ASSERT_NO_FATAL_FAILURE(SetRaw("zero bytes", REG_SZ, "", 0));

    struct Case
    {
        const char *name;
        HRESULT expected;
        const wchar_t *text;
    };
    const Case cases[] = {
        {"dword", E_FAIL, nullptr},
        {"binary", E_FAIL, nullptr},
        {"missing", E_FAIL, nullptr},
        {"expand", S_OK, L"%SystemRoot%\\x"},
        {"zero bytes", S_OK, L""},
    };
    for (const Case &c : cases) {
        UniqueBstr read = NewBstr(L"left over");
        EXPECT_EQ(c.expected, m_store.ReadValue(c.name, read.addressof())) << c.name;
        if (c.text)
            EXPECT_EQ(c.text, BstrText(read)) << c.name;
        else
            EXPECT_EQ(nullptr, read.get()) << c.name;
    }
}

TEST_F(RegistryStoreTest, NullArgumentsAreRefused)
{
    UniqueBstr value = NewBstr(L"v");
    EXPECT_EQ(E_POINTER, m_store.WriteValue(nullptr, value.get()));
    UniqueBstr read = NewBstr(L"untouched");
    EXPECT_EQ(E_POINTER, m_store.ReadValue(nullptr, read.addressof()));
    EXPECT_EQ(L"untouched", BstrText(read));
    EXPECT_EQ(E_POINTER, m_store.ReadValue("name", nullptr));
}

TEST(RegistryStoreMissingKeyTest, MissingKeyFailsAndIsNotCreated)
{
    CTRV7FilterSettingsRegistryIO store(kUnregisteredClsid, nullptr);
    const std::string key = store.GetKeyPath();
    ASSERT_FALSE(KeyExists(key));

    UniqueBstr value = NewBstr(L"v");
    EXPECT_EQ(E_FAIL, store.WriteValue("name", value.get()));
    UniqueBstr read = NewBstr(L"left over");
    EXPECT_EQ(E_FAIL, store.ReadValue("name", read.addressof()));
    EXPECT_EQ(nullptr, read.get());
    EXPECT_FALSE(KeyExists(key));
}

// A store built after its filter's construction had already failed has only
// the bare category key, which it must not touch.
TEST(RegistryStoreEarlyStopTest, StoreOfAFailedConstructionRefusesToWork)
{
    HRESULT hr = E_ABORT;
    CTRV7FilterSettingsRegistryIO store(kTestClsid, &hr);
    EXPECT_EQ(E_ABORT, hr);
    EXPECT_EQ(kPrefix, store.GetKeyPath());

    UniqueBstr value = NewBstr(L"v");
    EXPECT_EQ(E_UNEXPECTED, store.WriteValue("trv7.early", value.get()));
    UniqueBstr read = NewBstr(L"left over");
    EXPECT_EQ(E_UNEXPECTED, store.ReadValue("trv7.early", read.addressof()));
    EXPECT_EQ(nullptr, read.get());

    UniqueHkey category;
    if (category.Open(HKEY_CLASSES_ROOT, kPrefix.c_str(), KEY_READ) == ERROR_SUCCESS) {
        EXPECT_NE(ERROR_SUCCESS, RegQueryValueExA(category.get(), "trv7.early", nullptr, nullptr, nullptr, nullptr));
    }
}

} // namespace
