// The real module, loaded from the build's bin directory, and objects
// created through its own class factories.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <wrl/client.h>

class MeterModule
{
public:
    MeterModule();
    ~MeterModule();
    MeterModule(const MeterModule &) = delete;
    MeterModule &operator=(const MeterModule &) = delete;

    HMODULE Handle() const { return m_hModule; }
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
    HMODULE m_hModule = nullptr;
};
