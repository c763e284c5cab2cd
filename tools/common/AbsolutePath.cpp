/*
 * Turns paths into absolute ones and, under Wine, into the Unix paths behind them. ShownPath and
 * CommandPath both build on UnixPath and fall back to the Windows path when it returns nothing.
 */
#include "common/AbsolutePath.h"

#include <windows.h>

#include <memory>
#include <vector>

std::wstring AbsolutePath(const std::wstring &path)
{
    // Asked with no buffer, the call returns the size needed, terminator included.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    // Success gives the length without the terminator, hence below size. A larger result means the
    // buffer no longer suffices, as after a change of the current directory; the path then comes
    // back as given.
    return length > 0 && length < size ? std::wstring(buffer.data(), length) : path;
}

std::wstring UnixPath(const std::wstring &fullPath)
{
    using UnixFileName = char *(__cdecl *)(const wchar_t *);
    // Wine's kernel32 exports this function and Windows does not, so there the result is empty.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixFileName = kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void *>(
                                           GetProcAddress(kernel, "wine_get_unix_file_name")))
                                     : nullptr;
    if (!unixFileName)
        return {};
    const auto heapFree = [](char *p) { HeapFree(GetProcessHeap(), 0, p); };
    const std::unique_ptr<char, decltype(heapFree)> name(unixFileName(fullPath.c_str()), heapFree);
    if (!name)
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.get(), -1, nullptr, 0);
    // The count includes the terminator: 1 is an empty name, 0 a failed conversion such as invalid
    // UTF-8.
    if (length <= 1)
        return {};
    std::wstring unixPath(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.get(), -1, unixPath.data(), length);
    unixPath.pop_back();
    return unixPath;
}

std::wstring ShownPath(const std::wstring &fullPath)
{
    // A drive of the prefix's own (C:) has a Unix path through the prefix's
    // device links, which its user never wrote.
    const std::wstring unixPath = UnixPath(fullPath);
    return unixPath.empty() || unixPath.find(L"/dosdevices/") != std::wstring::npos ? fullPath : unixPath;
}

// Unlike ShownPath, this keeps a path through /dosdevices/.
std::wstring CommandPath(const std::wstring &fullPath)
{
    const std::wstring unixPath = UnixPath(fullPath);
    return unixPath.empty() ? fullPath : unixPath;
}
