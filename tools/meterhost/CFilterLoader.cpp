#include "meterhost/CFilterLoader.h"

#include "TRV7AudioLevelMeter.h"
#include "common/AbsolutePath.h"
#include "common/TextOutput.h"

using Microsoft::WRL::ComPtr;

namespace {

HostFailure ModuleFailure(const std::wstring &what, HRESULT hr)
{
    return {HostExitCode::ModuleFailed, what + L": " + ErrorText(hr)};
}

} // namespace

CFilterLoader::~CFilterLoader()
{
    if (!m_module)
        return;
    // Unloading code that some object still runs would crash later; a module
    // that is not done yet stays until the process ends.
    using CanUnloadNow = HRESULT(STDAPICALLTYPE *)();
    const auto canUnloadNow = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void *>(GetProcAddress(m_module, "DllCanUnloadNow")));
    if (canUnloadNow && canUnloadNow() == S_OK)
        FreeLibrary(m_module);
}

HostFailure CFilterLoader::CreateRegistered(ComPtr<IBaseFilter> &filter)
{
    const HRESULT hr = CoCreateInstance(CLSID_TRV7AudioLevelMeter, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return ModuleFailure(L"cannot create the registered TRV7AudioLevelMeter filter "
                             L"(register it with regsvr32, or give --module PATH)",
                             hr);
    return {};
}

HostFailure CFilterLoader::CreateFromModule(const std::wstring &path, ComPtr<IBaseFilter> &filter)
{
    // An absolute path: a relative one would be searched for along the DLL
    // search path and could load some other file of that name.
    const std::wstring fullPath = AbsolutePath(path);
    if (!m_module) {
        m_module = LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m_module)
            return ModuleFailure(L"cannot load " + fullPath, HRESULT_FROM_WIN32(GetLastError()));
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void *>(GetProcAddress(m_module, "DllGetClassObject")));
    if (!getClassObject)
        return ModuleFailure(fullPath + L" is not a COM server (no DllGetClassObject)",
                             HRESULT_FROM_WIN32(GetLastError()));
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory,
                                reinterpret_cast<void **>(factory.GetAddressOf()));
    if (FAILED(hr) || !factory)
        return ModuleFailure(fullPath + L" does not provide the TRV7AudioLevelMeter filter",
                             FAILED(hr) ? hr : E_POINTER);
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter,
                                 reinterpret_cast<void **>(filter.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !filter)
        return ModuleFailure(L"cannot create the filter from " + fullPath, FAILED(hr) ? hr : E_POINTER);
    return {};
}
