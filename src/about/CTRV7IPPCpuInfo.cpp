#include "about/CTRV7IPPCpuInfo.h"

#include <atomic>
#include <cstring>

#include "platform/ipp/Core.h"

namespace {

struct CpuTypeRow
{
    int code;
    const char *text;
};

constexpr char kUnknown[] = "Unknown";

constexpr CpuTypeRow kCpuTypes[] = {
    {0x00, kUnknown},
    {0x01, "Intel(R) Pentium(R) processor"},
    {0x02, "Pentium(R) processor with MMX(TM) technology"},
    {0x03, "Pentium(R) Pro processor"},
    {0x04, "Pentium(R) II processor"},
    {0x05, "Pentium(R) III processor and Pentium(R) III Xeon(R) processor"},
    {0x06, "Pentium(R) 4 processor and Intel(R) Xeon(R) processor"},
    {0x07, "Pentium(R) 4 Processor with HT Technology"},
    {0x08, "Pentium(R) 4 processor with Streaming SIMD Extensions 3"},
    {0x09, "Intel(R) Centrino(TM) mobile technology"},
    {0x0A, "Intel(R) Core(TM) Solo processor"},
    {0x0B, "Intel(R) Core(TM) Duo processor"},
    {0x10, "Intel(R) Itanium(R) processor"},
    {0x11, "Intel(R) Itanium(R) 2 processor"},
    {0x20, "Intel(R) 64 Instruction Set Architecture (ISA)"},
    {0x21, "Intel(R) Core(TM) 2 Duo processor"},
    {0x22, "Intel(R) Core(TM) 2 Quad processor"},
    {0x26, "Next"},
    {0x40, "Processor supports Pentium(R) III processor instruction set"},
    {0x41, "Processor supports Streaming SIMD Extensions 2 instruction set"},
    {0x42, "Processor supports Streaming SIMD Extensions 3 instruction set"},
    {0x43, "Processor supports Supplemental Streaming SIMD Extension 3 instruction set"},
    {0x60, "Processor supports 64 bit extension"},
};

constexpr bool FitsDescription(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n < CTRV7IPPCpuInfo::kDescriptionChars;
}

constexpr bool AllFit()
{
    for (const auto &row : kCpuTypes) {
        if (!FitsDescription(row.text))
            return false;
    }
    return true;
}
static_assert(AllFit(), "a CPU-type text does not fit the description field");

// An atomic exchange: of two objects built at the same moment only one runs
// the initialisation; until it has, the byte primitives stay portable.
std::atomic<bool> s_bIppInitialized{false};
std::atomic<LONG> s_nFrequencyMhz{0};

} // namespace

CTRV7IPPCpuInfo::CTRV7IPPCpuInfo() noexcept
{
    m_description[0] = '\0';
    EnsureIppInitialized();
    m_cpuType = trv7ipp::GetCpuType();
    std::strcpy(m_description, DescriptionOf(m_cpuType));
    int32_t size = 0;
    trv7ipp::GetMaxCacheSizeB(&size);
    m_cacheSize = size;
    m_coreCount = trv7ipp::GetNumCoresOnDie();
}

const char *CTRV7IPPCpuInfo::DescriptionOf(int code) noexcept
{
    for (const auto &row : kCpuTypes) {
        if (row.code == code)
            return row.text;
    }
    return kUnknown;
}

LONG CTRV7IPPCpuInfo::GetCpuFrequencyMhz(bool refresh) noexcept
{
    return UpdateFrequency(s_nFrequencyMhz, refresh, [] {
        int32_t mhz = 0;
        trv7ipp::GetCpuFreqMhz(&mhz);
        return LONG(mhz);
    });
}

void CTRV7IPPCpuInfo::EnsureIppInitialized() noexcept
{
    if (!s_bIppInitialized.exchange(true))
        trv7ipp::StaticInit();
}
