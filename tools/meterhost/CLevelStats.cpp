#include "meterhost/CLevelStats.h"

#include <algorithm>

void CLevelStats::Add(const std::vector<LONG> &levels)
{
    if (levels.size() > m_sum.size()) {
        m_sum.resize(levels.size(), 0.0);
        m_count.resize(levels.size(), 0);
        m_highest.resize(levels.size(), 0);
    }
    for (size_t ch = 0; ch < levels.size(); ++ch) {
        m_sum[ch] += levels[ch];
        ++m_count[ch];
        m_highest[ch] = std::max(m_highest[ch], levels[ch]);
    }
    ++m_readings;
}

double CLevelStats::Mean(size_t channel) const
{
    return m_count[channel] > 0 ? m_sum[channel] / double(m_count[channel]) : 0.0;
}

LONG CLevelStats::Highest(size_t channel) const
{
    return m_highest[channel];
}
