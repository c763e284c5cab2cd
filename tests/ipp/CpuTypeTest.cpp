#include <gtest/gtest.h>

#include "platform/ipp/Core.h"
#include "platform/ipp/CpuType.h"

namespace {

using namespace trv7ipp;

CpuSignature Intel(unsigned family, unsigned model)
{
    CpuSignature s;
    s.intel = true;
    s.family = family;
    s.model = model;
    s.mmx = s.sse = s.sse2 = true;
    return s;
}

struct Case
{
    const char *what;
    CpuSignature signature;
    CpuType expected;
};

CpuSignature With(CpuSignature s, void (*change)(CpuSignature &))
{
    change(s);
    return s;
}

TEST(CpuType, SignaturesMapOntoTheTableCodes)
{
    CpuSignature none;
    const Case cases[] = {
        {"unidentified", none, kCpuUnknown},
        {"486", Intel(4, 8), kCpuUnknown},
        {"Pentium", With(Intel(5, 2), [](CpuSignature &s) { s.mmx = false; }), kCpuPentium},
        {"Pentium MMX", Intel(5, 4), kCpuPentiumMmx},
        {"Pentium Pro", Intel(6, 1), kCpuPentiumPro},
        {"Pentium II", Intel(6, 5), kCpuPentiumII},
        {"Pentium III", Intel(6, 8), kCpuPentiumIII},
        {"Pentium M", Intel(6, 0x0D), kCpuCentrino},
        {"Core Solo", Intel(6, 0x0E), kCpuCoreSolo},
        {"Core Duo", With(Intel(6, 0x0E), [](CpuSignature &s) { s.coresOnDie = 2; }), kCpuCoreDuo},
        {"Core 2 Duo", With(Intel(6, 0x0F), [](CpuSignature &s) { s.coresOnDie = 2; }), kCpuCore2Duo},
        {"Core 2 Quad", With(Intel(6, 0x17), [](CpuSignature &s) { s.coresOnDie = 4; }), kCpuCore2Quad},
        {"later family 6", Intel(6, 0x9E), kCpuNext},
        {"later family", Intel(0x13, 1), kCpuNext},
        {"Pentium 4", Intel(0x0F, 2), kCpuPentium4},
        {"Pentium 4 HT", With(Intel(0x0F, 2), [](CpuSignature &s) { s.hyperThreading = true; }), kCpuPentium4Ht},
        {"Pentium 4 SSE3", With(Intel(0x0F, 3), [](CpuSignature &s) { s.sse3 = s.hyperThreading = true; }), kCpuPentium4Sse3},
        {"Xeon with 64-bit", With(Intel(0x0F, 4), [](CpuSignature &s) { s.sse3 = s.longMode = true; }), kCpuIntel64},
        {"other vendor, no SSE", With(none, [](CpuSignature &s) { s.mmx = true; }), kCpuUnknown},
        {"other vendor, SSE", With(none, [](CpuSignature &s) { s.sse = true; }), kCpuIsaSse},
        {"other vendor, SSE2", With(none, [](CpuSignature &s) { s.sse = s.sse2 = true; }), kCpuIsaSse2},
        {"other vendor, SSE3", With(none, [](CpuSignature &s) { s.sse2 = s.sse3 = true; }), kCpuIsaSse3},
        {"other vendor, SSSE3", With(none, [](CpuSignature &s) { s.sse3 = s.ssse3 = true; }), kCpuIsaSsse3},
        {"other vendor, 64-bit", With(none, [](CpuSignature &s) { s.ssse3 = s.longMode = true; }), kCpuIsa64Bit},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, CpuTypeFromSignature(c.signature)) << c.what;
}

TEST(CpuType, RunningProcessorGivesConsistentFigures)
{
    const CpuSignature s = ReadCpuSignature();
    EXPECT_TRUE(s.sse2) << "every processor that runs this build has SSE2";
    EXPECT_GE(GetNumCoresOnDie(), 1);

    int32_t cache = -1;
    EXPECT_EQ(0, GetMaxCacheSizeB(&cache));
    EXPECT_GE(cache, 0);
    EXPECT_EQ(0, GetMaxCacheSizeB(nullptr));
}

TEST(CpuType, FrequencyIsMeasured)
{
    int32_t mhz = -1;
    EXPECT_EQ(0, GetCpuFreqMhz(&mhz));
    EXPECT_GT(mhz, 0);
    EXPECT_LT(mhz, 100000);
}

} // namespace
