/*
 * Walks a pin's media types by position, asking the pin for each type as it is needed instead of
 * storing a list. Each enumerator remembers the pin's media type version; once the pin's version
 * differs, Next, Skip and Clone fail until Reset takes the new version and starts over.
 */
#include "platform/baseclasses/CEnumMediaTypes.h"

#include "platform/baseclasses/CBasePin.h"

#include <new>
#include <vfwmsgs.h>

// A clone inherits the version along with the position, because that position only has meaning for
// the list the source was walking.
CEnumMediaTypes::CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pEnum) noexcept
    : CUnknown(L"CEnumMediaTypes", nullptr), m_pPin(pPin),
      m_Position(pEnum ? pEnum->m_Position : 0),
      m_Version(pEnum ? pEnum->m_Version : pPin->GetMediaTypeVersion())
{
}

CEnumMediaTypes::~CEnumMediaTypes() = default;

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IEnumMediaTypes))
        return GetInterface(static_cast<IEnumMediaTypes *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CEnumMediaTypes::OutOfSync() const noexcept
{
    return m_Version != m_pPin->GetMediaTypeVersion();
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes,
                                   ULONG *pcFetched)
{
    if (!ppMediaTypes)
        return E_POINTER;
    // Without pcFetched the caller could not learn of a short count, so only single requests may
    // omit it.
    if (!pcFetched && cMediaTypes != 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        // Every answer but S_OK counts as the end of the list, failures included.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK)
            break;
        AM_MEDIA_TYPE *copy = CreateMediaType(&type);
        // For example, a failure after two types were fetched from position 5 finds m_Position at
        // 7 and puts it back to 5.
        if (!copy) {
            // Hand out nothing rather than part of the request.
            m_Position -= static_cast<int>(fetched);
            while (fetched > 0)
                DeleteMediaType(ppMediaTypes[--fetched]);
            return E_OUTOFMEMORY;
        }
        ppMediaTypes[fetched++] = copy;
        ++m_Position;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Types are probed one at a time since no count is used; a skip past the end stays at the end.
    while (cMediaTypes > 0) {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK)
            return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    auto *pEnum = new (std::nothrow) CEnumMediaTypes(m_pPin.Get(), this);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes *>(pEnum), reinterpret_cast<void **>(ppEnum));
}
