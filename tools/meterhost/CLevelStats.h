#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// Mean and highest level of every channel over all readings.
class CLevelStats
{
public:
    void Add(const std::vector<LONG> &levels);

    size_t Readings() const { return m_readings; }
    size_t Channels() const { return m_sum.size(); }
    double Mean(size_t channel) const;
    LONG Highest(size_t channel) const;

private:
    size_t m_readings = 0;
    std::vector<double> m_sum;
    std::vector<size_t> m_count;
    std::vector<LONG> m_highest;
};
