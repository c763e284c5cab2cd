#include <gtest/gtest.h>

#include <string>

#include "about/CTRV7IPPCpuInfo.h"
#include "platform/ipp/ByteOps.h"
#include "platform/ipp/Core.h"

namespace {

TEST(CpuInfo, EveryCodeWithoutARowIsUnknown)
{
    const struct
    {
        int code;
        const char *text;
    } rows[] = {
        {0, "Unknown"},
        {1, "Intel(R) Pentium(R) processor"},
        {11, "Intel(R) Core(TM) Duo processor"},
        {16, "Intel(R) Itanium(R) processor"},
        {34, "Intel(R) Core(TM) 2 Quad processor"},
        {38, "Next"},
        {64, "Processor supports Pentium(R) III processor instruction set"},
        {67, "Processor supports Supplemental Streaming SIMD Extension 3 instruction set"},
        {96, "Processor supports 64 bit extension"},
    };
    for (const auto &row : rows)
        EXPECT_STREQ(row.text, CTRV7IPPCpuInfo::DescriptionOf(row.code)) << row.code;

    for (int code : {12, 13, 14, 15, 18, 31, 35, 36, 37, 39, 63, 68, 69, 95, 97, 128, 0x7FFFFFFF, -1})
        EXPECT_STREQ("Unknown", CTRV7IPPCpuInfo::DescriptionOf(code)) << code;

    // Exactly the 23 rows of the table have their own texts.
    int known = 0;
    for (int code = 1; code < 512; ++code)
        known += std::string("Unknown") != CTRV7IPPCpuInfo::DescriptionOf(code);
    EXPECT_EQ(22, known);
}

TEST(CpuInfo, InitialisesOnceButAsksEveryTime)
{
    const trv7ipp::CallCounts before = trv7ipp::GetCallCounts();
    EXPECT_EQ(0, before.staticInit);
    EXPECT_EQ(trv7ipp::Variant::Portable, trv7ipp::ActiveVariant());

    CTRV7IPPCpuInfo first;
    const trv7ipp::CallCounts afterFirst = trv7ipp::GetCallCounts();
    EXPECT_EQ(1, afterFirst.staticInit);
    EXPECT_NE(trv7ipp::Variant::Portable, trv7ipp::ActiveVariant()) << "every test machine has SSE2";
    EXPECT_EQ(before.cpuType + 1, afterFirst.cpuType);
    EXPECT_EQ(before.cacheSize + 1, afterFirst.cacheSize);
    EXPECT_EQ(before.coresOnDie + 1, afterFirst.coresOnDie);

    CTRV7IPPCpuInfo second;
    const trv7ipp::CallCounts afterSecond = trv7ipp::GetCallCounts();
    EXPECT_EQ(1, afterSecond.staticInit);
    EXPECT_EQ(afterFirst.cpuType + 1, afterSecond.cpuType);
    EXPECT_EQ(afterFirst.cacheSize + 1, afterSecond.cacheSize);
    EXPECT_EQ(afterFirst.coresOnDie + 1, afterSecond.coresOnDie);
    EXPECT_EQ(0, afterSecond.frequency - before.frequency) << "construction does not measure";

    CTRV7IPPCpuInfo::EnsureIppInitialized();
    EXPECT_EQ(1, trv7ipp::GetCallCounts().staticInit);
}

TEST(CpuInfo, ObjectReportsTheRunningProcessor)
{
    CTRV7IPPCpuInfo info;
    EXPECT_EQ(static_cast<int>(trv7ipp::GetCpuType()), info.GetCpuType());
    EXPECT_STREQ(CTRV7IPPCpuInfo::DescriptionOf(info.GetCpuType()), info.GetDescription());
    EXPECT_GE(info.GetCacheSize(), 0);
    EXPECT_GE(info.GetCoreCount(), 1);
    EXPECT_EQ(1u, info.GetFurtherCount());

    // Deleting through the base pointer runs the whole destructor chain.
    CTRV7IPPCpuInfo *heap = new CTRV7IPPCpuInfo;
    EXPECT_EQ(1u, heap->GetFurtherCount());
    delete heap;
}

int32_t s_nextMhz = 0;
int32_t FakeMeter() { return s_nextMhz; }

long Measurements() { return trv7ipp::GetCallCounts().frequency; }

TEST(CpuInfo, FrequencyIsMeasuredWhileImplausible)
{
    const trv7ipp::FrequencyMeter real = trv7ipp::SetFrequencyMeter(FakeMeter);
    const long start = Measurements();

    s_nextMhz = 20;
    EXPECT_EQ(20, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false)) << "the stored value starts at 0";
    EXPECT_EQ(start + 1, Measurements());
    s_nextMhz = 32;
    EXPECT_EQ(32, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false)) << "below 33 measures again";
    EXPECT_EQ(start + 2, Measurements());
    s_nextMhz = 33;
    EXPECT_EQ(33, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false));
    s_nextMhz = 2400;
    EXPECT_EQ(33, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false)) << "33 is kept";
    EXPECT_EQ(start + 3, Measurements());
    EXPECT_EQ(2400, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(true));
    EXPECT_EQ(start + 4, Measurements());

    trv7ipp::SetFrequencyMeter(real);
    const LONG measured = CTRV7IPPCpuInfo::GetCpuFrequencyMhz(true);
    EXPECT_GT(measured, 0) << "the real meter works under this system";
    EXPECT_EQ(measured, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false));
}

} // namespace
