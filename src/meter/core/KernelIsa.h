// The instruction sets the query kernels are built for. Each kernel family
// has one variant per entry, chosen once for a layout: the best one the
// processor offers, or, for the tests and benchmarks that run every
// variant on the same bytes, the one they name.
#pragma once

#include "platform/ipp/CpuFeatures.h"

enum class TRV7KernelIsa
{
    Sse2,  // the floor: the 64-bit baseline, and what the 32-bit build is compiled for
    Avx2
};

inline constexpr TRV7KernelIsa kKernelIsas[] = {TRV7KernelIsa::Sse2, TRV7KernelIsa::Avx2};

inline const char *KernelIsaName(TRV7KernelIsa isa) noexcept
{
    return isa == TRV7KernelIsa::Avx2 ? "avx2" : "sse2";
}

inline bool KernelIsaAvailable(TRV7KernelIsa isa) noexcept
{
    return isa == TRV7KernelIsa::Sse2 || trv7ipp::ProcessorFeatures().avx2;
}

inline TRV7KernelIsa BestKernelIsa() noexcept
{
    return KernelIsaAvailable(TRV7KernelIsa::Avx2) ? TRV7KernelIsa::Avx2 : TRV7KernelIsa::Sse2;
}
