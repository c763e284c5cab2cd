// Processor identification, reduced to the CPU-type codes of the about
// information and to the figures it reports: who the processor is (vendor,
// family, model, caches, cores) from the CPUID instruction, which nothing
// else executes; what it offers from ProcessorFeatures() (CpuFeatures.h).
#pragma once

#include <cstdint>

namespace trv7ipp {

enum CpuType : int {
    kCpuUnknown = 0x00,
    kCpuPentium = 0x01,
    kCpuPentiumMmx = 0x02,
    kCpuPentiumPro = 0x03,
    kCpuPentiumII = 0x04,
    kCpuPentiumIII = 0x05,
    kCpuPentium4 = 0x06,
    kCpuPentium4Ht = 0x07,
    kCpuPentium4Sse3 = 0x08,
    kCpuCentrino = 0x09,
    kCpuCoreSolo = 0x0A,
    kCpuCoreDuo = 0x0B,
    kCpuItanium = 0x10,
    kCpuItanium2 = 0x11,
    kCpuIntel64 = 0x20,
    kCpuCore2Duo = 0x21,
    kCpuCore2Quad = 0x22,
    kCpuNext = 0x26,
    kCpuIsaSse = 0x40,
    kCpuIsaSse2 = 0x41,
    kCpuIsaSse3 = 0x42,
    kCpuIsaSsse3 = 0x43,
    kCpuIsa64Bit = 0x60,
};

// What the type decision needs from CPUID, already decoded.
struct CpuSignature
{
    bool intel = false;
    unsigned family = 0; // display family (base plus extended)
    unsigned model = 0;  // display model (extended model in the high nibble)
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool hyperThreading = false;
    bool longMode = false;
    int coresOnDie = 1;
};

// Intel processors by family and model; every other vendor by the highest
// instruction-set level it offers.
CpuType CpuTypeFromSignature(const CpuSignature &signature) noexcept;

// The running processor. Each call executes CPUID afresh for its identity.
CpuSignature ReadCpuSignature() noexcept;
// Size in bytes of the largest cache the processor describes, 0 if none.
int32_t ReadLargestCacheSize() noexcept;
// Cores per die, 1 when the processor cannot tell.
int ReadCoresOnDie() noexcept;

} // namespace trv7ipp
