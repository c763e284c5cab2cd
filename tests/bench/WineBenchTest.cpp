#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

// Wine exports wine_get_version from ntdll; Windows does not. These tests
// exist to fail loudly when the bench runs somewhere else than it claims.
TEST(WineBench, RunsUnderWine)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_NE(GetProcAddress(ntdll, "wine_get_version"), nullptr);
}

TEST(WineBench, UsesThePrivatePrefix)
{
    // The prefix's C: drive lives inside the build tree, never in ~/.wine.
    wchar_t windir[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windir, MAX_PATH), 0u);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using ToUnix = char *(CDECL *)(const wchar_t *);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    ASSERT_NE(toUnix, nullptr);
    char *unixPath = toUnix(windir);
    ASSERT_NE(unixPath, nullptr);
    std::string path(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    EXPECT_NE(path.find("/wineprefix/"), std::string::npos) << path;
    (void)ntdll;
}

