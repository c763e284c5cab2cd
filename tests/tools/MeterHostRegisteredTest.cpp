// meterhost without --module creates the filter by class identifier, as a
// host does once the module is registered with the regsvr32 of its
// architecture.
#include "CProcessRunner.h"
#include "CRegistration.h"

#include "common/AbsolutePath.h"

#include <gtest/gtest.h>

TEST(MeterHostRegistered, CreatesTheRegisteredFilterWithoutModuleOption)
{
    // The samples are constant-magnitude square waves, so mean, RMS and peak agree within a
    // channel and the expected figures follow from the amplitude alone.
    ASSERT_EQ(CProcessRunner::Run(L"makewav.exe registered.wav --square 8192,16384 --seconds 0.4").exitCode, 0u);
    {
        // The inner block limits the registration's lifetime: it has ended before the second run
        // below, which expects creation to fail with exit code 4.
        CRegistration registration(AbsolutePath(L"TRV7AudioLevelMeter.ax"));
        ASSERT_TRUE(registration.Registered());
        const auto run = CProcessRunner::Run(L"meterhost.exe registered.wav --fast");
        EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
        // 8192 is a quarter of the 16-bit full scale of 32768, and 20*log10(0.25) is -12.04; 16384
        // is half of it, giving -6.02.
        EXPECT_NE(run.out.find("ch 1: mean -12.04 dBFS, RMS -12.04 dBFS, peak -12.04 dBFS, 0 clipped"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("ch 2: mean -6.02 dBFS, RMS -6.02 dBFS, peak -6.02 dBFS, 0 clipped"), std::string::npos)
            << run.out;
    }
    const auto unregistered = CProcessRunner::Run(L"meterhost.exe registered.wav --fast");
    EXPECT_EQ(unregistered.exitCode, 4u);
    EXPECT_NE(unregistered.err.find("cannot create the registered TRV7AudioLevelMeter filter"), std::string::npos)
        << unregistered.err;
    DeleteFileW(L"registered.wav");
}
