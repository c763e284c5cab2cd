// The page's hooks called directly, for the paths a frame cannot reach
// through the base class.
#include <initguid.h>

#include "pages/CTRV7AudioLevelMeterProperties.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include <gtest/gtest.h>

#include <memory>

// The base classes' server code wants a factory table; this program serves
// nothing.
CFactoryTemplate g_Templates[] = {{L"unused", nullptr, nullptr, nullptr, nullptr}};
int g_cTemplates = 0;

namespace {

struct PageDeleter
{
    void operator()(CTRV7AudioLevelMeterProperties *page) const { page->NonDelegatingRelease(); }
};
using PagePtr = std::unique_ptr<CTRV7AudioLevelMeterProperties, PageDeleter>;

PagePtr NewPage()
{
    HRESULT hr = S_OK;
    auto *page = static_cast<CTRV7AudioLevelMeterProperties *>(
        CTRV7AudioLevelMeterProperties::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    page->NonDelegatingAddRef();
    return PagePtr(page);
}

TEST(PageHooks, WithoutAMeterNothingIsApplied)
{
    PagePtr page = NewPage();
    EXPECT_EQ(page->OnApplyChanges(), E_UNEXPECTED);
    EXPECT_EQ(page->OnDisconnect(), E_UNEXPECTED);
    EXPECT_EQ(page->OnConnect(nullptr), E_NOINTERFACE);
    EXPECT_EQ(page->OnApplyChanges(), E_UNEXPECTED) << "a refused object leaves no meter behind";
}

// Stands in for a filter whose parameters another caller may have changed
// since the page connected.
class CountingMeter : public ITRV7AudioLevelMeter
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITRV7AudioLevelMeter)
            return E_NOINTERFACE;
        *ppv = static_cast<ITRV7AudioLevelMeter *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    STDMETHODIMP GetParams(LONG *params) override
    {
        params[0] = 7;
        params[1] = 8;
        return S_OK;
    }
    STDMETHODIMP SetParams(LONG, LONG) override
    {
        ++m_SetCalls;
        return S_OK;
    }
    STDMETHODIMP GetLevels(LONGLONG, LONGLONG, LONGLONG *, WAVEFORMATEX *, LONG *) override
    {
        return E_NOTIMPL;
    }

    int m_cRef = 1;
    int m_SetCalls = 0;
};

TEST(PageHooks, APageNeverActivatedAppliesNothing)
{
    CountingMeter meter;
    {
        PagePtr page = NewPage();
        ASSERT_EQ(page->OnConnect(&meter), S_OK);
        EXPECT_EQ(page->OnApplyChanges(), S_OK);
        EXPECT_EQ(meter.m_SetCalls, 0) << "nothing the user gave";
        EXPECT_EQ(page->OnDisconnect(), S_OK);
    }
    EXPECT_EQ(meter.m_cRef, 1);
}

} // namespace
