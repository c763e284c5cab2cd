#include "meterhost/CFilterLoader.h"

#include "TRV7AudioLevelMeter.h"
#include "common/AbsolutePath.h"
#include "common/CFileHandle.h"
#include "common/TextOutput.h"

using Microsoft::WRL::ComPtr;

namespace {

HostFailure ModuleFailure(const std::wstring &what, HRESULT hr)
{
    return {HostExitCode::ModuleFailed, what + L": " + ErrorText(hr)};
}

// The processor a module file is built for (its PE header's machine), or 0
// when the file is no Windows module.
WORD ModuleMachine(const std::wstring &path)
{
    CFileHandle file;
    if (file.OpenForRead(path))
        return 0;
    IMAGE_DOS_HEADER dos = {};
    size_t read = 0;
    if (file.Read(&dos, sizeof dos, read) || read != sizeof dos || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        dos.e_lfanew < 0)
        return 0;
    DWORD signature = 0;
    IMAGE_FILE_HEADER header = {};
    if (file.Seek(static_cast<uint64_t>(dos.e_lfanew)) || file.Read(&signature, sizeof signature, read) ||
        read != sizeof signature || signature != IMAGE_NT_SIGNATURE || file.Read(&header, sizeof header, read) ||
        read != sizeof header)
        return 0;
    return header.Machine;
}

// Why LoadLibrary found the file no module to load, where the system's words
// for it name no file ("Bad EXE format for %1"); empty for a module of this
// processor.
std::wstring BadFormatText(const std::wstring &path)
{
    constexpr bool kHost64 = sizeof(void *) == 8;
    switch (ModuleMachine(path)) {
    case IMAGE_FILE_MACHINE_I386:
        return kHost64 ? L"it is a 32-bit module and this meterhost is 64-bit: give it to the 32-bit meterhost "
                         L"(scripts/run.sh without --arch), or give this one the 64-bit module"
                       : std::wstring();
    case IMAGE_FILE_MACHINE_AMD64:
        return kHost64 ? std::wstring()
                       : L"it is a 64-bit module and this meterhost is 32-bit: give it to the 64-bit meterhost "
                         L"(scripts/run.sh --arch x86_64), or give this one the 32-bit module";
    case 0:
        return L"it is not a Windows module (DLL)";
    default:
        return L"it is a module for another processor";
    }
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
        const DWORD attributes = GetFileAttributesW(fullPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return {HostExitCode::ModuleFailed, L"cannot load " + ShownPath(fullPath) + L": it is a directory"};
        m_module = LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m_module) {
            const DWORD error = GetLastError();
            const std::wstring why = error == ERROR_BAD_EXE_FORMAT ? BadFormatText(fullPath) : std::wstring();
            if (!why.empty())
                return {HostExitCode::ModuleFailed, L"cannot load " + ShownPath(fullPath) + L": " + why};
            return ModuleFailure(L"cannot load " + ShownPath(fullPath), HRESULT_FROM_WIN32(error));
        }
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void *>(GetProcAddress(m_module, "DllGetClassObject")));
    if (!getClassObject) {
        const DWORD error = GetLastError();
        return ModuleFailure(ShownPath(fullPath) + L" is not a COM server (no DllGetClassObject)",
                             HRESULT_FROM_WIN32(error));
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory,
                                reinterpret_cast<void **>(factory.GetAddressOf()));
    if (FAILED(hr) || !factory)
        return ModuleFailure(ShownPath(fullPath) + L" does not provide the TRV7AudioLevelMeter filter",
                             FAILED(hr) ? hr : E_POINTER);
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter,
                                 reinterpret_cast<void **>(filter.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !filter)
        return ModuleFailure(L"cannot create the filter from " + ShownPath(fullPath), FAILED(hr) ? hr : E_POINTER);
    return {};
}
