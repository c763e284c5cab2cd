// COM identity for objects of the base classes: a non-delegating IUnknown
// that owns the reference count, and an outer IUnknown that every interface
// sub-object delegates to (the object itself, or the aggregating object).
#pragma once

#include "platform/baseclasses/CBaseObject.h"

#include <unknwn.h>

struct INonDelegatingUnknown
{
    virtual STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) = 0;
    virtual STDMETHODIMP_(ULONG) NonDelegatingAddRef() = 0;
    virtual STDMETHODIMP_(ULONG) NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject
{
public:
    // outer: the aggregating object, or null to be our own outer object.
    CUnknown(LPCTSTR name, LPUNKNOWN outer) noexcept;
    CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr) noexcept;
    ~CUnknown() override = default;

    // The end of every lookup chain. A derived lookup that hands out its own
    // interfaces through GetInterface and passes the rest on needs no check
    // of its own: GetInterface and this one check the out-pointer, and a
    // refusal here leaves it null.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const noexcept { return m_pUnknown; }

protected:
    volatile LONG m_cRef;

private:
    LPUNKNOWN const m_pUnknown;
};

// The deleter of an owner (std::unique_ptr) of one non-delegating reference
// to an inner object, such as one a pin makes for its owner.
struct CReleaseInner
{
    void operator()(INonDelegatingUnknown *inner) const noexcept { inner->NonDelegatingRelease(); }
};

// Hands out one interface pointer with a reference added. Returns E_POINTER
// for a null out-pointer.
STDAPI GetInterface(LPUNKNOWN pUnk, void **ppv);

// Puts the delegating IUnknown into a class that derives from CUnknown and
// from one or more COM interfaces (a class template too: the owner is looked
// up through this).
#define DECLARE_IUNKNOWN                                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override                   \
    {                                                                               \
        return this->GetOwner()->QueryInterface(riid, ppv);                         \
    }                                                                               \
    STDMETHODIMP_(ULONG) AddRef() override { return this->GetOwner()->AddRef(); }   \
    STDMETHODIMP_(ULONG) Release() override { return this->GetOwner()->Release(); }
