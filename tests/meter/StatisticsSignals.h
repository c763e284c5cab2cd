// Known-answer signals for the statistics kernel: frames of any measurable
// layout built from values on full scale. Platform-neutral.
#pragma once

#include "TestFormat.h"
#include "meter/core/CSampleLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A format's samples as the statistics read them, for `channels` channels
// (the format's own channel count aside): the encoding, the container's
// bytes and the valid bits.
CSampleLayout SampleLayoutOf(const TestFormat &format, uint16_t channels);
// Integer full scale, 2^(valid bits - 1); 1 for floats.
double FullScale(const TestFormat &format);
// A case's name: u8, s16, s24_in_32, f32 and so on.
std::string FormatName(const TestFormat &format);

// The integer code nearest to `value` on full scale, kept to the format's
// range; floats are not coded.
int64_t CodeFor(const TestFormat &format, double value);

// frames x channels samples; value(frame, channel) is on full scale. Integer
// values are coded with CodeFor; the padding bits below the valid bits are
// all ones, so that reading them would show.
std::vector<uint8_t> Frames(const TestFormat &format, uint16_t channels, size_t frames,
                            const std::function<double(size_t, uint16_t)> &value);

// Frames whose integer samples are the given codes, frame by frame.
std::vector<uint8_t> CodeFrames(const TestFormat &format, uint16_t channels, size_t frames,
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

std::vector<ReferenceChannel> Reference(const TestFormat &format, uint16_t channels, const uint8_t *bytes,
                                        size_t frames);
