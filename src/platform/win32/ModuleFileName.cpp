#include "platform/win32/ModuleFileName.h"

#include <new>

namespace {

// Any static of this module tells VirtualQuery which image holds it.
const int s_moduleAnchor = 0;

} // namespace

HMODULE ThisModule() noexcept
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(&s_moduleAnchor, &info, sizeof(info)) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

HRESULT ReadModuleFileName(HMODULE module, std::wstring &fileName, DWORD maxChars) noexcept
{
    fileName.clear();
    try {
        fileName.resize(maxChars);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    SetLastError(ERROR_SUCCESS);
    const DWORD chars = GetModuleFileNameW(module, &fileName[0], maxChars);
    const DWORD error = GetLastError();
    // A name that does not fit comes back cut, with the whole buffer used
    // (and, on newer systems, ERROR_INSUFFICIENT_BUFFER).
    if (chars >= maxChars || (chars != 0 && error == ERROR_INSUFFICIENT_BUFFER)) {
        fileName.clear();
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    if (chars == 0) {
        fileName.clear();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    fileName.resize(chars);
    return S_OK;
}

HRESULT ReadThisModuleFileName(std::wstring &fileName) noexcept
{
    fileName.clear();
    const HMODULE module = ThisModule();
    if (module == nullptr)
        return E_UNEXPECTED;
    return ReadModuleFileName(module, fileName, MAX_PATH);
}
