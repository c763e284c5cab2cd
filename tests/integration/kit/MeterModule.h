// The real module, loaded from the build's bin directory, and objects
// created through its own class factories.
#pragma once

#include "platform/win32/UniqueHmodule.h"

#include <windows.h>
#include <unknwn.h>

#include <wrl/client.h>

class MeterModule
{
public:
    MeterModule();

    HMODULE Handle() const { return m_hModule.get(); }
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void **ppv) const;
    HRESULT CanUnloadNow() const;

    template <class I>
    HRESULT Create(REFCLSID clsid, Microsoft::WRL::ComPtr<I> &out) const
    {
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        HRESULT hr = GetClassObject(clsid, IID_IClassFactory, &factory);
        if (FAILED(hr))
            return hr;
        return factory->CreateInstance(nullptr, __uuidof(I), &out);
    }

private:
    UniqueHmodule m_hModule;
};
