#include "PcmFrames.h"

#include "TestFormat.h"

TRV7WaveFormat MakeFormat(uint16_t channels, uint16_t bitsPerSample, uint16_t blockAlign,
                          uint32_t samplesPerSec)
{
    return TestFormat::Pcm(channels, bitsPerSample, samplesPerSec).BlockAlign(blockAlign).Core();
}

std::vector<uint8_t> PcmFrames(size_t containerBytes, size_t blockAlign,
                               const std::vector<int32_t> &values, size_t frames)
{
    std::vector<uint8_t> bytes(blockAlign * frames, 0x7F);
    const size_t stride = blockAlign / values.size();
    for (size_t f = 0; f < frames; ++f) {
        for (size_t ch = 0; ch < values.size(); ++ch) {
            const auto value = static_cast<uint32_t>(values[ch]);
            for (size_t b = 0; b < containerBytes; ++b)
                bytes[f * blockAlign + ch * stride + b] = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    return bytes;
}
