// The class factory that DllGetClassObject hands out for one entry of the
// factory table. It counts as a live base-class object, so a factory that a
// caller still holds keeps the module loaded.
#pragma once

#include "platform/baseclasses/CBaseObject.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include <unknwn.h>

class CClassFactory : public IClassFactory, public CBaseObject
{
public:
    explicit CClassFactory(const CFactoryTemplate *pTemplate) noexcept;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **pv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // Makes the template's object and asks it for riid; an object without
    // that interface is destroyed again.
    static HRESULT CreateObject(const CFactoryTemplate &factory, LPUNKNOWN pUnkOuter, REFIID riid,
                                void **pv);

private:
    ~CClassFactory() override = default;

    const CFactoryTemplate *const m_pTemplate;
    volatile LONG m_cRef;
};
