#include "MeterModule.h"

#include <stdexcept>

namespace {

template <class Fn>
Fn Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

} // namespace

MeterModule::MeterModule() : m_hModule(LoadLibraryW(L"TRV7AudioLevelMeter.ax"))
{
    if (!m_hModule)
        throw std::runtime_error("TRV7AudioLevelMeter.ax does not load");
}

HRESULT MeterModule::GetClassObject(REFCLSID clsid, REFIID iid, void **ppv) const
{
    using Fn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    auto fn = Export<Fn>(m_hModule.get(), "DllGetClassObject");
    return fn ? fn(clsid, iid, ppv) : E_NOTIMPL;
}

HRESULT MeterModule::CanUnloadNow() const
{
    using Fn = HRESULT(STDAPICALLTYPE *)();
    auto fn = Export<Fn>(m_hModule.get(), "DllCanUnloadNow");
    return fn ? fn() : E_NOTIMPL;
}
