// Loads the server test module for one test and checks, when the test is
// over, that nothing of the module is left alive.
#pragma once

#include "ServerTestIds.h"

#include <cguid.h>
#include <gtest/gtest.h>
#include <unknwn.h>
#include <wrl/client.h>

class ServerModuleTest : public ::testing::Test
{
protected:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE *)();

    void SetUp() override
    {
        m_module = LoadLibraryW(kServerTestModule);
        ASSERT_NE(m_module, nullptr) << GetLastError();
        m_getClassObject = Export<GetClassObjectFn>("DllGetClassObject");
        m_canUnloadNow = Export<CanUnloadNowFn>("DllCanUnloadNow");
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no module to check.
        if (!m_module)
            return;
        // Tests must have released their module objects by now. The probe and the unload function
        // are code inside the module, so both are called before FreeLibrary.
        EXPECT_EQ(Probe(kProbeObjectsActive), 0);
        EXPECT_EQ(m_canUnloadNow(), S_OK);
        FreeLibrary(m_module);
    }

    template <class Function>
    Function Export(const char *name) const
    {
        // Goes through void * because compilers may warn about direct casts between unrelated
        // function types.
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(m_module, name)));
    }

    LONG_PTR Probe(const char *name) const
    {
        // A missing export gives -1, which fails the comparison with 0 in TearDown.
        auto probe = Export<ServerTestProbe>(name);
        return probe ? probe() : -1;
    }

    // Null after a failure, so callers must check before use.
    Microsoft::WRL::ComPtr<IClassFactory> Factory(REFCLSID clsid) const
    {
        Microsoft::WRL::ComPtr<IClassFactory> factory;
        EXPECT_EQ(m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(factory.GetAddressOf())),
                  S_OK);
        return factory;
    }

    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};
