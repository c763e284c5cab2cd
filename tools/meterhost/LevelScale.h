#pragma once

#include <cstdint>
#include <string>

// Figures on full scale (1.0) in dBFS, 20 log10(value); minus infinity for
// 0 or below; NaN stays NaN.
double ToDbfs(double value);
// "-6.02", "-inf" or "nan".
std::wstring FormatDbfs(double dbfs);
// 100-ns units as seconds with all seven decimals: "12.3456789".
std::wstring FormatSeconds(int64_t time);
// Where frame `frame` of a stream at `rate` frames a second begins, in
// 100-ns units, rounded down; 0 for a rate of 0.
int64_t FrameTime(uint64_t frame, uint32_t rate);
