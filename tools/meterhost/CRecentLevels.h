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
    std::vector<ChannelView> Views() const;
    bool Empty() const { return m_readings.empty(); }

private:
    CLevelTotals Over(uint64_t frames) const;

    uint32_t m_rate;
    std::deque<LevelReading> m_readings;
};
