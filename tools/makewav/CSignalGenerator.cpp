/*
 * Computes samples directly from the frame number and the channel, with no running state, so they
 * can be asked for in any order. An empty amplitude list selects the sweep, any other the square
 * wave. Values are signed and centred on zero for every bit depth; the shift for 8-bit samples is
 * left to the encoder.
 */
#include "makewav/CSignalGenerator.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSweepFrom = 110.0;
constexpr double kSweepTo = 1760.0;
constexpr double kSwingHertz = 0.5;

} // namespace

CSignalGenerator::CSignalGenerator(WavFormat format, double seconds, std::vector<int64_t> amplitudes,
                                   double hertz)
    : m_format(format), m_seconds(seconds), m_amplitudes(std::move(amplitudes)), m_hertz(hertz)
{
}

CSignalGenerator CSignalGenerator::Sweep(WavFormat format, double seconds)
{
    return CSignalGenerator(format, seconds, {}, 0.0);
}

CSignalGenerator CSignalGenerator::Square(WavFormat format, std::vector<int64_t> amplitudes,
                                          double hertz)
{
    return CSignalGenerator(format, 0.0, std::move(amplitudes), hertz);
}

int64_t CSignalGenerator::Sample(uint64_t frame, uint16_t channel) const
{
    return m_amplitudes.empty() ? SweepSample(frame, channel) : SquareSample(frame, channel);
}

int64_t CSignalGenerator::SweepSample(uint64_t frame, uint16_t channel) const
{
    const double t = double(frame) / m_format.rate;
    // Exponential sweep: the phase is the integral of f0 * k^(t/T).
    const double k = kSweepTo / kSweepFrom;
    // Keeps the divisions below from dividing by zero.
    const double span = m_seconds > 0 ? m_seconds : 1.0;
    // Here k is 16, so the tone climbs four octaves, from 110 to 1760 Hz, over the span. The phase
    // starts at 0.
    const double phase = 2 * kPi * kSweepFrom * span / std::log(k) * (std::pow(k, t / span) - 1);
    // The swing stays between 0.05 and 0.95, so the tone never reaches full scale, and repeats
    // every two seconds. At t = 0 channel 0 is at 0.5 and channel 1 at 0.95.
    const double swing = 0.5 + 0.45 * std::sin(2 * kPi * kSwingHertz * t + channel * kPi / 2);
    const double full = double(CWavEncoder::MaxPositive(m_format.bits));
    return std::llround(full * swing * std::sin(phase));
}

int64_t CSignalGenerator::SquareSample(uint64_t frame, uint16_t channel) const
{
    // Channels beyond the list start again at its first amplitude.
    const int64_t amplitude = m_amplitudes[channel % m_amplitudes.size()];
    // Counts the half periods passed so far; even ones are positive. At 100 Hz and a rate of
    // 44100, frames 0 to 220 give +A and frame 221 begins -A.
    const auto halfPeriod = static_cast<uint64_t>(std::floor(double(frame) * 2 * m_hertz / m_format.rate));
    return halfPeriod % 2 == 0 ? amplitude : -amplitude;
}
