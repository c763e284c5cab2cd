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

int32_t PatternSample(const WavLayout &layout, DWORD frame, WORD channel)
{
    // A stepped triangle per channel, each channel with its own amplitude
    // and phase, so a swapped or shifted channel changes the levels.
    const int32_t period = 64 + 8 * channel;
    const int32_t phase = static_cast<int32_t>((frame + 5u * channel) % static_cast<DWORD>(period));
    const int32_t triangle = phase < period / 2 ? phase : period - phase; // 0 .. period/2
    const int32_t centred = 2 * triangle - period / 2;                     // -period/2 .. period/2
    int32_t amplitude = 0;
    switch (layout.bits) {
    case 8: amplitude = 3 + channel; break;         // |x| <= 100
    case 16: amplitude = 200 + 40 * channel; break; // |x| <= 10,400
    default: amplitude = 300 + 50 * channel; break; // |x| <= 14,300
    }
    return centred * amplitude / 2;
}

std::vector<BYTE> MakeWavData(const WavLayout &layout)
{
    std::vector<BYTE> data;
    data.reserve(static_cast<size_t>(layout.frames) * layout.BlockAlign());
    for (DWORD frame = 0; frame < layout.frames; ++frame) {
        for (WORD channel = 0; channel < layout.channels; ++channel) {
            const int32_t value = PatternSample(layout, frame, channel);
            if (layout.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
                const float f = static_cast<float>(value) / 65536.0f;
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
