#include "platform/baseclasses/DllSetup.h"

#include "platform/baseclasses/ComBoundary.h"
#include "platform/baseclasses/DllEntry.h"

#include <cguid.h>
#include <uuids.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <type_traits>

using Microsoft::WRL::ComPtr;

namespace {

// What the filter mapper answers for a filter it does not list.
const HRESULT kNotListed = static_cast<HRESULT>(0x80070002);

struct KeyCloser
{
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// COM for the calling thread, for the length of a registration.
class ComApartment
{
public:
    ComApartment() noexcept : m_hr(CoInitialize(nullptr)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    const HRESULT m_hr;
};

HRESULT FromWin32(LONG error) noexcept
{
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

HRESULT ForgiveNotListed(HRESULT hr) noexcept
{
    return hr == kNotListed ? S_OK : hr;
}

std::wstring ClassKeyPath(const CLSID &clsid)
{
    WCHAR text[39] = {};
    StringFromGUID2(clsid, text, 39);
    return std::wstring(L"CLSID\\") + text;
}

LONG CreateKey(HKEY parent, LPCWSTR name, UniqueKey &key) noexcept
{
    HKEY raw = nullptr;
    const LONG error = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &raw,
                                       nullptr);
    key.reset(error == ERROR_SUCCESS ? raw : nullptr);
    return error;
}

LONG SetString(HKEY key, LPCWSTR name, LPCWSTR value) noexcept
{
    const WCHAR *text = value ? value : L"";
    const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), bytes);
}

// Depth first: the key's first subkey goes until there is none, then the
// key itself. A subkey that resists ends the walk rather than looping on it.
LONG DeleteKeyTree(HKEY parent, LPCWSTR name) noexcept
{
    HKEY raw = nullptr;
    LONG error = RegOpenKeyExW(parent, name, 0, KEY_READ, &raw);
    if (error != ERROR_SUCCESS)
        return error;
    {
        UniqueKey key(raw);
        WCHAR subkey[256];
        for (;;) {
            DWORD chars = 256;
            error = RegEnumKeyExW(key.get(), 0, subkey, &chars, nullptr, nullptr, nullptr, nullptr);
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            if (error == ERROR_SUCCESS)
                error = DeleteKeyTree(key.get(), subkey);
            if (error != ERROR_SUCCESS)
                return error;
        }
    }
    return RegDeleteKeyW(parent, name);
}

// The module's own file, never a cut or narrowed copy of it.
HRESULT GetModulePath(WCHAR (&path)[MAX_PATH]) noexcept
{
    if (!g_hInst)
        return E_UNEXPECTED;
    SetLastError(ERROR_SUCCESS);
    const DWORD chars = GetModuleFileNameW(g_hInst, path, MAX_PATH);
    if (chars == 0) {
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    if (chars >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

HRESULT RegisterServers(LPCWSTR path)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate &entry = g_Templates[i];
        if (!entry.m_ClsID)
            continue;
        const HRESULT hr = AMovieSetupRegisterServer(*entry.m_ClsID, entry.m_Name, path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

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

template <class Mapper>
HRESULT UpdateFilters(Mapper *mapper, BOOL bRegister)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        const AMOVIESETUP_FILTER *setup = g_Templates[i].m_pAMovieSetup_Filter;
        if (!setup)
            continue;
        HRESULT hr;
        if constexpr (std::is_same_v<Mapper, IFilterMapper2>)
            hr = AMovieSetupRegisterFilter2(setup, mapper, bRegister);
        else
            hr = AMovieSetupRegisterFilter(setup, mapper, bRegister);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UpdateFilterMapper(BOOL bRegister)
{
    ComApartment com;
    HRESULT hr;
    {
        ComPtr<IFilterMapper2> mapper2;
        ComPtr<IFilterMapper> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void **>(mapper2.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            hr = UpdateFilters(mapper2.Get(), bRegister);
        } else {
            hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                  reinterpret_cast<void **>(mapper.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = UpdateFilters(mapper.Get(), bRegister);
        }
    }
    CoFreeUnusedLibraries();
    return hr;
}

HRESULT RegisterPinWithMapper(IFilterMapper *mapper, const CLSID &filter, const AMOVIESETUP_PIN &pin)
{
    const CLSID connectsTo = pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL;
    HRESULT hr = mapper->RegisterPin(filter, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany, connectsTo,
                                     pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
        const AMOVIESETUP_MEDIATYPE &type = pin.lpMediaType[t];
        hr = mapper->RegisterPinType(filter, pin.strName, type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType ? *type.clsMinorType : GUID_NULL);
    }
    return hr;
}

} // namespace

HRESULT AMovieSetupRegisterServer(const CLSID &clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    if (!szFileName || !szServerType)
        return E_POINTER;
    return CallAtComBoundary([&] {
        UniqueKey classKey;
        LONG error = CreateKey(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str(), classKey);
        if (error == ERROR_SUCCESS)
            error = SetString(classKey.get(), nullptr, szDescription);
        UniqueKey serverKey;
        if (error == ERROR_SUCCESS)
            error = CreateKey(classKey.get(), szServerType, serverKey);
        if (error == ERROR_SUCCESS)
            error = SetString(serverKey.get(), nullptr, szFileName);
        if (error == ERROR_SUCCESS && szThreadingModel)
            error = SetString(serverKey.get(), L"ThreadingModel", szThreadingModel);
        return FromWin32(error);
    });
}

HRESULT AMovieSetupUnregisterServer(const CLSID &clsServer)
{
    return CallAtComBoundary([&] {
        const LONG error = DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyPath(clsServer).c_str());
        return error == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(error);
    });
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper2 *pIFM2, BOOL bRegister)
{
    if (!psetupdata || !psetupdata->clsID || !pIFM2)
        return E_POINTER;
    const CLSID &filter = *psetupdata->clsID;
    HRESULT hr = ForgiveNotListed(pIFM2->UnregisterFilter(nullptr, nullptr, filter));
    if (FAILED(hr) || !bRegister)
        return hr;
    REGFILTER2 data = {};
    data.dwVersion = 1;
    data.dwMerit = psetupdata->dwMerit;
    data.cPins = psetupdata->nPins;
    data.rgPins = psetupdata->lpPin;
    return ForgiveNotListed(pIFM2->RegisterFilter(filter, psetupdata->strName, nullptr, nullptr, nullptr, &data));
}

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper *pIFM, BOOL bRegister)
{
    if (!psetupdata || !psetupdata->clsID || !pIFM)
        return E_POINTER;
    const CLSID &filter = *psetupdata->clsID;
    HRESULT hr = ForgiveNotListed(pIFM->UnregisterFilter(filter));
    if (FAILED(hr) || !bRegister)
        return hr;
    hr = pIFM->RegisterFilter(filter, psetupdata->strName, psetupdata->dwMerit);
    for (UINT p = 0; SUCCEEDED(hr) && p < psetupdata->nPins; ++p)
        hr = RegisterPinWithMapper(pIFM, filter, psetupdata->lpPin[p]);
    return ForgiveNotListed(hr);
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    return CallAtComBoundary([&] {
        WCHAR path[MAX_PATH] = {};
        HRESULT hr = GetModulePath(path);
        if (FAILED(hr))
            return hr;
        if (bRegister) {
            hr = RegisterServers(path);
            if (FAILED(hr))
                return hr;
        }
        hr = UpdateFilterMapper(bRegister);
        if (FAILED(hr) || bRegister)
            return hr;
        return UnregisterServers();
    });
}
