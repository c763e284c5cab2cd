/*
 * Answers COM class factory calls for one record of the factory table. CreateInstance checks its
 * arguments and passes the record to CreateObject, which runs the record's creation function and
 * asks the new object for the requested interface. The factory's own reference count is separate
 * from those of the objects it makes.
 */
#include "platform/baseclasses/CClassFactory.h"

#include "platform/baseclasses/DllEntry.h"
#include "platform/win32/ComBoundary.h"

#include <memory>

// The count starts at zero, so the creator must take a reference before Release can destroy the
// factory. The record is kept by pointer and must outlive it.
CClassFactory::CClassFactory(const CFactoryTemplate *pTemplate) noexcept
    : CBaseObject(L"Class Factory"), m_pTemplate(pTemplate), m_cRef(0)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    return GetInterface(static_cast<IClassFactory *>(this), ppv);
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    LONG remaining = InterlockedDecrement(&m_cRef);
    if (remaining == 0)
        delete this;
    return static_cast<ULONG>(remaining);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **pv)
{
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    // An aggregated object can only hand its outer object the inner IUnknown.
    if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    return CallAtComBoundary([&] { return CreateObject(*m_pTemplate, pUnkOuter, riid, pv); });
}

HRESULT CClassFactory::CreateObject(const CFactoryTemplate &factory, LPUNKNOWN pUnkOuter,
                                    REFIID riid, void **pv)
{
    HRESULT hr = S_OK;
    CUnknown *object = factory.CreateInstance(pUnkOuter, &hr);
    // A null object with a success code still has to fail, so it is reported as E_OUTOFMEMORY.
    if (!object)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The creation reference keeps the object alive through the lookup and
    // destroys it when the lookup fails.
    object->NonDelegatingAddRef();
    // From a count of zero, a successful lookup goes 1, 2 and back to 1, the caller's reference.
    const std::unique_ptr<CUnknown, CReleaseInner> creation(object);
    hr = object->NonDelegatingQueryInterface(riid, pv);
    if (FAILED(hr))
        *pv = nullptr;
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    DllLockServer(fLock);
    return S_OK;
}
