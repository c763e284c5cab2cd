#pragma once

#include "meterhost/HostExitCode.h"

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <string>

// Creates the level meter filter, by class identifier when it is registered
// or straight from a module file. A module loaded here stays loaded until
// the loader is destroyed and the module agrees to go (DllCanUnloadNow).
class CFilterLoader
{
public:
    CFilterLoader() = default;
    ~CFilterLoader();
    CFilterLoader(const CFilterLoader &) = delete;
    CFilterLoader &operator=(const CFilterLoader &) = delete;

    HostFailure CreateRegistered(Microsoft::WRL::ComPtr<IBaseFilter> &filter);
    HostFailure CreateFromModule(const std::wstring &path, Microsoft::WRL::ComPtr<IBaseFilter> &filter);

private:
    HMODULE m_module = nullptr;
};
