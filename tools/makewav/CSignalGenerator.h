#pragma once

#include "makewav/CWavEncoder.h"

#include <cstdint>
#include <vector>

// Sample values of the test signals, on the format's own scale.
class CSignalGenerator
{
public:
    // A rising tone whose per-channel loudness swings, each channel a quarter
    // turn after the one before, so a meter's bars move.
    static CSignalGenerator Sweep(WavFormat format, double seconds);
    // A square wave of +A/-A per channel: its mean absolute value is exactly A.
    static CSignalGenerator Square(WavFormat format, std::vector<int64_t> amplitudes, double hertz);

    int64_t Sample(uint64_t frame, uint16_t channel) const;

private:
    CSignalGenerator(WavFormat format, double seconds, std::vector<int64_t> amplitudes, double hertz);

    int64_t SweepSample(uint64_t frame, uint16_t channel) const;
    int64_t SquareSample(uint64_t frame, uint16_t channel) const;

    WavFormat m_format;
    double m_seconds;
    std::vector<int64_t> m_amplitudes; // empty for the sweep
    double m_hertz;
};
