#include "platform/win32/Trace.h"

#include <cstdarg>
#include <cwchar>

std::atomic<unsigned> g_TraceCategories{0};

namespace {

constexpr wchar_t kSection[] = L"TRV7AudioLevelMeter";
constexpr wchar_t kKey[] = L"DebugTrace";
constexpr size_t kLineChars = 512;

const wchar_t *NameOf(TraceCategory category) noexcept
{
    switch (category) {
    case TraceCategory::Format:
        return L"format";
    case TraceCategory::Connection:
        return L"connection";
    case TraceCategory::Data:
        return L"data";
    }
    return L"?";
}

} // namespace

void ReadTraceSetting() noexcept
{
    const UINT categories = GetProfileIntW(kSection, kKey, 0);
    g_TraceCategories.store(categories, std::memory_order_relaxed);
}

void WriteTrace(TraceCategory category, const wchar_t *format, ...) noexcept
{
    wchar_t line[kLineChars];
    int used = std::swprintf(line, kLineChars, L"%ls: %ls: ", kSection, NameOf(category));
    if (used < 0)
        return;
    va_list args;
    va_start(args, format);
    // Two characters stay free for the line's end.
    const int text = std::vswprintf(line + used, kLineChars - 2 - static_cast<size_t>(used), format, args);
    va_end(args);
    // A cut line comes back negative from vswprintf, with the buffer's end
    // not promised to be terminated.
    if (text < 0)
        line[kLineChars - 3] = L'\0';
    const size_t length = std::wcslen(line);
    line[length] = L'\n';
    line[length + 1] = L'\0';
    OutputDebugStringW(line);
}
