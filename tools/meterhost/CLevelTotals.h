#pragma once

#include "meterhost/LevelReading.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Per-channel statistics over any number of readings, weighted by their
// frames: the mean and the mean square add up, the peak is the largest and
// the clipped samples are counted.
class CLevelTotals
{
public:
    void Add(const LevelReading &reading);
    void Add(const CLevelTotals &other);
    void Clear();

    uint64_t Frames() const { return m_frames; }
    size_t Channels() const { return m_channels.size(); }
    // On full scale (1.0); 0 while nothing was added.
    double Mean(size_t channel) const;
    double Rms(size_t channel) const;
    double Peak(size_t channel) const;
    uint64_t Clipped(size_t channel) const;

private:
    struct Channel
    {
        double sumAbs = 0;
        double sumSquares = 0;
        double peak = 0;
        uint64_t clipped = 0;
    };
    void Widen(size_t channels);

    uint64_t m_frames = 0;
    std::vector<Channel> m_channels;
};
