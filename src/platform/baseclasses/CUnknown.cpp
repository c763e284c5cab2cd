#include "platform/baseclasses/CUnknown.h"

namespace {

// The non-delegating interface seen as an IUnknown: the vtable layouts of
// the two are the same, which is what aggregation relies on.
LPUNKNOWN AsUnknown(INonDelegatingUnknown *self) noexcept
{
    return reinterpret_cast<LPUNKNOWN>(self);
}

} // namespace

CUnknown::CUnknown(LPCTSTR name, LPUNKNOWN outer) noexcept
    : CBaseObject(name), m_cRef(0),
      m_pUnknown(outer ? outer : AsUnknown(static_cast<INonDelegatingUnknown *>(this)))
{
}

CUnknown::CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT *) noexcept : CUnknown(name, outer)
{
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown))
        return GetInterface(AsUnknown(static_cast<INonDelegatingUnknown *>(this)), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    LONG remaining = InterlockedDecrement(&m_cRef);
    if (remaining == 0) {
        // Guard against re-entrant destruction if the destructor's work
        // briefly hands out and releases a reference to this object.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(remaining > 0 ? remaining : 1);
}

STDAPI GetInterface(LPUNKNOWN pUnk, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
