// Signals for the loudness meter's tests: programmes as frames of doubles
// on full scale, turned into the bytes of any measurable format, and fed to
// a meter in chunks of chosen sizes. Platform-neutral.
#pragma once

#include "StatisticsSignals.h"
#include "meter/core/CLoudnessMeter.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Interleaved frames of doubles on full scale.
struct Programme
{
    unsigned channels = 0;
    std::vector<double> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Appends `seconds` of a sine of `frequency` Hz whose peak is `peakDb` dBFS
// on every channel, or channelPeaksDb[c] on channel c when that is given
// (-infinity: silent). *phase (radians) is the sine's phase at the first
// frame, and runs on across calls.
void AppendSine(Programme &programme, uint32_t rate, double seconds, double frequency, double peakDb,
                const std::vector<double> &channelPeaksDb, double *phase);

// Appends `seconds` of silence.
void AppendSilence(Programme &programme, uint32_t rate, double seconds);

// The bytes of the programme in `format`.
std::vector<uint8_t> Encode(const Programme &programme, const TestFormat &format);
// The samples the meter reads from those bytes: integers on their codes'
// scale, floats as the format stores them.
std::vector<double> Decode(const Programme &programme, const TestFormat &format);

// Feeds `bytes` to `meter` in chunks whose sizes `chunk` gives in turn (a
// size of 0 stands for the rest); the first chunk starts at stream time
// `origin`. Sizes are in bytes, so chunks may cut frames.
void Feed(CLoudnessMeter &meter, const std::vector<uint8_t> &bytes, int64_t origin,
          const std::vector<size_t> &chunk);
// Random chunk sizes from one byte to `most` bytes.
std::vector<size_t> RandomChunks(std::mt19937 &random, size_t total, size_t most);

// The loudness range (LU) of short-term values (LUFS), as EBU Tech 3342
// takes it: gated at -70 LUFS and 20 LU below the power mean of the values
// above that, the 95th less the 10th percentile, nearest rank
// (round((n - 1) p)); 0 without two values.
double RangeOfShortTerms(std::vector<double> shortTerms);

// The layout of `format` with `channels`.
inline CSampleLayout LayoutOf(const TestFormat &format, unsigned channels)
{
    return SampleLayoutOf(format, static_cast<uint16_t>(channels));
}

// Stream time of step k after `origin`.
constexpr int64_t StepTime(int64_t origin, int64_t step)
{
    return origin + step * trv7loudness::kStepTime;
}
