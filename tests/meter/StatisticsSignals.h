// Known-answer signals for the statistics kernel: frames of any measurable
// layout built from values on full scale. Platform-neutral.
#pragma once

#include "meter/core/CSampleLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct StatsFormat
{
    const char *name;
    SampleEncoding encoding;
    uint16_t containerBytes;
    uint16_t validBits;

    CSampleLayout Layout(uint16_t channels) const
    {
        return CSampleLayout::Make(encoding, channels, containerBytes, validBits);
    }
    bool IsFloat() const { return encoding == SampleEncoding::Float; }
    // Integer full scale, 2^(valid bits - 1); 1 for floats.
    double FullScale() const;
};

// The integer code nearest to `value` on full scale, kept to the format's
// range; floats are not coded.
int64_t CodeFor(const StatsFormat &format, double value);

// frames x channels samples; value(frame, channel) is on full scale. Integer
// values are coded with CodeFor; the padding bits below the valid bits are
// all ones, so that reading them would show.
std::vector<uint8_t> Frames(const StatsFormat &format, uint16_t channels, size_t frames,
                            const std::function<double(size_t, uint16_t)> &value);

// Frames whose integer samples are the given codes, frame by frame.
std::vector<uint8_t> CodeFrames(const StatsFormat &format, uint16_t channels, size_t frames,
                                const std::function<int64_t(size_t, uint16_t)> &code);

// The figures as the interface defines them, sample by sample, straight from
// the bytes, for the kernels to be held against: integer sums exact, float
// sums in long double.
struct ReferenceChannel
{
    uint64_t absCodes = 0;  // integers
    long double abs = 0;    // floats
    long double squares = 0;
    double peak = 0;  // in codes for integers
    uint64_t clipped = 0;
};

std::vector<ReferenceChannel> Reference(const StatsFormat &format, uint16_t channels, const uint8_t *bytes,
                                        size_t frames);
