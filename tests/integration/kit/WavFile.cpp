#include "WavFile.h"

#include "WaveFileWriter.h"

#include <mmreg.h>

#include <cstring>
#include <stdexcept>

namespace {

void Put32(std::vector<BYTE> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>((value >> (8 * i)) & 0xFF));
}

} // namespace

DWORD SegmentFrames(const WavLayout &layout)
{
    return layout.rate / 20;
}

int32_t SquareAmplitude(const WavLayout &layout, DWORD segment, WORD channel)
{
    // Nine steps; 3 apart from one segment to the next and 5 from one
    // channel to the next, so six channels all differ.
    const int32_t step = static_cast<int32_t>((3u * segment + 5u * channel) % 9u);
    switch (layout.bits) {
    case 8: return 10 + 13 * step;                   // up to 114
    case 16: return 1000 + 2500 * step;              // up to 21,000
    case 24: return (1000 + 2500 * step) * 256;      // up to 5,376,000
    default: return (1000 + 2500 * step) * 65536;    // up to 1,376,256,000
    }
}

LONG SquareLevel(const WavLayout &layout, DWORD segment, WORD channel)
{
    const int32_t amplitude = SquareAmplitude(layout, segment, channel);
    return layout.bits == 8 ? amplitude * 256 : amplitude;
}

int32_t SquareSample(const WavLayout &layout, DWORD frame, WORD channel)
{
    const int32_t amplitude = SquareAmplitude(layout, frame / SegmentFrames(layout), channel);
    return frame % 2 == 0 ? amplitude : -amplitude;
}

std::vector<BYTE> MakeWavData(const WavLayout &layout)
{
    std::vector<BYTE> data;
    data.reserve(static_cast<size_t>(layout.frames) * layout.BlockAlign());
    for (DWORD frame = 0; frame < layout.frames; ++frame) {
        for (WORD channel = 0; channel < layout.channels; ++channel) {
            const int32_t value = SquareSample(layout, frame, channel);
            if (layout.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
                const float f = static_cast<float>(value) / 2147483648.0f;
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                Put32(data, bits);
                continue;
            }
            const uint32_t raw = layout.bits == 8 ? static_cast<uint32_t>(value + 128)
                                                  : static_cast<uint32_t>(value);
            for (WORD b = 0; b < layout.bits / 8; ++b)
                data.push_back(static_cast<BYTE>((raw >> (8 * b)) & 0xFF));
        }
    }
    return data;
}

std::vector<BYTE> MakeWavFile(const WavLayout &layout, const std::vector<BYTE> &data, WORD validBits)
{
    return WaveFileBytes({layout.formatTag, layout.channels, layout.rate, layout.bits, layout.extensible},
                         data, validBits);
}

std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes)
{
    wchar_t full[MAX_PATH] = {};
    if (!GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr))
        throw std::runtime_error("GetFullPathNameW failed");
    if (!WriteFileBytes(full, bytes))
        throw std::runtime_error("cannot write test file");
    return full;
}
