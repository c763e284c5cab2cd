// The wave format record as the meter keeps it, without a Windows header.
#pragma once

#include <cstdint>

// The WAVEFORMATEX layout: packed, little-endian, 18 bytes.
#pragma pack(push, 1)
struct TRV7WaveFormat
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(TRV7WaveFormat) == 18, "the wave format record is 18 bytes");
