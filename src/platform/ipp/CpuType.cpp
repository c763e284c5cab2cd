/*
 * Decodes CPUID into vendor, family, model, cache and core figures and reduces them to one CpuType
 * code. The reads go through Cpuid, which refuses leaves the processor does not have, so callers
 * fall back to a default. ReadCpuSignature collects the facts, and CpuTypeFromSignature decides
 * from them without touching the processor. Cache and core figures take one path for Intel and
 * another for other vendors.
 */
#include "platform/ipp/CpuType.h"

#include "platform/ipp/CpuFeatures.h"

#include <algorithm>
#include <cpuid.h>
#include <iterator>

namespace trv7ipp {
namespace {

struct Regs
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The top bit of the leaf selects the basic or the extended range, each with its own highest leaf:
// 0x80000006 is checked against what 0x80000000 reports. Past the highest leaf the registers would
// hold unrelated data.
bool Cpuid(unsigned leaf, unsigned subleaf, Regs &r)
{
    // GCC's cpuid.h answers unsigned, clang's int: either way the bits of EAX.
    const auto highest = static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr));
    if (highest < leaf)
        return false;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return true;
}

bool IsIntel()
{
    Regs r;
    if (!Cpuid(0, 0, r))
        return false;
    // "GenuineIntel" in EBX, EDX, ECX.
    return r.ebx == 0x756e6547u && r.edx == 0x49656e69u && r.ecx == 0x6c65746eu;
}

bool Bit(unsigned value, int bit) { return ((value >> bit) & 1u) != 0; }

struct ModelRow
{
    unsigned model;
    CpuType type;
};

// Family 6 models up to the Core 2 generation; a Core or Core 2 row is
// refined by the core count. Later family 6 models are "next" processors.
const ModelRow kFamily6Models[] = {
    {0x01, kCpuPentiumPro},  {0x03, kCpuPentiumII},  {0x05, kCpuPentiumII},
    {0x06, kCpuPentiumII},   {0x07, kCpuPentiumIII}, {0x08, kCpuPentiumIII},
    {0x0A, kCpuPentiumIII},  {0x0B, kCpuPentiumIII}, {0x09, kCpuCentrino},
    {0x0D, kCpuCentrino},    {0x15, kCpuCentrino},   {0x0E, kCpuCoreSolo},
    {0x0F, kCpuCore2Duo},    {0x16, kCpuCore2Duo},   {0x17, kCpuCore2Duo},
    {0x1D, kCpuCore2Duo},
};

CpuType Family6Type(const CpuSignature &s)
{
    const auto row = std::find_if(std::begin(kFamily6Models), std::end(kFamily6Models),
                                  [&](const ModelRow &r) { return r.model == s.model; });
    if (row == std::end(kFamily6Models))
        return kCpuNext;
    if (row->type == kCpuCoreSolo && s.coresOnDie > 1)
        return kCpuCoreDuo;
    // Model 0x17 stays kCpuCore2Duo with 2 cores and becomes kCpuCore2Quad with 4.
    if (row->type == kCpuCore2Duo && s.coresOnDie >= 4)
        return kCpuCore2Quad;
    return row->type;
}

// Tests the newest feature first, because a 64-bit processor of this family also has SSE3 and
// would otherwise stop there.
CpuType NetBurstType(const CpuSignature &s)
{
    if (s.longMode)
        return kCpuIntel64;
    if (s.sse3)
        return kCpuPentium4Sse3;
    if (s.hyperThreading)
        return kCpuPentium4Ht;
    return kCpuPentium4;
}

CpuType InstructionSetType(const CpuSignature &s)
{
    if (s.longMode)
        return kCpuIsa64Bit;
    if (s.ssse3)
        return kCpuIsaSsse3;
    if (s.sse3)
        return kCpuIsaSse3;
    if (s.sse2)
        return kCpuIsaSse2;
    if (s.sse)
        return kCpuIsaSse;
    return kCpuUnknown;
}

