// Enumerates a filter's pins by position. It holds a reference to the
// filter, and fails with VFW_E_ENUM_OUT_OF_SYNC once the pins change.
#pragma once

#include "platform/baseclasses/CBaseFilter.h"

#include <wrl/client.h>

class CEnumPins : public CUnknown, public IEnumPins
{
public:
    // pEnum: the enumerator to clone, or null to start at the first pin.
    CEnumPins(CBaseFilter *pFilter, const CEnumPins *pEnum) noexcept;
    ~CEnumPins() override = default;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
    bool OutOfSync() const noexcept { return m_Version != m_pFilter->GetPinVersion(); }

    const Microsoft::WRL::ComPtr<CBaseFilter> m_pFilter;
    int m_Position;
    LONG m_Version;
};
