// How the history's bytes read as samples: the parts of a wave format that
// decide it. Bytes captured in one layout are never read in another; what
// counts as reading differently is all in ReadsLike, so that describing more
// of a format (sub-formats, valid bits) only extends this record.
#pragma once

#include "meter/core/CSampleLayout.h"

#include <cstdint>

struct TRV7WaveFormat;

struct TRV7CaptureLayout
{
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t nBlockAlign = 0;
    // What the statistics read of the whole format: integer or float (an
    // extensible format's sub-format) and the valid bits of a container.
    SampleEncoding eEncoding = SampleEncoding::None;
    uint16_t wValidBitsPerSample = 0;

    static TRV7CaptureLayout Of(const TRV7WaveFormat &format) noexcept;
    static TRV7CaptureLayout Of(const TRV7WaveFormat &format, const CSampleLayout &samples) noexcept;

    // Rate, byte rate and extra format data do not change how a frame reads.
    // Inline: every capture asks.
    bool ReadsLike(const TRV7CaptureLayout &other) const noexcept
    {
        return wFormatTag == other.wFormatTag && nChannels == other.nChannels &&
               wBitsPerSample == other.wBitsPerSample && nBlockAlign == other.nBlockAlign &&
               eEncoding == other.eEncoding && wValidBitsPerSample == other.wValidBitsPerSample;
    }

    // Eight-bit PCM is unsigned: 128 is silence; every other depth is signed.
    static constexpr uint8_t SilenceFor(uint16_t bitsPerSample) noexcept
    {
        return bitsPerSample == 8 ? 0x80 : 0x00;
    }

    // The byte that fills a history of this layout where no audio is.
    uint8_t Silence() const noexcept { return SilenceFor(wBitsPerSample); }
};