// Each field holds its value minus one: 7 for ways, 0 for partitions, 63 for line size and 63 for
// sets mean 8 * 1 * 64 * 64 = 32768 bytes.
int32_t DescriptorCacheSize(const Regs &r)
{
    const unsigned ways = (r.ebx >> 22) + 1;
    const unsigned partitions = ((r.ebx >> 12) & 0x3FFu) + 1;
    const unsigned lineSize = (r.ebx & 0xFFFu) + 1;
    const unsigned sets = r.ecx + 1;
    // 1ull makes the product 64 bits wide, so the clamp below sees a large size before it is
    // narrowed.
    const unsigned long long size = 1ull * ways * partitions * lineSize * sets;
    return size > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// Deterministic cache parameters: Intel leaf 4, AMD leaf 0x8000001D.
int32_t LargestDescribedCache(unsigned leaf)
{
    int32_t largest = 0;
    Regs r;
    // A cache type of 0 in the low five bits ends the list; the limit of 16 ends the walk if that
    // never comes.
    for (unsigned sub = 0; sub < 16 && Cpuid(leaf, sub, r) && (r.eax & 0x1Fu) != 0; ++sub)
        largest = std::max(largest, DescriptorCacheSize(r));
    return largest;
}

// AMD's extended leaves give L2 in KiB and L3 in 512 KiB units.
int32_t AmdLegacyCacheSize()
{
    Regs r;
    if (!Cpuid(0x80000006u, 0, r))
        return 0;
    const int32_t l2 = static_cast<int32_t>(r.ecx >> 16) * 1024;
    const int32_t l3 = static_cast<int32_t>(r.edx >> 18) * 512 * 1024;
    return std::max(l2, l3);
}

} // namespace

CpuType CpuTypeFromSignature(const CpuSignature &s) noexcept
{
    if (!s.intel)
        return InstructionSetType(s);
    if (s.family == 5)
        return s.mmx ? kCpuPentiumMmx : kCpuPentium;
    if (s.family == 6)
        return Family6Type(s);
    if (s.family == 0x0F)
        return NetBurstType(s);
    if (s.family > 0x0F)
        return kCpuNext;
    return kCpuUnknown;
}

CpuSignature ReadCpuSignature() noexcept
{
    CpuSignature s;
    Regs r;
    // Without leaf 1 the defaults remain, which CpuTypeFromSignature turns into kCpuUnknown.
    if (!Cpuid(1, 0, r))
        return s;
    s.intel = IsIntel();
    const unsigned baseFamily = (r.eax >> 8) & 0xFu;
    const unsigned baseModel = (r.eax >> 4) & 0xFu;
    // The extended family counts only when the base is 0xF: 0xF + 0x8 = 0x17.
    s.family = baseFamily == 0xF ? baseFamily + ((r.eax >> 20) & 0xFFu) : baseFamily;
    // EAX 0x000906EA has base family 6, base model 0xE and extended model 9, which gives model
    // 0x9E.
    s.model = baseFamily == 0x6 || baseFamily == 0xF ? baseModel | (((r.eax >> 16) & 0xFu) << 4)
                                                     : baseModel;
    const CpuFeatures &features = ProcessorFeatures();
    s.mmx = features.mmx;
    s.sse = features.sse;
    s.sse2 = features.sse2;
    s.sse3 = features.sse3;
    s.ssse3 = features.ssse3;
    s.hyperThreading = Bit(r.edx, 28);
    Regs ext;
    s.longMode = Cpuid(0x80000001u, 0, ext) && Bit(ext.edx, 29);
    s.coresOnDie = ReadCoresOnDie();
    return s;
}

int32_t ReadLargestCacheSize() noexcept
{
    if (IsIntel())
        return LargestDescribedCache(4);
    Regs r;
    // Bit 22 announces the topology extensions, which leaf 0x8000001D belongs to.
    const bool topology = Cpuid(0x80000001u, 0, r) && Bit(r.ecx, 22);
    const int32_t described = topology ? LargestDescribedCache(0x8000001Du) : 0;
    return std::max(described, AmdLegacyCacheSize());
}

int ReadCoresOnDie() noexcept
{
    Regs r;
    // The top six bits hold the core count minus one, so 3 means 4 cores. A cache type of 0 means
    // the leaf describes nothing, and the answer is 1.
    if (IsIntel())
        return Cpuid(4, 0, r) && (r.eax & 0x1Fu) != 0 ? static_cast<int>(r.eax >> 26) + 1 : 1;
    return Cpuid(0x80000008u, 0, r) ? static_cast<int>(r.ecx & 0xFFu) + 1 : 1;
}

} // namespace trv7ipp
