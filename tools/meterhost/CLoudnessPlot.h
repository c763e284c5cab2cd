#pragma once

#include "meterhost/LevelReading.h"

#include <cstdint>
#include <string>
#include <vector>

// The loudness of the stream as an SVG picture, the way loudness meters
// draw it: momentary and short-term loudness over time, the integrated
// loudness and the target as level lines, a mark at every reading whose
// true peak goes above kOverDbtp, and a time axis in minutes and seconds.
// The curves are drawn in the picture's own units: each polyline point is
// "seconds,LUFS" (the reading's end and its figure, as the CSV gives them),
// placed by the transform of the group that holds them; a figure below
// kFloorLufs is drawn at it.
class CLoudnessPlot
{
public:
    static constexpr double kFloorLufs = -70.0;
    static constexpr double kOverDbtp = -1.0;

    // rate: the stream's frames a second.
    void Add(const LevelReading &reading, uint32_t rate);
    // The whole picture; integrated: the stream's integrated loudness (NaN
    // or the meter's floor: no line), target in LUFS.
    std::string Svg(const std::wstring &title, double integrated, double target) const;

    // "1:05", "12:00": whole seconds as minutes and seconds.
    static std::wstring MinutesSeconds(int64_t seconds);

private:
    struct Point
    {
        int64_t end; // 100-ns units
        LoudnessReading loudness;
    };
    std::vector<Point> m_points;
};
