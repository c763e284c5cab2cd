// What the running processor offers of the instruction sets that the
// processor-specific variants are built for: the one place that asks. The
// byte primitives, the statistics kernel and the CPU information all take
// their answer from here; which processor it is (vendor, family, model,
// caches) is the CPU-type module's, from CPUID.
#pragma once

namespace trv7ipp {

struct CpuFeatures
{
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool avx = false;   // with the operating system saving its registers
    bool avx2 = false;
};

// The same answer for the whole process: the processor does not change.
const CpuFeatures &ProcessorFeatures() noexcept;

} // namespace trv7ipp
