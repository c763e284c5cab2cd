// Defines the identifiers of the host header for this test program.
#include <initguid.h>

#include "CMeterHarness.h"

CMeterHarness::CMeterHarness() noexcept : m_Core(&CMeterHarness::ParamsChanged, this)
{
}

void CMeterHarness::ParamsChanged(void *context) noexcept
{
    auto *const self = static_cast<CMeterHarness *>(context);
    ++self->m_cParamsChanged;
    if (self->m_onParamsChanged)
        self->m_onParamsChanged();
}

STDMETHODIMP CMeterHarness::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITRV7AudioLevelMeter) {
        *ppv = static_cast<ITRV7AudioLevelMeter *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMeterHarness::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CMeterHarness::Release()
{
    const LONG count = --m_cRef;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CMeterHarness::GetParams(LONG *params)
{
    return m_Core.GetParams(params);
}

STDMETHODIMP CMeterHarness::SetParams(LONG param1, LONG param2)
{
    return m_Core.SetParams(param1, param2);
}

STDMETHODIMP CMeterHarness::GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                                      WAVEFORMATEX *pFormat, LONG *pLevels)
{
    return m_Core.GetLevels(tStart, tDuration, ptEnd, pFormat, pLevels);
}
