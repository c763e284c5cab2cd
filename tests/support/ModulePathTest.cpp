#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

#include "platform/win32/ModuleFileName.h"
#include "platform/win32/UniqueHmodule.h"
#include "support/ModulePath.h"

namespace {

using Strings = std::vector<std::wstring>;

TEST(ModulePath, SplittingAFullFileName)
{
    const std::wstring longDir(253, L'd'); // with both backslashes: 255
    const std::wstring longName(255, L'n');
    const struct
    {
        std::wstring fileName;
        HRESULT hr;
        std::wstring directory, baseName, extension;
    } cases[] = {
        {L"C:\\Filters\\Release\\TRV7AudioLevelMeter.ax", S_OK, L"C:\\Filters\\Release\\",
         L"TRV7AudioLevelMeter", L".ax"},
        {L"C:\\x.ax", S_OK, L"C:\\", L"x", L".ax"},
        {L"\\\\server\\share\\dir\\x.ax", S_OK, L"\\\\server\\share\\dir\\", L"x", L".ax"},
        {L"C:\\dir.d\\a.b.c", S_OK, L"C:\\dir.d\\", L"a.b", L".c"},
        {L"C:\\dir.d\\noext", S_OK, L"C:\\dir.d\\", L"noext", L""},
        {L"C:/Filters/x.ax", S_OK, L"C:/Filters/", L"x", L".ax"},
        {L"C:x.ax", S_OK, L"C:", L"x", L".ax"},
        {L"x.ax", E_FAIL, L"", L"x", L".ax"},
        {L"", E_FAIL, L"", L"", L""},
        // The largest parts fit; one character more empties every part.
        {L"C:\\" + longDir + L"\\" + longName, S_OK, L"C:\\" + longDir + L"\\", longName, L""},
        {L"C:\\" + longDir + L"d\\x.ax", E_FAIL, L"", L"", L""},
        {L"C:\\" + longName + L"n.ax", E_FAIL, L"", L"", L""},
        {L"C:\\x." + longName, E_FAIL, L"", L"", L""},
    };
    for (const auto &c : cases) {
        std::wstring d = L"old", b = L"old", e = L"old";
        EXPECT_EQ(c.hr, SplitModuleFileName(c.fileName, d, b, e)) << c.fileName;
        EXPECT_EQ(c.directory, d) << c.fileName;
        EXPECT_EQ(c.baseName, b) << c.fileName;
        EXPECT_EQ(c.extension, e) << c.fileName;
    }
}

TEST(ModulePath, SplittingIntoComponents)
{
    const struct
    {
        std::wstring path;
        HRESULT hr;
        Strings components;
    } cases[] = {
        {L"C:\\Filters\\Release\\", S_OK, {L"C:\\", L"Filters\\", L"Release\\"}},
        {L"C:\\Filters\\x.ax", S_OK, {L"C:\\", L"Filters\\", L"x.ax"}},
        {L"C:\\", S_OK, {L"C:\\"}},
        {L"\\\\server\\share\\x", S_OK, {L"\\", L"\\", L"server\\", L"share\\", L"x"}},
        {L"a\\\\b", S_OK, {L"a\\", L"\\", L"b"}},
        {L"x.ax", E_FAIL, {}},
        {L"C:/Filters/x.ax", E_FAIL, {}},
        {L"", E_FAIL, {}},
    };
    for (const auto &c : cases) {
        Strings components = {L"old"};
        EXPECT_EQ(c.hr, SplitPathComponents(c.path, components)) << c.path;
        EXPECT_EQ(c.components, components) << c.path;
    }

    // All components but the last join to the parent directory.
    Strings components;
    ASSERT_EQ(S_OK, SplitPathComponents(L"C:\\Filters\\Release\\", components));
    std::wstring parent;
    for (size_t i = 0; i + 1 < components.size(); ++i)
        parent += components[i];
    EXPECT_EQ(L"C:\\Filters\\", parent);
}

TEST(ModulePath, FileNameOfAPath)
{
    const struct
    {
        std::wstring path;
        bool keepExtension;
        HRESULT hr;
        std::wstring name;
    } cases[] = {
        {L"C:\\Filters\\x.ax", true, S_OK, L"x.ax"},
        {L"C:\\Filters\\x.ax", false, S_OK, L"x"},
        {L"C:\\a.b.c", false, S_OK, L"a.b"},
        {L"a.b.c", false, S_OK, L"a.b"},
        {L"a.b.c", true, S_OK, L"a.b.c"},
        {L"C:\\dir.d\\noext", false, S_OK, L"noext"},
        {L"C:\\.hidden", false, S_OK, L""},
        {L"", false, S_OK, L""},
        {L"C:\\Filters\\", true, E_FAIL, L""},
        {L"C:\\Filters\\", false, E_FAIL, L""},
        {L"C:/Filters/x.ax", true, S_OK, L"C:/Filters/x.ax"},
    };
    for (const auto &c : cases) {
        std::wstring name = L"old";
        EXPECT_EQ(c.hr, GetFileNameFromPath(c.path, name, c.keepExtension)) << c.path;
        EXPECT_EQ(c.name, name) << c.path;
    }
}

TEST(ModulePath, ValidFileNames)
{
    EXPECT_EQ(E_POINTER, IsValidFileName(nullptr));
    const struct
    {
        const wchar_t *name;
        HRESULT hr;
    } cases[] = {
        {L"", E_FAIL},
        {L"lpt1", E_FAIL},
        {L"Clock$", E_FAIL},
        {L"con", E_FAIL},
        {L"NUL", E_FAIL},
        {L"com9", E_FAIL},
        {L"LPT9", E_FAIL},
        {L"LPT", S_OK},
        {L"CON1", S_OK},
        {L"CON.txt", S_OK},
        {L"COM10", S_OK},
        {L"LPT0", S_OK},
        {L"x.ax", S_OK},
        {L"a<b", E_FAIL},
        {L"a>b", E_FAIL},
        {L"a:b", E_FAIL},
        {L"a\"b", E_FAIL},
        {L"a/b", E_FAIL},
        {L"a\\b", E_FAIL},
        {L"a|b", E_FAIL},
        {L"a?b*", S_OK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hr, IsValidFileName(c.name)) << c.name;
}

std::wstring TempDirectory()
{
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    EXPECT_GT(n, 0u);
    return std::wstring(temp, n);
}

TEST(ModulePath, ExistenceTests)
{
    const std::wstring dir = TempDirectory() + L"trv7-exists-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring file = dir + L"\\item.txt";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);

    const std::wstring missing = dir + L"\\missing";
    const struct
    {
        const wchar_t *path;
        bool exists, directory, file;
    } cases[] = {
        {dir.c_str(), true, true, false},
        {file.c_str(), true, false, true},
        {missing.c_str(), false, false, false},
        {L"", false, false, false},
        {nullptr, false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.exists, FileExists(c.path)) << (c.path ? c.path : L"(null)");
        EXPECT_EQ(c.directory, IsDirectory(c.path)) << (c.path ? c.path : L"(null)");
        EXPECT_EQ(c.file, IsExistingFile(c.path)) << (c.path ? c.path : L"(null)");
    }
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
}

// The probe DLL, loaded from some path, reports what it sees.
class LoadedProbe
{
public:
    explicit LoadedProbe(const std::wstring &path) : m_module(LoadLibraryW(path.c_str())) {}

    bool Loaded() const { return static_cast<bool>(m_module); }

    std::wstring FileName() const
    {
        // Long enough for any name the system can load from.
        std::wstring name;
        EXPECT_EQ(S_OK, ReadModuleFileName(m_module.get(), name, 32768));
        return name;
    }

    HRESULT Parts(std::wstring &dir, std::wstring &base, std::wstring &ext) const
    {
        using Probe = HRESULT (*)(wchar_t *, wchar_t *, wchar_t *, size_t);
        auto probe = reinterpret_cast<Probe>(
            reinterpret_cast<void *>(GetProcAddress(m_module.get(), "ProbeModulePathParts")));
        wchar_t d[600], b[600], e[600];
        const HRESULT hr = probe(d, b, e, 600);
        dir = d;
        base = b;
        ext = e;
        return hr;
    }

    HRESULT Parts(std::wstring &dir, std::wstring &base) const
    {
        using Probe = HRESULT (*)(wchar_t *, wchar_t *, size_t);
        auto probe = reinterpret_cast<Probe>(
            reinterpret_cast<void *>(GetProcAddress(m_module.get(), "ProbeModulePathParts2")));
        wchar_t d[600], b[600];
        const HRESULT hr = probe(d, b, 600);
        dir = d;
        base = b;
        return hr;
    }

private:
    UniqueHmodule m_module;
};

const wchar_t kProbe[] = L"support_modulepath_probe.dll";

std::wstring ProgramDirectory()
{
    std::wstring path;
    EXPECT_EQ(S_OK, ReadModuleFileName(nullptr, path));
    return path.substr(0, path.rfind(L'\\') + 1);
}

void ExpectPartsName(const LoadedProbe &probe, const std::wstring &expectedFile)
{
    std::wstring dir, base, ext;
    ASSERT_EQ(S_OK, probe.Parts(dir, base, ext));
    EXPECT_EQ(expectedFile, dir + base + ext);
    EXPECT_EQ(L'\\', dir.back());
    EXPECT_EQ(L".dll", ext);

    std::wstring dir2, base2;
    ASSERT_EQ(S_OK, probe.Parts(dir2, base2));
    EXPECT_EQ(dir, dir2);
    EXPECT_EQ(base, base2);
}

TEST(ModulePath, PartsNameTheDllNotTheProgram)
{
    LoadedProbe probe(kProbe);
    ASSERT_TRUE(probe.Loaded());
    ExpectPartsName(probe, probe.FileName());

    std::wstring dir, base, ext;
    ASSERT_EQ(S_OK, probe.Parts(dir, base, ext));
    EXPECT_EQ(ProgramDirectory(), dir);
    EXPECT_EQ(L"support_modulepath_probe", base);
}

// A copy of the probe at `path`, deleted again with the folders it needed.
class ProbeCopy
{
public:
    ProbeCopy(const std::wstring &root, const std::vector<std::wstring> &folders,
              const std::wstring &fileName)
    {
        std::wstring dir = root;
        for (const auto &folder : folders) {
            dir += folder + L"\\";
            if (CreateDirectoryW(Long(dir).c_str(), nullptr))
                m_created.push_back(dir);
        }
        m_path = dir + fileName;
        m_copied = CopyFileW(Long(ProgramDirectory() + kProbe).c_str(), Long(m_path).c_str(), FALSE);
    }
    ~ProbeCopy()
    {
        DeleteFileW(Long(m_path).c_str());
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            RemoveDirectoryW(Long(*it).c_str());
    }
    ProbeCopy(const ProbeCopy &) = delete;
    ProbeCopy &operator=(const ProbeCopy &) = delete;

    bool Copied() const { return m_copied; }
    const std::wstring &Path() const { return m_path; }
    static std::wstring Long(const std::wstring &path) { return L"\\\\?\\" + path; }

private:
    std::wstring m_path;
    std::vector<std::wstring> m_created;
    bool m_copied = false;
};

std::wstring UniqueFolder() { return L"trv7-probe-" + std::to_wstring(GetCurrentProcessId()); }

TEST(ModulePath, PartsFollowACopyInAnotherFolder)
{
    ProbeCopy copy(TempDirectory(), {UniqueFolder(), L"sub.dir"}, L"probe.copy.dll");
    ASSERT_TRUE(copy.Copied());
    LoadedProbe probe(copy.Path());
    ASSERT_TRUE(probe.Loaded());
    ExpectPartsName(probe, copy.Path());
    std::wstring dir, base, ext;
    ASSERT_EQ(S_OK, probe.Parts(dir, base, ext));
    EXPECT_EQ(L"probe.copy", base);
}

TEST(ModulePath, PartsOfAModuleInADriveRoot)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
    const std::wstring root = std::wstring(windows, 3); // C:\ .
    ProbeCopy copy(root, {}, UniqueFolder() + L".dll");
    ASSERT_TRUE(copy.Copied());
    LoadedProbe probe(copy.Path());
    ASSERT_TRUE(probe.Loaded());
    std::wstring dir, base, ext;
    ASSERT_EQ(S_OK, probe.Parts(dir, base, ext));
    EXPECT_EQ(root, dir);
    EXPECT_EQ(UniqueFolder(), base);

    std::vector<std::wstring> components;
    ASSERT_EQ(S_OK, SplitPathComponents(dir, components));
    EXPECT_EQ(std::vector<std::wstring>{root}, components) << "so the parent directory is empty";
}

// Folders under the temp directory that make the module's full name exactly
// `length` characters long.
std::vector<std::wstring> FoldersForLength(const std::wstring &root, const std::wstring &fileName,
                                           size_t length)
{
    std::vector<std::wstring> folders = {UniqueFolder()};
    size_t used = root.size() + folders[0].size() + 1 + fileName.size();
    while (length > used) {
        const size_t room = length - used; // characters still to add, each folder +1 for '\'
        const size_t take = room > 101 ? 100 : room - 1;
        if (take == 0) { // one character left: lengthen the last folder instead
            folders.back() += L'x';
            used += 1;
            continue;
        }
        folders.push_back(std::wstring(take, L'f'));
        used += take + 1;
    }
    return folders;
}

TEST(ModulePath, LongModuleNamesAreUnavailableNotCut)
{
    const std::wstring root = TempDirectory();
    const std::wstring fileName = L"probe.dll";
    const struct
    {
        size_t length;
        HRESULT hr;
    } cases[] = {{259, S_OK}, {260, E_FAIL}, {300, E_FAIL}};
    for (const auto &c : cases) {
        ProbeCopy copy(root, FoldersForLength(root, fileName, c.length), fileName);
        ASSERT_EQ(c.length, copy.Path().size());
        ASSERT_TRUE(copy.Copied()) << c.length;
        LoadedProbe probe(ProbeCopy::Long(copy.Path()));
        ASSERT_TRUE(probe.Loaded()) << c.length << " error " << GetLastError();

        std::wstring dir, base, ext;
        EXPECT_EQ(c.hr, probe.Parts(dir, base, ext)) << c.length;
        if (c.hr == S_OK) {
            EXPECT_EQ(copy.Path(), dir + base + ext);
        } else {
            EXPECT_EQ(L"", dir) << c.length;
            EXPECT_EQ(L"", base) << c.length;
            EXPECT_EQ(L"", ext) << c.length;
            EXPECT_EQ(E_FAIL, probe.Parts(dir, base));
            EXPECT_EQ(L"", dir + base);
        }
    }
}

} // namespace
