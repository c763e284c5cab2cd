#include "platform/win32/ModuleFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModuleFileName, ThisModuleOfAProgramIsTheProgram)
{
    EXPECT_EQ(GetModuleHandleW(nullptr), ThisModule());
    std::wstring own, program;
    ASSERT_EQ(S_OK, ReadThisModuleFileName(own));
    ASSERT_EQ(S_OK, ReadModuleFileName(nullptr, program));
    EXPECT_EQ(program, own);
    EXPECT_EQ(L"win32.kit.exe", own.substr(own.rfind(L'\\') + 1));
}

// The name needs its length plus the terminator: one character less and it
// is refused whole, never handed out cut.
TEST(ModuleFileName, ANameThatDoesNotFitIsRefused)
{
    std::wstring name;
    ASSERT_EQ(S_OK, ReadModuleFileName(nullptr, name));
    const DWORD length = static_cast<DWORD>(name.size());

    std::wstring fits = L"left over";
    EXPECT_EQ(S_OK, ReadModuleFileName(nullptr, fits, length + 1));
    EXPECT_EQ(name, fits);
    for (DWORD maxChars : {length, length - 1, DWORD(1), DWORD(0)}) {
        std::wstring cut = L"left over";
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), ReadModuleFileName(nullptr, cut, maxChars))
            << maxChars;
        EXPECT_TRUE(cut.empty()) << maxChars;
    }
}

TEST(ModuleFileName, AModuleThatIsNotLoadedFails)
{
    // An address inside this program's image, but not the image's base.
    const HMODULE notAModule = reinterpret_cast<HMODULE>(reinterpret_cast<BYTE *>(GetModuleHandleW(nullptr)) + 16);
    std::wstring name = L"left over";
    EXPECT_TRUE(FAILED(ReadModuleFileName(notAModule, name)));
    EXPECT_TRUE(name.empty());
}

} // namespace
