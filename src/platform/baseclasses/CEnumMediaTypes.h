// Enumerates the types a pin prefers (its GetMediaType by position). It
// holds a reference to the pin, that is to its filter; each type handed out
// belongs to the caller (DeleteMediaType).
#pragma once

#include "platform/baseclasses/CUnknown.h"

#include <strmif.h>
#include <wrl/client.h>

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes
{
public:
    // pEnum: the enumerator to clone, or null to start at the first type.
    CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pEnum) noexcept;
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
    bool OutOfSync() const noexcept;

    const Microsoft::WRL::ComPtr<CBasePin> m_pPin;
    int m_Position;
    LONG m_Version;
};
