// What the IPP core tells about the processor: its CPU-type code with a
// readable description, the largest cache and the cores per die. The first
// object of the process also runs the core's one-time initialisation.
#pragma once

#include <windows.h>

#include <atomic>

class CTRV7IPPCpuInfo
{
public:
    CTRV7IPPCpuInfo() noexcept;
    virtual ~CTRV7IPPCpuInfo() = default;

    int GetCpuType() const noexcept { return m_cpuType; }
    const char *GetDescription() const noexcept { return m_description; }
    LONG GetCacheSize() const noexcept { return m_cacheSize; }
    LONG GetCoreCount() const noexcept { return m_coreCount; }
    // Nothing sets the further count; it reads as 1 while it is 0.
    DWORD GetFurtherCount() const noexcept { return m_furtherCount != 0 ? m_furtherCount : 1; }

    // Measures again while the last figure is below 33 MHz, or when asked.
    static LONG GetCpuFrequencyMhz(bool refresh) noexcept;
    // The rule above over any measurement and store; GetCpuFrequencyMhz
    // runs it with the IPP core's measurement and the class-wide figure.
    template <class Measure>
    static LONG UpdateFrequency(std::atomic<LONG> &stored, bool refresh, Measure &&measure) noexcept
    {
        if (refresh || stored.load() < kMinPlausibleMhz)
            stored.store(measure());
        return stored.load();
    }
    static void EnsureIppInitialized() noexcept;

    // The text of the CPU-type table for a code; "Unknown" without a row.
    static const char *DescriptionOf(int code) noexcept;

    static constexpr size_t kDescriptionChars = 80;
    static constexpr LONG kMinPlausibleMhz = 33;

private:
    char m_description[kDescriptionChars];
    int m_cpuType = 0;
    LONG m_cacheSize = 0;
    LONG m_coreCount = 0;
    DWORD m_furtherCount = 0;
};
