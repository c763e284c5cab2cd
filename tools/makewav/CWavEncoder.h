#pragma once

#include <cstdint>
#include <vector>

struct WavFormat
{
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t channels = 2;
};

// The bytes of a canonical PCM WAV file: its 44-byte header and its samples,
// little-endian, 8-bit unsigned around 128, wider ones signed.
class CWavEncoder
{
public:
    static constexpr uint32_t kHeaderBytes = 44;

    explicit CWavEncoder(WavFormat format);

    uint16_t BlockAlign() const;
    uint32_t BytesPerSecond() const;
    std::vector<uint8_t> Header(uint32_t dataBytes) const;
    // Values beyond the format's range are clamped to it.
    void AppendSample(std::vector<uint8_t> &out, int64_t value) const;

    static int64_t MaxPositive(uint16_t bits);

private:
    WavFormat m_format;
};
