#pragma once

#include "meterhost/CLevelTotals.h"
#include "meterhost/LevelReading.h"
#include "meterhost/MeterLayout.h"

#include <cstdint>
#include <deque>
#include <vector>

// The readings of the last two seconds of the stream, for the live display:
// the bar shows the RMS of the last 300 ms, the marker the peak of the last
// second, the clip sign any clipped sample of the last two seconds.
class CRecentLevels
{
public:
    explicit CRecentLevels(uint32_t rate) : m_rate(rate) {}

    void Add(const LevelReading &reading);
    // Adds the readings at the front of pending whose end the clock (in
    // 100-ns units) has reached, and takes them out of pending; every one
    // when the clock is 0 or less (no clock, or one that cannot tell).
    void TakeHeard(std::deque<LevelReading> &pending, int64_t clock);
    std::vector<ChannelView> Views() const;
    // The stream time the window the bars show ends at: its latest
    // reading's end, in 100-ns units; 0 while there is none.
    int64_t EndTime() const;
    bool Empty() const { return m_readings.empty(); }
    // The loudness at the latest reading's end (none while there is none).
    LoudnessReading Loudness() const { return m_readings.empty() ? LoudnessReading{} : m_readings.back().loudness; }

private:
    CLevelTotals Over(uint64_t frames) const;

    uint32_t m_rate;
    std::deque<LevelReading> m_readings;
};
