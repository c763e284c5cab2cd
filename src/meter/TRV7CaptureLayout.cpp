#include "meter/TRV7CaptureLayout.h"

#include "meter/CMeterHistory.h"

TRV7CaptureLayout TRV7CaptureLayout::Of(const TRV7WaveFormat &format) noexcept
{
    TRV7CaptureLayout layout;
    layout.wFormatTag = format.wFormatTag;
    layout.nChannels = format.nChannels;
    layout.wBitsPerSample = format.wBitsPerSample;
    layout.nBlockAlign = format.nBlockAlign;
    return layout;
}

bool TRV7CaptureLayout::ReadsLike(const TRV7CaptureLayout &other) const noexcept
{
    return wFormatTag == other.wFormatTag && nChannels == other.nChannels &&
           wBitsPerSample == other.wBitsPerSample && nBlockAlign == other.nBlockAlign;
}

uint8_t TRV7CaptureLayout::Silence() const noexcept
{
    return CMeterHistory::SilenceFor(wBitsPerSample);
}
