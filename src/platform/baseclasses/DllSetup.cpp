#include "platform/baseclasses/DllSetup.h"

#include "platform/baseclasses/ComBoundary.h"
#include "platform/baseclasses/ReturnIfFailed.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/ModuleFileName.h"
#include "platform/win32/UniqueHkey.h"

#include <cguid.h>
#include <uuids.h>
#include <wrl/client.h>

#include <string>
#include <type_traits>

using Microsoft::WRL::ComPtr;

namespace {

// What the filter mapper answers for a filter it does not list.
const HRESULT kNotListed = static_cast<HRESULT>(0x80070002);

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
    {
        UniqueHkey key;
        LONG error = key.Open(parent, name, KEY_READ);
        if (error != ERROR_SUCCESS)
            return error;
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
        if constexpr (std::is_same_v<Mapper, IFilterMapper2>)
            RETURN_IF_FAILED(AMovieSetupRegisterFilter2(setup, mapper, bRegister));
        else
            RETURN_IF_FAILED(AMovieSetupRegisterFilter(setup, mapper, bRegister));
    }
    return S_OK;
}

HRESULT UpdateFilterMapper(BOOL bRegister)
{
    const CComApartment com(COINIT_APARTMENTTHREADED);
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
        // The module's own file, never a cut or narrowed copy of it.
        std::wstring path;
        RETURN_IF_FAILED(ReadThisModuleFileName(path));
        if (bRegister)
            RETURN_IF_FAILED(RegisterServers(path.c_str()));
        const HRESULT hr = UpdateFilterMapper(bRegister);
        if (FAILED(hr) || bRegister)
            return hr;
        return UnregisterServers();
    });
}
