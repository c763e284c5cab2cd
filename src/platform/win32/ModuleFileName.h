// The file a loaded module came from, read whole or not at all.
#pragma once

#include <windows.h>

#include <string>

// The module that holds this code: the DLL it is linked into, or the
// program. Null when the system cannot tell.
HMODULE ThisModule() noexcept;

// The module's full file name (null: the program's). A name of maxChars characters or more
// (maxChars counts the terminator) is refused rather than cut:
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER). Otherwise S_OK, the
// system's error (E_FAIL when it names none) or E_OUTOFMEMORY; fileName is
// empty after any failure.
HRESULT ReadModuleFileName(HMODULE module, std::wstring &fileName, DWORD maxChars = MAX_PATH) noexcept;

// ReadModuleFileName of ThisModule(); E_UNEXPECTED when it is unknown.
HRESULT ReadThisModuleFileName(std::wstring &fileName) noexcept;
