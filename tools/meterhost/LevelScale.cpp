#include "meterhost/LevelScale.h"

#include <cmath>
#include <cwchar>
#include <limits>

double FullScale(uint16_t channels, uint16_t blockAlign, uint16_t bitsPerSample)
{
    const unsigned container = channels > 0 && blockAlign > 0 ? blockAlign / channels
                                                              : (bitsPerSample + 7u) / 8u;
    if (container <= 2)
        return 32768.0;
    if (container == 3)
        return 8388608.0;
    return 2147483648.0;
}

double ToDbfs(double level, double fullScale)
{
    if (!(level > 0) || !(fullScale > 0))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(level / fullScale);
}

std::wstring FormatDbfs(double dbfs)
{
    if (std::isinf(dbfs) && dbfs < 0)
        return L"-inf";
    wchar_t text[32];
    std::swprintf(text, 32, L"%.2f", dbfs);
    return text;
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
