// An external page library for the loader's tests: it serves the test's
// external page class, counts the pages it makes, and answers
// DllCanUnloadNow with whatever the test asked for. Built with
// PAGES_WITH_HELPER, it also imports the helper DLL and serves pages only
// when that answers.
#include "CStubPropertyPage.h"
#include "PageLoaderTestIds.h"
#include "QueryInterfaceOf.h"
#ifdef PAGES_WITH_HELPER
#include "PagesTestHelper.h"
#endif

#include <new>

namespace {

LONG g_cCreated = 0;
LONG g_cLive = 0;
LONG g_cAggregationAsked = 0;
HRESULT g_hrCanUnload = S_OK;

class CLibraryPage final : public CStubPropertyPage
{
public:
    CLibraryPage() noexcept
    {
        InterlockedIncrement(&g_cCreated);
        InterlockedIncrement(&g_cLive);
    }
    ~CLibraryPage() override { InterlockedDecrement(&g_cLive); }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        return comtest::QueryInterfaceOf<IPropertyPage>(this, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG remaining = InterlockedDecrement(&m_cRef);
        if (remaining == 0)
            delete this;
        return static_cast<ULONG>(remaining);
    }

private:
    LONG m_cRef = 0;
};

// One factory for the life of the library: it needs no count of its own.
class CLibraryFactory final : public IClassFactory
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        return comtest::QueryInterfaceOf<IClassFactory>(this, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer) {
            InterlockedIncrement(&g_cAggregationAsked);
            return CLASS_E_NOAGGREGATION;
        }
        CLibraryPage *page = new (std::nothrow) CLibraryPage;
        if (!page)
            return E_OUTOFMEMORY;
        page->AddRef();
        const HRESULT hr = page->QueryInterface(riid, ppv);
        page->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

CLibraryFactory g_Factory;

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_TestExternalPage))
        return CLASS_E_CLASSNOTAVAILABLE;
#ifdef PAGES_WITH_HELPER
    if (PagesTestHelperAnswer() != kPagesTestHelperAnswer)
        return E_UNEXPECTED;
#endif
    return g_Factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_hrCanUnload;
}

extern "C" void PageLibrarySetCanUnload(HRESULT hr)
{
    g_hrCanUnload = hr;
}

extern "C" LONG PageLibraryCreated()
{
    return g_cCreated;
}

extern "C" LONG PageLibraryLive()
{
    return g_cLive;
}

extern "C" LONG PageLibraryAggregationAsked()
{
    return g_cAggregationAsked;
}
