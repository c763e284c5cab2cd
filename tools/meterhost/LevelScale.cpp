#include "meterhost/LevelScale.h"

#include <cmath>
#include <cwchar>
#include <limits>

double ToDbfs(double value)
{
    if (std::isnan(value))
        return value;
    if (!(value > 0))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(value);
}

std::wstring FormatDbfs(double dbfs)
{
    if (std::isnan(dbfs))
        return L"nan";
    if (std::isinf(dbfs))
        return dbfs < 0 ? L"-inf" : L"inf";
    wchar_t text[32];
    std::swprintf(text, 32, L"%.2f", dbfs);
    // Never "-0.00": a figure that rounds to 0 shows as 0.
    return std::wcscmp(text, L"-0.00") == 0 ? L"0.00" : text;
}

std::wstring FormatSeconds(int64_t time)
{
    const bool negative = time < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(time) : static_cast<uint64_t>(time);
    wchar_t text[40];
    std::swprintf(text, 40, L"%s%llu.%07llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000000u),
                  static_cast<unsigned long long>(magnitude % 10000000u));
    return text;
}

int64_t FrameTime(uint64_t frame, uint32_t rate)
{
    if (rate == 0)
        return 0;
    // Whole seconds first, so that no product can wrap.
    const uint64_t seconds = frame / rate, rest = frame % rate;
    return static_cast<int64_t>(seconds * 10000000u + rest * 10000000u / rate);
}
