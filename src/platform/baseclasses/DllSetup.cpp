/*
 * Writes and removes a module's COM server keys and passes its filters to the filter mapper.
 * AMovieDllRegisterServer2 works from the factory table g_Templates: registering writes the server
 * keys first and updates the mapper second, while removal updates the mapper first and deletes the
 * keys last. AMovieSetupRegisterServer and AMovieSetupUnregisterServer handle one class from their
 * arguments alone, without the table.
 */
#include "platform/baseclasses/DllSetup.h"

#include "platform/win32/ComBoundary.h"
#include "platform/win32/ModuleFileName.h"
#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/UniqueHkey.h"

#include <string>
#include <vector>

namespace {

std::wstring ClassKeyPath(const CLSID &clsid)
{
    // A GUID in braces takes 38 characters and the terminator makes 39; StringFromGUID2 fails with
    // a shorter buffer.
    WCHAR text[39] = {};
    StringFromGUID2(clsid, text, 39);
    return std::wstring(L"CLSID\\") + text;
}

LONG SetString(HKEY key, LPCWSTR name, LPCWSTR value) noexcept
{
    const WCHAR *text = value ? value : L"";
    // The size is in bytes and counts the terminator: "Both" gives (4 + 1) * 2 = 10.
    const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), bytes);
}

// Depth first: the key's first subkey goes until there is none, then the
// key itself. A subkey that resists ends the walk rather than looping on it.
LONG DeleteKeyTree(HKEY parent, LPCWSTR name) noexcept
{
    {
        // The inner block ends the lifetime of key before RegDeleteKeyW removes the key by name.
        UniqueHkey key;
        LONG error = key.Open(parent, name, KEY_READ);
        if (error != ERROR_SUCCESS)
            return error;
        WCHAR subkey[256];
        for (;;) {
            // RegEnumKeyExW overwrites this with the length of the name, so it is set back to the
            // full size each round.
            DWORD chars = 256;
            // The index stays 0 because each round deletes the first subkey: of A, B and C, once A
            // is gone, index 1 would be C and B would be missed.
            error = RegEnumKeyExW(key.get(), 0, subkey, &chars, nullptr, nullptr, nullptr, nullptr);
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            if (error == ERROR_SUCCESS)
                error = DeleteKeyTree(key.get(), subkey);
            if (error != ERROR_SUCCESS)
                return error;
        }
    }
    // RegDeleteKeyW refuses a key that still has subkeys, so the loop above has to empty it first.
    return RegDeleteKeyW(parent, name);
}

HRESULT RegisterServers(LPCWSTR path)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate &entry = g_Templates[i];
        if (!entry.m_ClsID)
            continue;
        RETURN_IF_FAILED(AMovieSetupRegisterServer(*entry.m_ClsID, entry.m_Name, path));
    }
    return S_OK;
}

// Goes on after a failure so that the remaining classes are still removed, and returns the first
// failure: S_OK, E_FAIL, S_OK gives E_FAIL.
HRESULT UnregisterServers()
{
    HRESULT result = S_OK;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate &entry = g_Templates[i];
        if (!entry.m_ClsID)
            continue;
        const HRESULT hr = AMovieSetupUnregisterServer(*entry.m_ClsID);
        if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// The setup data of every entry of the table that has some, in its order.
std::vector<const AMOVIESETUP_FILTER *> TableFilterSetups()
{
    std::vector<const AMOVIESETUP_FILTER *> setups;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter)
            setups.push_back(g_Templates[i].m_pAMovieSetup_Filter);
    }
    return setups;
}

} // namespace

HRESULT AMovieSetupRegisterServer(const CLSID &clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    if (!szFileName || !szServerType)
        return E_POINTER;
    return CallAtComBoundary([&] {
        UniqueHkey classKey;
        RETURN_IF_WIN32_ERROR(classKey.Create(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str(), KEY_WRITE));
        RETURN_IF_WIN32_ERROR(SetString(classKey.get(), nullptr, szDescription));
        UniqueHkey serverKey;
        RETURN_IF_WIN32_ERROR(serverKey.Create(classKey.get(), szServerType, KEY_WRITE));
        RETURN_IF_WIN32_ERROR(SetString(serverKey.get(), nullptr, szFileName));
        if (szThreadingModel)
            RETURN_IF_WIN32_ERROR(SetString(serverKey.get(), L"ThreadingModel", szThreadingModel));
        return S_OK;
    });
}

HRESULT AMovieSetupUnregisterServer(const CLSID &clsServer)
{
    return CallAtComBoundary([&] {
        const LONG error = DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str());
        if (error != ERROR_FILE_NOT_FOUND)
            RETURN_IF_WIN32_ERROR(error);
        return S_OK;
    });
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    return CallAtComBoundary([&] {
        // The module's own file, never a cut or narrowed copy of it.
        std::wstring path;
        RETURN_IF_FAILED(ReadThisModuleFileName(path));
        if (bRegister)
            RETURN_IF_FAILED(RegisterServers(path.c_str()));
        const std::vector<const AMOVIESETUP_FILTER *> setups = TableFilterSetups();
        const HRESULT hr =
            AMovieSetupUpdateFilterMapper(setups.data(), static_cast<int>(setups.size()), bRegister);
        // A removal that fails at the mapper returns before the server keys are touched; a
        // registration ends here either way.
        if (FAILED(hr) || bRegister)
            return hr;
        return UnregisterServers();
    });
}

// The first entry with this class ID decides, even when its setup data is null.
const AMOVIESETUP_FILTER *AMovieSetupDataOf(const CLSID &clsFilter) noexcept
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(clsFilter))
            return g_Templates[i].m_pAMovieSetup_Filter;
    }
    return nullptr;
}
