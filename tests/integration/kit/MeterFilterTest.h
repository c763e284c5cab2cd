// A fixture for the tests of the real filter: the meter made by the built
// module's own class factory in a multithreaded apartment. At the end the
// test's reference must be the last one and the module free to unload.
#pragma once

#include "MeterModule.h"
#include "TestGraph.h"
#include "platform/win32/CComApartment.h"

#include "TRV7AudioLevelMeter.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <optional>

class MeterFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(m_Com.emplace(COINIT_MULTITHREADED).Result());
        ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, m_Filter), S_OK);
    }

    void TearDown() override
    {
        m_MeterIn.Reset();
        m_MeterOut.Reset();
        EXPECT_EQ(m_Filter.Reset(), 0u);
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
        m_Com.reset();
    }

    // The meter's two pins, held until the test ends.
    void FindPins()
    {
        m_MeterIn = TestGraph::FindPin(m_Filter.Get(), PINDIR_INPUT);
        m_MeterOut = TestGraph::FindPin(m_Filter.Get(), PINDIR_OUTPUT);
        ASSERT_TRUE(m_MeterIn && m_MeterOut);
    }

    std::optional<CComApartment> m_Com;
    MeterModule m_Module;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Filter;
    Microsoft::WRL::ComPtr<IPin> m_MeterIn;
    Microsoft::WRL::ComPtr<IPin> m_MeterOut;
};
