// A trace of the decisions that leave a host without what it asked for: a
// refused format, a refused connection, a stream that gives no data. Each
// line goes to OutputDebugStringW, as "TRV7AudioLevelMeter: <category>:
// <what refused and why>". Off unless the profile key DebugTrace in the
// filter's section [TRV7AudioLevelMeter] names the categories wanted (the
// sum of their TraceCategory values, -1 for all); read again whenever a
// filter is created. Off, a trace costs one relaxed load of a cached flag.
#pragma once

#include <windows.h>

#include <atomic>

enum class TraceCategory : unsigned
{
    Format = 1,
    Connection = 2,
    Data = 4,
};

// The categories the setting asked for at its last reading.
extern std::atomic<unsigned> g_TraceCategories;

// Reads the setting; the filter's construction calls it, never the
// streaming path.
void ReadTraceSetting() noexcept;

inline bool IsTraceOn(TraceCategory category) noexcept
{
    return (g_TraceCategories.load(std::memory_order_relaxed) & static_cast<unsigned>(category)) != 0;
}

// Writes one line, formatted as by swprintf (strings as %ls); a line that
// does not fit is cut.
void WriteTrace(TraceCategory category, const wchar_t *format, ...) noexcept;

template <class... Args>
void Trace(TraceCategory category, const wchar_t *format, Args... args) noexcept
{
    if (IsTraceOn(category))
        WriteTrace(category, format, args...);
}
