// The fixture of the tests that feed the real filter directly: an apartment,
// the built module and one fed filter, the profile section cleared before
// and after, and the filter's count back at 0 with the module unloadable at
// the end.
#pragma once

#include "FedMeter.h"
#include "MeterModule.h"
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>

#include <memory>

class FedMeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
        m_Meter = std::make_unique<FedMeter>(m_Module);
    }
    void TearDown() override
    {
        EXPECT_EQ(m_Meter->Destroy(), 0u);
        m_Meter.reset();
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    std::unique_ptr<FedMeter> m_Meter;
};
