// The module's exported entry points, called on the real module.
#include <initguid.h>

#include "ComTestSupport.h"
#include "platform/win32/CComApartment.h"
#include "MeterModule.h"

#include "TRV7AudioLevelMeter.h"

#include <ocidl.h>
#include <strmif.h>

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

namespace {

class ServerEntry : public ::testing::Test
{
protected:
    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
};

TEST_F(ServerEntry, ExportsTheEntryPointsByName)
{
    for (const char *name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(m_Module.Handle(), name), nullptr) << name;
}

TEST_F(ServerEntry, BothClassesHaveAFactoryThatCreatesThem)
{
    struct Case
    {
        const CLSID *clsid;
        const IID *iid;
        const char *what;
    };
    const Case cases[] = {
        {&CLSID_TRV7AudioLevelMeter, &IID_IBaseFilter, "filter"},
        {&CLSID_TRV7AudioLevelMeterProperties, &IID_IPropertyPage, "page"},
    };
    for (const Case &c : cases) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(m_Module.GetClassObject(*c.clsid, IID_IClassFactory, &factory), S_OK) << c.what;
        ComPtr<IUnknown> viaUnknown;
        EXPECT_EQ(m_Module.GetClassObject(*c.clsid, IID_IUnknown, &viaUnknown), S_OK) << c.what;
        ComPtr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, *c.iid, &object), S_OK) << c.what;
        EXPECT_EQ(object.Reset(), 0u) << c.what;
    }
}

TEST_F(ServerEntry, RefusesOtherInterfacesAndUnknownClasses)
{
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IPersist, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void *>(1);
    EXPECT_EQ(m_Module.GetClassObject(IID_ITRV7AudioLevelMeter, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ServerEntry, AggregationNeedsIUnknown)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory, &factory), S_OK);
    ComPtr<IUnknown> outer;
    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeterProperties, IID_IUnknown, &outer), S_OK);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IBaseFilter, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ServerEntry, CanUnloadOnlyWhenNothingIsAliveOrLocked)
{
    EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory, &factory), S_OK);
    EXPECT_EQ(m_Module.CanUnloadNow(), S_FALSE) << "factory held";

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &filter), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_Module.CanUnloadNow(), S_FALSE) << "filter alive, server locked";

    EXPECT_EQ(filter.Reset(), 0u);
    EXPECT_EQ(m_Module.CanUnloadNow(), S_FALSE) << "server locked";

    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory, &factory), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory.Reset(), 0u);
    EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
}

TEST_F(ServerEntry, PinsAndObjectsKeepTheModuleInUse)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
    ComPtr<IPin> input;
    ASSERT_EQ(filter->FindPin(L"Input", &input), S_OK);
    filter.Reset();
    EXPECT_EQ(m_Module.CanUnloadNow(), S_FALSE) << "a pin keeps its filter alive";
    EXPECT_EQ(input.Reset(), 0u);
    EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
}

} // namespace
