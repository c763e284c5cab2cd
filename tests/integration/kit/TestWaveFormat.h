// Wave format blocks for the tests that feed the meter: whole bytes per
// sample, the block alignment and byte rate following from the rest.
#pragma once

#include <windows.h>
#include <mmreg.h>

inline WAVEFORMATEX TestWaveFormat(WORD tag, WORD channels, WORD bits, DWORD rate, WORD cbSize = 0)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = bits;
    format.cbSize = cbSize;
    return format;
}

// An extensible block of the given sample subformat, front left and right
// unless told otherwise.
inline WAVEFORMATEXTENSIBLE TestExtensibleFormat(WORD channels, WORD bits, WORD validBits, const GUID &subFormat,
                                                 DWORD rate = 44100, DWORD channelMask = 3)
{
    WAVEFORMATEXTENSIBLE format{};
    format.Format = TestWaveFormat(WAVE_FORMAT_EXTENSIBLE, channels, bits, rate, 22);
    format.Samples.wValidBitsPerSample = validBits;
    format.dwChannelMask = channelMask;
    format.SubFormat = subFormat;
    return format;
}
