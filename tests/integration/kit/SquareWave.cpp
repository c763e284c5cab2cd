#include "SquareWave.h"

#include <cstring>

namespace {

void Put32(std::vector<BYTE> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>((value >> (8 * i)) & 0xFF));
}

} // namespace

DWORD SegmentFrames(const TestFormat &format)
{
    return format.Rate() / 20;
}

int32_t SquareAmplitude(const TestFormat &format, DWORD segment, WORD channel)
{
    // Nine steps; 3 apart from one segment to the next and 5 from one
    // channel to the next, so six channels all differ.
    const int32_t step = static_cast<int32_t>((3u * segment + 5u * channel) % 9u);
    switch (format.Bits()) {
    case 8: return 10 + 13 * step;                   // up to 114
    case 16: return 1000 + 2500 * step;              // up to 21,000
    case 24: return (1000 + 2500 * step) * 256;      // up to 5,376,000
    default: return (1000 + 2500 * step) * 65536;    // up to 1,376,256,000
    }
}

LONG SquareLevel(const TestFormat &format, DWORD segment, WORD channel)
{
    const int32_t amplitude = SquareAmplitude(format, segment, channel);
    return format.Bits() == 8 ? amplitude * 256 : amplitude;
}

int32_t SquareSample(const TestFormat &format, DWORD frame, WORD channel)
{
    const int32_t amplitude = SquareAmplitude(format, frame / SegmentFrames(format), channel);
    return frame % 2 == 0 ? amplitude : -amplitude;
}

std::vector<BYTE> MakeWavData(const TestFormat &format, DWORD frames)
{
    std::vector<BYTE> data;
    data.reserve(static_cast<size_t>(frames) * format.BlockAlign());
    for (DWORD frame = 0; frame < frames; ++frame) {
        for (WORD channel = 0; channel < format.Channels(); ++channel) {
            const int32_t value = SquareSample(format, frame, channel);
            if (format.IsFloat()) {
                const float f = static_cast<float>(value) / 2147483648.0f;
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                Put32(data, bits);
                continue;
            }
            const uint32_t raw = format.Bits() == 8 ? static_cast<uint32_t>(value + 128)
                                                  : static_cast<uint32_t>(value);
            for (WORD b = 0; b < format.Bits() / 8; ++b)
                data.push_back(static_cast<BYTE>((raw >> (8 * b)) & 0xFF));
        }
    }
    return data;
}
