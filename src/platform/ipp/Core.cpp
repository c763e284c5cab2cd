#include "platform/ipp/Core.h"

#include <atomic>
#include <windows.h>
#include <x86intrin.h>

#include "platform/ipp/ByteOps.h"

namespace trv7ipp {
namespace {

std::atomic<long> s_staticInit{0};
std::atomic<long> s_cpuType{0};
std::atomic<long> s_cacheSize{0};
std::atomic<long> s_coresOnDie{0};
std::atomic<long> s_frequency{0};
std::atomic<FrequencyMeter> s_meter{MeasureFrequencyMhz};

constexpr LONGLONG kMeasureMilliseconds = 20;

} // namespace

int32_t MeasureFrequencyMhz() noexcept
{
    LARGE_INTEGER ticksPerSecond, start, now;
    if (!QueryPerformanceFrequency(&ticksPerSecond) || ticksPerSecond.QuadPart <= 0 ||
        !QueryPerformanceCounter(&start))
        return 0;
    const unsigned long long cyclesStart = __rdtsc();
    const LONGLONG span = ticksPerSecond.QuadPart * kMeasureMilliseconds / 1000;
    do {
        Sleep(1);
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < span);
    const unsigned long long cycles = __rdtsc() - cyclesStart;
    const double seconds = double(now.QuadPart - start.QuadPart) / double(ticksPerSecond.QuadPart);
    const double mhz = double(cycles) / seconds / 1e6 + 0.5;
    return mhz > 0 && mhz < 2147483647.0 ? static_cast<int32_t>(mhz) : 0;
}

FrequencyMeter SetFrequencyMeter(FrequencyMeter meter) noexcept
{
    return s_meter.exchange(meter != nullptr ? meter : MeasureFrequencyMhz);
}

int StaticInit() noexcept
{
    ++s_staticInit;
    SelectBestVariant();
    return 0;
}

CpuType GetCpuType() noexcept
{
    ++s_cpuType;
    return CpuTypeFromSignature(ReadCpuSignature());
}

int GetMaxCacheSizeB(int32_t *size) noexcept
{
    ++s_cacheSize;
    if (size != nullptr)
        *size = ReadLargestCacheSize();
    return 0;
}

int GetNumCoresOnDie() noexcept
{
    ++s_coresOnDie;
    return ReadCoresOnDie();
}

int GetCpuFreqMhz(int32_t *mhz) noexcept
{
    ++s_frequency;
    if (mhz != nullptr)
        *mhz = s_meter.load()();
    return 0;
}

CallCounts GetCallCounts() noexcept
{
    return {s_staticInit.load(), s_cpuType.load(), s_cacheSize.load(), s_coresOnDie.load(),
            s_frequency.load()};
}

} // namespace trv7ipp
