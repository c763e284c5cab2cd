// The 32-bit and the 64-bit module side by side in 64-bit Windows, each
// registered with the regsvr32 of its architecture: each meterhost creates
// the filter of its own architecture by class identifier, and only that one.
// The 32-bit module and meterhost come from the i686 build, whose bin folder
// the environment variable TRV7_PEER_I686_BIN names; without it there is
// nothing to run.
#include "CProcessRunner.h"
#include "CRegistration.h"

#include "common/AbsolutePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring PeerFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"TRV7_PEER_I686_BIN", folder, MAX_PATH);
    return length != 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

const std::wstring g_peer = PeerFolder();

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class MeterHostWow64 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (g_peer.empty() || !Exists(g_peer + L"\\TRV7AudioLevelMeter.ax") ||
            !Exists(g_peer + L"\\meterhost.exe"))
            GTEST_SKIP() << "no i686 build given";
        ASSERT_FALSE(CRegistration::Wow64Regsvr32().empty()) << "not a 64-bit prefix";
        ASSERT_EQ(CProcessRunner::Run(L"makewav.exe wow64.wav --square 8192,16384 --seconds 0.4").exitCode, 0u);
    }
    void TearDown() override { DeleteFileW(L"wow64.wav"); }

    // meterhost's exit code, with the levels checked when it ran.
    static DWORD Meter(const std::wstring &host)
    {
        const auto run = CProcessRunner::Run(L"\"" + host + L"\" wow64.wav --fast");
        if (run.exitCode == 0) {
            EXPECT_NE(run.out.find("ch 1: mean -12.04 dBFS, RMS -12.04 dBFS, peak -12.04 dBFS"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("ch 2: mean -6.02 dBFS, RMS -6.02 dBFS, peak -6.02 dBFS"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.exitCode, 4u) << run.out << run.err;
        }
        return run.exitCode;
    }

    const std::wstring m_host32 = g_peer + L"\\meterhost.exe";
    const std::wstring m_host64 = AbsolutePath(L"meterhost.exe");
    const std::wstring m_module32 = g_peer + L"\\TRV7AudioLevelMeter.ax";
    const std::wstring m_module64 = AbsolutePath(L"TRV7AudioLevelMeter.ax");
};

TEST_F(MeterHostWow64, EachHostCreatesTheModuleOfItsOwnArchitecture)
{
    {
        CRegistration module32(m_module32, CRegistration::Wow64Regsvr32());
        ASSERT_TRUE(module32.Registered());
        EXPECT_EQ(Meter(m_host32), 0u);
        EXPECT_EQ(Meter(m_host64), 4u) << "a 64-bit host sees no 32-bit registration";
        {
            CRegistration module64(m_module64, CRegistration::SystemRegsvr32());
            ASSERT_TRUE(module64.Registered());
            EXPECT_EQ(Meter(m_host32), 0u);
            EXPECT_EQ(Meter(m_host64), 0u);
        }
        EXPECT_EQ(Meter(m_host64), 4u) << "the 64-bit registration is gone";
        EXPECT_EQ(Meter(m_host32), 0u) << "the 32-bit one stays";
    }
    CRegistration module64(m_module64, CRegistration::SystemRegsvr32());
    ASSERT_TRUE(module64.Registered());
    EXPECT_EQ(Meter(m_host32), 4u) << "a 32-bit host sees no 64-bit registration";
    EXPECT_EQ(Meter(m_host64), 0u);
}

TEST_F(MeterHostWow64, ModuleOfTheOtherArchitectureCannotBeLoaded)
{
    // The system's words for it ("Bad EXE format for %1") name no file and
    // no remedy; meterhost says which module it is and which host takes it.
    const struct
    {
        const std::wstring &host, &module;
        DWORD exitCode;
        const char *message;
    } cases[] = {
        {m_host32, m_module32, 0, ""},
        {m_host64, m_module64, 0, ""},
        {m_host32, m_module64, 4, ": it is a 64-bit module and this meterhost is 32-bit: give it to the 64-bit meterhost"},
        {m_host64, m_module32, 4, ": it is a 32-bit module and this meterhost is 64-bit: give it to the 32-bit meterhost"},
    };
    for (const auto &c : cases) {
        const auto run =
            CProcessRunner::Run(L"\"" + c.host + L"\" wow64.wav --fast --module \"" + c.module + L"\"");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("cannot load"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("%1"), std::string::npos) << run.err;
        }
    }
}

} // namespace
