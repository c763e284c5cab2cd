#include "meter/core/TRV7CaptureLayout.h"

#include "meter/core/CMeterHistory.h"

TRV7CaptureLayout TRV7CaptureLayout::Of(const TRV7WaveFormat &format) noexcept
{
    TRV7CaptureLayout layout;
    layout.wFormatTag = format.wFormatTag;
    layout.nChannels = format.nChannels;
    layout.wBitsPerSample = format.wBitsPerSample;
    layout.nBlockAlign = format.nBlockAlign;
    return layout;
}

TRV7CaptureLayout TRV7CaptureLayout::Of(const TRV7WaveFormat &format, const CSampleLayout &samples) noexcept
{
    TRV7CaptureLayout layout = Of(format);
    layout.eEncoding = samples.Encoding();
    layout.wValidBitsPerSample = samples.ValidBits();
    return layout;
}

bool TRV7CaptureLayout::ReadsLike(const TRV7CaptureLayout &other) const noexcept
{
    return wFormatTag == other.wFormatTag && nChannels == other.nChannels &&
           wBitsPerSample == other.wBitsPerSample && nBlockAlign == other.nBlockAlign &&
           eEncoding == other.eEncoding && wValidBitsPerSample == other.wValidBitsPerSample;
}

uint8_t TRV7CaptureLayout::Silence() const noexcept
{
    return CMeterHistory::SilenceFor(wBitsPerSample);
}
