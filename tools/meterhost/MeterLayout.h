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

// The loudness beside the bars, with --loudness: M, S and I in LUFS, the
// true peak in dBTP (NaN: no figure yet) and the target in LUFS.
struct LoudnessView
{
    double momentary, shortTerm, integrated, truePeak;
    double target;
};

// "M -23.0 S -23.1 I -23.0 LUFS TP -1.0 dBTP": the figures of the view.
std::wstring LoudnessFigures(const LoudnessView &view);
// The loudness line of the in-place block: a bar over kFloorDbfs .. 0 LUFS
// of `cells` cells, '#' up to the momentary loudness, 'T' at the target,
// then the figures and the integrated loudness against the target.
std::wstring LoudnessLine(const LoudnessView &view, size_t width);
