// A server module built on the base classes: a small filter with setup
// data, a property page, and entries whose creation fails in each of the
// ways the class factory must handle.
#include <initguid.h>

#include "ServerTestIds.h"

#include "platform/baseclasses/CBasePropertyPage.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/DllEntry.h"
#include "platform/baseclasses/DllSetup.h"

#include <cguid.h>

#include <new>

namespace {

LONG s_cDestroyed = 0;
LONG s_cInitCalls = 0;

class CServerTestFilter : public CUnknown, public IPersist
{
public:
    explicit CServerTestFilter(LPUNKNOWN outer) noexcept : CUnknown(L"Server test filter", outer) {}
    ~CServerTestFilter() override { InterlockedIncrement(&s_cDestroyed); }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv && IsEqualIID(riid, IID_IPersist))
            return GetInterface(static_cast<IPersist *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetClassID(CLSID *clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_ServerTestFilter;
        return S_OK;
    }
};

class CServerTestPage : public CBasePropertyPage
{
public:
    explicit CServerTestPage(LPUNKNOWN outer) noexcept : CBasePropertyPage(nullptr, outer, 201, 1) {}
};

CUnknown *CALLBACK CreateFilter(LPUNKNOWN outer, HRESULT *phr)
{
    auto *filter = new (std::nothrow) CServerTestFilter(outer);
    if (!filter)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown *CALLBACK CreatePage(LPUNKNOWN outer, HRESULT *phr)
{
    auto *page = new (std::nothrow) CServerTestPage(outer);
    if (!page)
        *phr = E_OUTOFMEMORY;
    return page;
}

CUnknown *CALLBACK CreateRefused(LPUNKNOWN, HRESULT *phr)
{
    *phr = E_ACCESSDENIED;
    return nullptr;
}

CUnknown *CALLBACK CreateSilentNull(LPUNKNOWN, HRESULT *)
{
    return nullptr;
}

CUnknown *CALLBACK CreateBroken(LPUNKNOWN outer, HRESULT *phr)
{
    *phr = E_ABORT;
    return new (std::nothrow) CServerTestFilter(outer);
}

void CALLBACK CountInit(BOOL loading, const CLSID *)
{
    if (loading)
        InterlockedIncrement(&s_cInitCalls);
}

const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"", 1, &kAnyType},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"", 1, &kAnyType},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_ServerTestFilter, kServerTestFilterName, kServerTestMerit, 2, kPins};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kServerTestFilterName, &CLSID_ServerTestFilter, CreateFilter, CountInit, &kFilterSetup},
    {kServerTestPageName, &CLSID_ServerTestPage, CreatePage, nullptr, nullptr},
    {L"Refused", &CLSID_ServerTestRefused, CreateRefused, CountInit, nullptr},
    {L"Silent null", &CLSID_ServerTestSilentNull, CreateSilentNull, nullptr, nullptr},
    {L"Broken", &CLSID_ServerTestBroken, CreateBroken, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved)
{
    return DllEntryPoint(hInstance, reason, reserved);
}

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

extern "C" LONG_PTR __cdecl ServerTestModuleHandle()
{
    return reinterpret_cast<LONG_PTR>(g_hInst);
}

extern "C" LONG_PTR __cdecl ServerTestPlatform()
{
    return static_cast<LONG_PTR>(g_amPlatform);
}

extern "C" LONG_PTR __cdecl ServerTestObjectsActive()
{
    return CBaseObject::ObjectsActive();
}

extern "C" LONG_PTR __cdecl ServerTestObjectsDestroyed()
{
    return InterlockedCompareExchange(&s_cDestroyed, 0, 0);
}

extern "C" LONG_PTR __cdecl ServerTestInitCalls()
{
    return InterlockedCompareExchange(&s_cInitCalls, 0, 0);
}
