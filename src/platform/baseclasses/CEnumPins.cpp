/*
 * Walks a filter's pins by index and hands them out with a reference added for the caller. The
 * filter's pin version, taken at construction or Reset, guards the position: after a change Next,
 * Skip and Clone refuse to go on until Reset.
 */
#include "platform/baseclasses/CEnumPins.h"

#include "platform/baseclasses/CBasePin.h"

#include <new>
#include <vfwmsgs.h>

CEnumPins::CEnumPins(CBaseFilter *pFilter, const CEnumPins *pEnum) noexcept
    : CUnknown(L"CEnumPins", nullptr), m_pFilter(pFilter),
      m_Position(pEnum ? pEnum->m_Position : 0),
      m_Version(pEnum ? pEnum->m_Version : pFilter->GetPinVersion())
{
}

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IEnumPins))
        return GetInterface(static_cast<IEnumPins *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched)
{
    if (!ppPins)
        return E_POINTER;
    if (!pcFetched && cPins != 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    // With three pins and position 1, a request for four yields two pins and S_FALSE. The position
    // advances even over a null pin, which is passed over without being counted.
    while (fetched < cPins && m_Position < m_pFilter->GetPinCount()) {
        CBasePin *pin = m_pFilter->GetPin(m_Position++);
        if (!pin)
            continue;
        // The caller receives its own reference and must release it.
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Positions are counted here, not pins handed out. With three pins and position 1, two are
    // left: Skip(2) ends at 3 with S_OK, Skip(5) ends at 3 with S_FALSE.
    ULONG left = static_cast<ULONG>(m_pFilter->GetPinCount() - m_Position);
    if (cPins > left) {
        m_Position += static_cast<int>(left);
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    m_Position = 0;
    m_Version = m_pFilter->GetPinVersion();
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    auto *pEnum = new (std::nothrow) CEnumPins(m_pFilter.Get(), this);
    if (!pEnum)
        return E_OUTOFMEMORY;
    // The lookup takes the clone's first reference, which becomes the caller's.
    return GetInterface(static_cast<IEnumPins *>(pEnum), reinterpret_cast<void **>(ppEnum));
}
