/*
 * Exercises the registry key owner against the real registry, under a root in HKEY_CURRENT_USER
 * that carries the process id. Raw handles are copied out before the owner lets go of them, and
 * asking the registry about the copy shows whether the key was really closed.
 */
#include "platform/win32/UniqueHkey.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A key of this process only, so that no other test program shares it.
std::wstring TestRoot()
{
    return L"Software\\TRV7 win32 kit test " + std::to_wstring(GetCurrentProcessId());
}

// Works on a raw handle, so it can also ask about one its owner has given up; the query fails on a
// closed handle.
bool IsOpen(HKEY key)
{
    DWORD subkeys = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

class UniqueHkeyTest : public testing::Test
{
protected:
    // Runs after a failed ASSERT too. It removes the whole tree, so tests must create their keys
    // below TestRoot().
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestRoot().c_str()); }
};

TEST_F(UniqueHkeyTest, CreateMakesMissingParentsAndOpenFindsThem)
{
    UniqueHkey created;
    // Neither the root nor "a" exists yet; one call has to make all the levels.
    ASSERT_EQ(ERROR_SUCCESS, created.Create(HKEY_CURRENT_USER, (TestRoot() + L"\\a\\b").c_str(), KEY_WRITE));
    EXPECT_TRUE(IsOpen(created.get()));
    const HKEY raw = created.get();
    created.reset();
    EXPECT_FALSE(IsOpen(raw)) << "reset closes the key";

    UniqueHkey opened;
    EXPECT_EQ(ERROR_SUCCESS, opened.Open(HKEY_CURRENT_USER, (TestRoot() + L"\\a\\b").c_str(), KEY_READ));
    const std::wstring root = TestRoot();
    // Narrowing by character holds because the root is ASCII: a fixed name and digits.
    const std::string narrow(root.begin(), root.end());
    UniqueHkey openedNarrow;
    EXPECT_EQ(ERROR_SUCCESS, openedNarrow.Open(HKEY_CURRENT_USER, (narrow + "\\a").c_str(), KEY_READ));
    UniqueHkey createdNarrow;
    EXPECT_EQ(ERROR_SUCCESS, createdNarrow.Create(HKEY_CURRENT_USER, (narrow + "\\c").c_str(), KEY_WRITE));
}

TEST_F(UniqueHkeyTest, AFailedOpenHoldsNothingAndClosesWhatWasHeld)
{
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, TestRoot().c_str(), KEY_READ));
    const HKEY before = key.get();
    // The failed call must still close the old key, or the owner would go on holding a key that
    // was not asked for.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_CURRENT_USER, (TestRoot() + L"\\missing").c_str(), KEY_READ));
    EXPECT_FALSE(key);
    EXPECT_FALSE(IsOpen(before));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_CURRENT_USER, "Software\\TRV7 no such key", KEY_READ));
    EXPECT_FALSE(key);
}

TEST_F(UniqueHkeyTest, TheKeyHeldMayBeTheParentOfTheNextOne)
{
    UniqueHkey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, (TestRoot() + L"\\child").c_str(), KEY_WRITE));
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, TestRoot().c_str(), KEY_READ));
    const HKEY parent = key.get();
    // The parent passed in is the very handle this call replaces, so it has to stay open until the
    // child has been opened.
    EXPECT_EQ(ERROR_SUCCESS, key.Open(key.get(), L"child", KEY_READ));
    EXPECT_TRUE(IsOpen(key.get()));
    EXPECT_FALSE(IsOpen(parent)) << "the parent is closed once the child is open";
}

} // namespace
