#include <initguid.h>

#include "ComTestHelpers.h"
#include "ServerModuleFixture.h"

#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/DllEntry.h"

#include <ocidl.h>

#include <thread>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// {5A3F0C52-0F41-4C1B-9E1E-1B8F8A1C2D01}, {..02}, {..03}: the program's own table.
DEFINE_GUID(CLSID_EntryA, 0x5a3f0c52, 0x0f41, 0x4c1b, 0x9e, 0x1e, 0x1b, 0x8f, 0x8a, 0x1c, 0x2d, 0x01);
DEFINE_GUID(CLSID_EntryB, 0x5a3f0c52, 0x0f41, 0x4c1b, 0x9e, 0x1e, 0x1b, 0x8f, 0x8a, 0x1c, 0x2d, 0x02);
DEFINE_GUID(CLSID_EntryC, 0x5a3f0c52, 0x0f41, 0x4c1b, 0x9e, 0x1e, 0x1b, 0x8f, 0x8a, 0x1c, 0x2d, 0x03);

std::vector<std::pair<BOOL, const CLSID *>> s_initCalls;

void CALLBACK RecordInit(BOOL loading, const CLSID *clsid)
{
    s_initCalls.emplace_back(loading, clsid);
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"A", &CLSID_EntryA, nullptr, RecordInit, nullptr},
    {L"B", &CLSID_EntryB, nullptr, nullptr, nullptr},
    {L"C", &CLSID_EntryC, nullptr, RecordInit, nullptr},
};
int g_cTemplates = 3;

TEST(DllEntryPoint, RecordsTheModuleAndCallsInitRoutinesInTableOrder)
{
    s_initCalls.clear();
    HINSTANCE self = GetModuleHandleW(nullptr);
    EXPECT_TRUE(DllEntryPoint(self, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(g_hInst, self);
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(g_amPlatform, info.dwPlatformId);
    using Calls = std::vector<std::pair<BOOL, const CLSID *>>;
    EXPECT_EQ(s_initCalls, (Calls{{TRUE, &CLSID_EntryA}, {TRUE, &CLSID_EntryC}}));

    s_initCalls.clear();
    EXPECT_TRUE(DllEntryPoint(self, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(self, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(s_initCalls.empty());

    EXPECT_TRUE(DllEntryPoint(self, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(s_initCalls, (Calls{{FALSE, &CLSID_EntryA}, {FALSE, &CLSID_EntryC}}));
}

TEST_F(ServerModuleTest, ProcessAttachRecordedTheModuleItself)
{
    EXPECT_EQ(Probe(kProbeModuleHandle), reinterpret_cast<LONG_PTR>(m_module));
    EXPECT_EQ(Probe(kProbePlatform), VER_PLATFORM_WIN32_NT);
    // Two of the module's entries have an init routine.
    EXPECT_EQ(Probe(kProbeInitCalls), 2);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ServerModuleTest, GetClassObjectAnswersByInterfaceThenClass)
{
    const struct
    {
        const CLSID *clsid;
        const IID *iid;
        HRESULT expected;
    } cases[] = {
        {&CLSID_ServerTestFilter, &IID_IClassFactory, S_OK},
        {&CLSID_ServerTestPage, &IID_IUnknown, S_OK},
        {&CLSID_ServerTestFilter, &IID_IPersist, E_NOINTERFACE},
        {&CLSID_ServerTestPage, &IID_IPropertyPage, E_NOINTERFACE},
        {&CLSID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_EntryA, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_NULL, &IID_IPersist, E_NOINTERFACE},
    };
    for (const auto &c : cases) {
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(m_getClassObject(*c.clsid, *c.iid, &out), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(m_canUnloadNow(), S_FALSE);
            static_cast<IUnknown *>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(m_canUnloadNow(), S_OK);
    }
    EXPECT_EQ(m_getClassObject(CLSID_ServerTestFilter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ServerModuleTest, FactoryAnswersOnlyItsOwnInterfaces)
{
    ComPtr<IClassFactory> factory = Factory(CLSID_ServerTestFilter);
    ASSERT_TRUE(factory);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(factory.As(&unknown), S_OK);
    ComPtr<IPersist> persist;
    EXPECT_EQ(factory.As(&persist), E_NOINTERFACE);
    EXPECT_EQ(persist, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ServerModuleTest, CreateInstanceHandlesEveryCreationOutcome)
{
    const struct
    {
        const CLSID *clsid;
        const IID *iid;
        HRESULT expected;
        LONG destroyed; // objects made and destroyed again by the factory
    } cases[] = {
        {&CLSID_ServerTestFilter, &IID_IPersist, S_OK, 0},
        {&CLSID_ServerTestPage, &IID_IPropertyPage, S_OK, 0},
        {&CLSID_ServerTestFilter, &IID_IPropertyPage, E_NOINTERFACE, 1},
        {&CLSID_ServerTestRefused, &IID_IUnknown, E_ACCESSDENIED, 0},
        {&CLSID_ServerTestSilentNull, &IID_IUnknown, E_OUTOFMEMORY, 0},
        {&CLSID_ServerTestBroken, &IID_IUnknown, E_ABORT, 1},
    };
    for (const auto &c : cases) {
        ComPtr<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        const LONG_PTR destroyedBefore = Probe(kProbeObjectsDestroyed);
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &out), c.expected);
        EXPECT_EQ(Probe(kProbeObjectsDestroyed) - destroyedBefore, c.destroyed);
        if (c.expected == S_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(Probe(kProbeObjectsActive), 2);
            static_cast<IUnknown *>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(Probe(kProbeObjectsActive), 1) << "only the factory is left";
    }
}

TEST_F(ServerModuleTest, AggregationHandsTheOuterObjectOnlyTheInnerUnknown)
{
    ComPtr<IClassFactory> factory = Factory(CLSID_ServerTestFilter);
    ASSERT_TRUE(factory);
    comtest::CFakeOuter outer;
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Probe(kProbeObjectsActive), 1);

    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(inner.GetAddressOf())), S_OK);
    IPersist *persist = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&persist)), S_OK);
    // The interface's references belong to the outer object.
    EXPECT_EQ(outer.m_cRef, 2);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ServerTestFilter));
    persist->Release();
    EXPECT_EQ(outer.m_cRef, 1);
    inner.Reset();
    EXPECT_EQ(Probe(kProbeObjectsActive), 1);
}

TEST_F(ServerModuleTest, CanUnloadNowFollowsFactoriesObjectsAndLocks)
{
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = Factory(CLSID_ServerTestFilter);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(object.GetAddressOf())), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a live object keeps the module";
    object.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_OK);

    factory = Factory(CLSID_ServerTestPage);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "locked without any object";
    factory = Factory(CLSID_ServerTestPage);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "one lock is still held";
    factory = Factory(CLSID_ServerTestPage);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ServerModuleTest, UnbalancedUnlockDoesNotHideALaterLock)
{
    ComPtr<IClassFactory> factory = Factory(CLSID_ServerTestFilter);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    factory = Factory(CLSID_ServerTestFilter);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

TEST_F(ServerModuleTest, FactoriesFromManyThreadsAreCountedExactly)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                IClassFactory *factory = nullptr;
                if (SUCCEEDED(m_getClassObject(CLSID_ServerTestFilter, IID_IClassFactory,
                                               reinterpret_cast<void **>(&factory)))) {
                    IUnknown *object = nullptr;
                    if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object))))
                        object->Release();
                    factory->Release();
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(Probe(kProbeObjectsActive), 0);
}
