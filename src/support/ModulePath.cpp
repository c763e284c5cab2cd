/*
 * Finds the directory, base name and extension of the library's own file, and cuts, checks and
 * looks up other paths. GetModulePathParts reads the module's full name and hands it to
 * SplitModuleFileName, which does the cutting. The splitting functions clear their outputs on
 * entry and turn std::bad_alloc into E_OUTOFMEMORY with the outputs empty. The three existence
 * tests share one attribute lookup and differ in how they treat directories.
 */
#include "support/ModulePath.h"

#include "platform/win32/ModuleFileName.h"

#include <new>

namespace {

constexpr size_t kMaxDrive = 2;
constexpr size_t kMaxDirectory = 255;
constexpr size_t kMaxBaseName = 255;
constexpr size_t kMaxExtension = 255;

const wchar_t kReservedChars[] = L"<>:\"/\\|";

const wchar_t kDeviceNames[][8] = {
    L"CON",  L"PRN",  L"AUX",  L"CLOCK$", L"NUL",  L"COM1", L"COM2", L"COM3",
    L"COM4", L"COM5", L"COM6", L"COM7",   L"COM8", L"COM9", L"LPT1", L"LPT2",
    L"LPT3", L"LPT4", L"LPT5", L"LPT6",   L"LPT7", L"LPT8", L"LPT9",
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

DWORD Attributes(const wchar_t *path)
{
    // A null path reads the same as a path that does not exist, so the three tests below answer
    // false for it.
    return path == nullptr ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path);
}

} // namespace

HRESULT SplitModuleFileName(const std::wstring &fileName, std::wstring &directory,
                            std::wstring &baseName, std::wstring &extension)
{
    directory.clear();
    baseName.clear();
    extension.clear();
    try {
        // For C:\Filters\x.ax the drive takes 2 characters, the name starts at 11 and the
        // extension at 12, giving C:\Filters\, x and .ax.
        const size_t driveLength = fileName.size() >= 2 && fileName[1] == L':' ? 2 : 0;
        size_t nameStart = driveLength;
        for (size_t i = driveLength; i < fileName.size(); ++i) {
            if (IsSeparator(fileName[i]))
                nameStart = i + 1;
        }
        const size_t dot = fileName.rfind(L'.');
        // A dot in front of the name belongs to a directory: in C:\a.b\x the dot is at 4 and the
        // name starts at 7, so the extension is empty.
        const size_t extStart = dot != std::wstring::npos && dot >= nameStart ? dot : fileName.size();

        const size_t dirLength = nameStart - driveLength;
        // Each limit is inclusive: 255 characters pass, 256 fail. The outputs are still empty at
        // this point.
        if (driveLength > kMaxDrive || dirLength > kMaxDirectory ||
            extStart - nameStart > kMaxBaseName || fileName.size() - extStart > kMaxExtension)
            return E_FAIL;

        directory = fileName.substr(0, nameStart);
        baseName = fileName.substr(nameStart, extStart - nameStart);
        extension = fileName.substr(extStart);
    } catch (const std::bad_alloc &) {
        directory.clear();
        baseName.clear();
        extension.clear();
        return E_OUTOFMEMORY;
    }
    return directory.empty() ? E_FAIL : S_OK;
}

HRESULT GetModulePathParts(std::wstring &directory, std::wstring &baseName, std::wstring &extension)
{
    directory.clear();
    baseName.clear();
    extension.clear();
    // The whole name or nothing: a name of 260 characters or more is never
    // used cut.
    std::wstring fileName;
    const HRESULT hr = ReadThisModuleFileName(fileName);
    // Callers see two failures only: out of memory, and E_FAIL for whatever else stopped the read.
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    return SplitModuleFileName(fileName, directory, baseName, extension);
}

HRESULT GetModulePathParts(std::wstring &directory, std::wstring &baseName)
{
    std::wstring extension;
    return GetModulePathParts(directory, baseName, extension);
}

HRESULT SplitPathComponents(const std::wstring &path, std::vector<std::wstring> &components)
{
    components.clear();
    try {
        size_t start = 0;
        for (size_t slash = path.find(L'\\'); slash != std::wstring::npos;
             slash = path.find(L'\\', start)) {
            // The piece keeps its backslash, so the pieces joined again give the path. A path that
            // ends in a backslash adds no empty last piece.
            components.push_back(path.substr(start, slash + 1 - start));
            start = slash + 1;
        }
        if (components.empty())
            return E_FAIL;
        if (start < path.size())
            components.push_back(path.substr(start));
    } catch (const std::bad_alloc &) {
        components.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// True for directories as well; IsExistingFile excludes them.
bool FileExists(const wchar_t *path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const wchar_t *path)
{
    const DWORD attributes = Attributes(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would make a missing
    // path look like a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFile(const wchar_t *path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT GetFileNameFromPath(const std::wstring &path, std::wstring &name, bool keepExtension)
{
    name.clear();
    try {
        const size_t slash = path.rfind(L'\\');
        name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (slash != std::wstring::npos && name.empty())
            return E_FAIL;
        if (!keepExtension) {
            // Only the last extension goes: a.b.ax becomes a.b.
            const size_t dot = name.rfind(L'.');
            if (dot != std::wstring::npos)
                name.resize(dot);
        }
    } catch (const std::bad_alloc &) {
        name.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT IsValidFileName(const wchar_t *name)
{
    if (name == nullptr)
        return E_POINTER;
    if (name[0] == L'\0')
        return E_FAIL;
    for (const wchar_t *c = name; *c != L'\0'; ++c) {
        if (wcschr(kReservedChars, *c) != nullptr)
            return E_FAIL;
    }
    for (const auto &device : kDeviceNames) {
        // Case is ignored, so nul is refused just as NUL is.
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, device, -1) == CSTR_EQUAL)
            return E_FAIL;
    }
    return S_OK;
}
