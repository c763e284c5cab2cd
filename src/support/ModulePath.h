// Where the library's own file lies, and small path and file-name helpers.
// Paths use the backslash as separator.
#pragma once

#include <string>
#include <vector>
#include <windows.h>

// The file of the module that contains this code (never the host program),
// as drive and directory with the trailing backslash, base name and
// extension with its leading dot. E_FAIL with all outputs empty when the
// system cannot give the whole name (a name of 260 characters or more is
// not used cut) or the directory comes out empty.
HRESULT GetModulePathParts(std::wstring &directory, std::wstring &baseName);
HRESULT GetModulePathParts(std::wstring &directory, std::wstring &baseName,
                           std::wstring &extension);

// The splitting step of GetModulePathParts, for a full file name.
HRESULT SplitModuleFileName(const std::wstring &fileName, std::wstring &directory,
                            std::wstring &baseName, std::wstring &extension);

// C:\Filters\x.ax gives C:\, Filters\ and x.ax. E_FAIL with an empty list
// when the path holds no backslash.
HRESULT SplitPathComponents(const std::wstring &path, std::vector<std::wstring> &components);

bool FileExists(const wchar_t *path);
bool IsDirectory(const wchar_t *path);
bool IsExistingFile(const wchar_t *path);

// The text behind the last backslash (the whole path without one), cut
// before its last dot unless keepExtension. E_FAIL, name empty, for a path
// that ends in a backslash.
HRESULT GetFileNameFromPath(const std::wstring &path, std::wstring &name, bool keepExtension);

// E_POINTER for null; E_FAIL for an empty name, one holding a reserved
// character or one equal to a device name; else S_OK.
HRESULT IsValidFileName(const wchar_t *name);
