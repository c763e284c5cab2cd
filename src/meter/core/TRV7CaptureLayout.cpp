#include "meter/core/TRV7CaptureLayout.h"

#include "meter/core/TRV7WaveFormat.h"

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
