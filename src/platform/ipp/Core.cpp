/*
 * Offers the processor services as plain calls: StaticInit switches the byte primitives, the type,
 * cache and core figures come from the CPUID functions, and the frequency is measured here by
 * counting time-stamp cycles over about 20 ms.
 */
#include "platform/ipp/Core.h"

#include <windows.h>
#include <x86intrin.h>

#include "platform/ipp/ByteOps.h"

namespace trv7ipp {
namespace {

constexpr LONGLONG kMeasureMilliseconds = 20;

int32_t MeasureFrequencyMhz() noexcept
{
    LARGE_INTEGER ticksPerSecond, start, now;
    if (!QueryPerformanceFrequency(&ticksPerSecond) || ticksPerSecond.QuadPart <= 0 ||
        !QueryPerformanceCounter(&start))
        return 0;
    const unsigned long long cyclesStart = __rdtsc();
    // With 10,000,000 ticks per second this is 200,000 ticks.
    const LONGLONG span = ticksPerSecond.QuadPart * kMeasureMilliseconds / 1000;
    do {
        Sleep(1);
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < span);
    const unsigned long long cycles = __rdtsc() - cyclesStart;
    // Sleep can overshoot, so the division uses the time that really passed, not 20 ms.
    const double seconds = double(now.QuadPart - start.QuadPart) / double(ticksPerSecond.QuadPart);
    // Adding 0.5 rounds to the nearest: 60,000,000 cycles in 0.02 s give 3000.5, cut to 3000.
    const double mhz = double(cycles) / seconds / 1e6 + 0.5;
    return mhz > 0 && mhz < 2147483647.0 ? static_cast<int32_t>(mhz) : 0;
}

} // namespace

int StaticInit() noexcept
{
    SelectBestVariant();
    return 0;
}

CpuType GetCpuType() noexcept
{
    return CpuTypeFromSignature(ReadCpuSignature());
}

int GetMaxCacheSizeB(int32_t *size) noexcept
{
    if (size != nullptr)
        *size = ReadLargestCacheSize();
    return 0;
}

int GetNumCoresOnDie() noexcept
{
    return ReadCoresOnDie();
}

int GetCpuFreqMhz(int32_t *mhz) noexcept
{
    if (mhz != nullptr)
        *mhz = MeasureFrequencyMhz();
    return 0;
}

} // namespace trv7ipp
