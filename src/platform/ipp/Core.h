// The core services in the shape the CPU information expects: a one-time
// static initialisation, the CPU type and its figures, and a frequency
// measurement.
#pragma once

#include <cstdint>

#include "platform/ipp/CpuType.h"

namespace trv7ipp {

// Selects the processor-specific byte primitives for all later calls.
// Always returns 0 (success); callers may ignore it.
int StaticInit() noexcept;

CpuType GetCpuType() noexcept;
// Writes the size in bytes of the largest cache, or 0. Returns 0.
int GetMaxCacheSizeB(int32_t *size) noexcept;
int GetNumCoresOnDie() noexcept;
// Writes the processor frequency in MHz, measured against the performance
// counter for a few milliseconds; 0 when it cannot be measured. Returns 0.
int GetCpuFreqMhz(int32_t *mhz) noexcept;

} // namespace trv7ipp
