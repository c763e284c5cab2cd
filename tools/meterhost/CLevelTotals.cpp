#include "meterhost/CLevelTotals.h"

#include <cmath>

void CLevelTotals::Widen(size_t channels)
{
    if (channels > m_channels.size())
        m_channels.resize(channels);
}

void CLevelTotals::Add(const LevelReading &reading)
{
    Widen(reading.channels.size());
    const double frames = double(reading.frames);
    for (size_t ch = 0; ch < reading.channels.size(); ++ch) {
        const TRV7ChannelStatistics &in = reading.channels[ch];
        Channel &out = m_channels[ch];
        out.sumAbs += in.mean * frames;
        out.sumSquares += in.rms * in.rms * frames;
        // A NaN peak must not stick: fmax keeps the number.
        out.peak = std::fmax(out.peak, in.peak);
        out.clipped += in.clipped;
    }
    m_frames += reading.frames;
}

void CLevelTotals::Add(const CLevelTotals &other)
{
    Widen(other.m_channels.size());
    for (size_t ch = 0; ch < other.m_channels.size(); ++ch) {
        Channel &out = m_channels[ch];
        const Channel &in = other.m_channels[ch];
        out.sumAbs += in.sumAbs;
        out.sumSquares += in.sumSquares;
        out.peak = std::fmax(out.peak, in.peak);
        out.clipped += in.clipped;
    }
    m_frames += other.m_frames;
}

void CLevelTotals::Clear()
{
    m_frames = 0;
    m_channels.assign(m_channels.size(), Channel());
}

double CLevelTotals::Mean(size_t channel) const
{
    return m_frames > 0 ? m_channels[channel].sumAbs / double(m_frames) : 0.0;
}

double CLevelTotals::Rms(size_t channel) const
{
    return m_frames > 0 ? std::sqrt(m_channels[channel].sumSquares / double(m_frames)) : 0.0;
}

double CLevelTotals::Peak(size_t channel) const
{
    return m_channels[channel].peak;
}

uint64_t CLevelTotals::Clipped(size_t channel) const
{
    return m_channels[channel].clipped;
}
