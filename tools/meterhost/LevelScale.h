#pragma once

#include <cstdint>
#include <string>

// Levels are mean absolute sample values. Their full scale follows the
// sample container: 1 and 2 bytes on the 16-bit scale (the meter lifts
// 8-bit audio onto it), 3 bytes on the 24-bit scale, 4 on the 32-bit one.
double FullScale(uint16_t channels, uint16_t blockAlign, uint16_t bitsPerSample);
// 20 log10(level / fullScale); minus infinity for a level of 0 or below.
double ToDbfs(double level, double fullScale);
// "-6.02" or "-inf".
std::wstring FormatDbfs(double dbfs);
// 100-ns units as seconds with all seven decimals: "12.3456789".
std::wstring FormatSeconds(int64_t time);
