#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "about/CTRV7IPPCpuInfo.h"
#include "platform/ipp/ByteOps.h"
#include "platform/ipp/Core.h"
#include "platform/win32/UniqueHmodule.h"

#include <windows.h>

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

trv7ipp::Variant BestSupportedVariant()
{
    trv7ipp::Variant best = trv7ipp::Variant::Portable;
    for (trv7ipp::Variant v : {trv7ipp::Variant::Sse2, trv7ipp::Variant::Avx}) {
        if (trv7ipp::IsVariantSupported(v))
            best = v;
    }
    return best;
}

// The probe DLL, loaded afresh: its process-wide state starts as a new
// process's does, which this program's own copy cannot once any test ran.
class CpuInfoProbe
{
public:
    CpuInfoProbe() : m_module(LoadLibraryW(L"about_cpu_probe.dll")) {}

    bool Loaded() const { return static_cast<bool>(m_module); }
    trv7ipp::Variant ActiveVariant() const { return static_cast<trv7ipp::Variant>(Call("ProbeActiveVariant")); }
    int ConstructCpuInfo() const { return Call("ProbeConstructCpuInfo"); }

private:
    int Call(const char *name) const
    {
        using Entry = int (*)();
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(m_module.get(), name)));
        return entry != nullptr ? entry() : -1;
    }

    UniqueHmodule m_module;
};

TEST(CpuInfo, FirstObjectOfAProcessSelectsTheByteVariants)
{
    ASSERT_EQ(nullptr, GetModuleHandleW(L"about_cpu_probe.dll")) << "the probe must load afresh";
    const CpuInfoProbe probe;
    ASSERT_TRUE(probe.Loaded());
    EXPECT_EQ(trv7ipp::Variant::Portable, probe.ActiveVariant()) << "portable until the first object";

    const int cpuType = static_cast<int>(trv7ipp::GetCpuType());
    EXPECT_EQ(cpuType, probe.ConstructCpuInfo());
    EXPECT_NE(trv7ipp::Variant::Portable, probe.ActiveVariant()) << "every test machine has SSE2";
    EXPECT_EQ(BestSupportedVariant(), probe.ActiveVariant());

    // A later object asks the processor again and leaves the choice alone.
    EXPECT_EQ(cpuType, probe.ConstructCpuInfo());
    EXPECT_EQ(BestSupportedVariant(), probe.ActiveVariant());
}

TEST(CpuInfo, ObjectsInitialiseThisProcessToo)
{
    CTRV7IPPCpuInfo info;
    EXPECT_EQ(BestSupportedVariant(), trv7ipp::ActiveVariant());
    CTRV7IPPCpuInfo::EnsureIppInitialized();
    EXPECT_EQ(BestSupportedVariant(), trv7ipp::ActiveVariant());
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

TEST(CpuInfo, FrequencyIsMeasuredWhileImplausible)
{
    std::atomic<LONG> stored{0};
    LONG next = 0;
    int measurements = 0;
    const auto update = [&](bool refresh) {
        return CTRV7IPPCpuInfo::UpdateFrequency(stored, refresh, [&] {
            ++measurements;
            return next;
        });
    };

    next = 20;
    EXPECT_EQ(20, update(false)) << "the stored value starts at 0";
    EXPECT_EQ(1, measurements);
    next = 32;
    EXPECT_EQ(32, update(false)) << "below 33 measures again";
    EXPECT_EQ(2, measurements);
    next = 33;
    EXPECT_EQ(33, update(false));
    next = 2400;
    EXPECT_EQ(33, update(false)) << "33 is kept";
    EXPECT_EQ(3, measurements);
    EXPECT_EQ(2400, update(true));
    EXPECT_EQ(4, measurements);
}

TEST(CpuInfo, ClassWideFrequencyIsMeasuredAndKept)
{
    const LONG measured = CTRV7IPPCpuInfo::GetCpuFrequencyMhz(true);
    EXPECT_GT(measured, 0) << "the real meter works under this system";
    EXPECT_EQ(measured, CTRV7IPPCpuInfo::GetCpuFrequencyMhz(false)) << "a plausible figure is kept";
}

} // namespace
