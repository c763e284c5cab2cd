#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the live display shows of one channel, in dBFS.
struct ChannelView
{
    double rmsDbfs;
    double peakDbfs;   // the marker: the highest peak of the last moments
    bool clipping;     // clipped samples in the last moments
};

// The in-place block of the live display, as lines that each fit in `width`
// columns, and never more than `height` lines: the position line first,
// then the channels (one per line, in columns when they are many, figures
// only when the bars do not fit), then the dBFS scale under the bars.
std::vector<std::wstring> LayoutMeter(const std::wstring &position, const std::vector<ChannelView> &channels,
                                      size_t width, size_t height);

// The bar of one channel over kFloorDbfs .. 0 dBFS in `cells` cells: '#'
// up to the RMS, '|' at the peak, '.' for the rest.
std::wstring MeterBar(double rmsDbfs, double peakDbfs, size_t cells);
// The scale under a bar of `cells` cells: the floor at the left, 0 at the right.
std::wstring MeterScale(size_t cells);

constexpr double kFloorDbfs = -60.0;
