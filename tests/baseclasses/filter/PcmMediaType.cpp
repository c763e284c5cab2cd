/*
 * Builds a PCM media type from rate, channels and sample width, and reads the rate back from a
 * wave format block.
 */
#include "PcmMediaType.h"

#include <mmreg.h>
#include <uuids.h>

CMediaType PcmMediaType(DWORD samplesPerSec, WORD channels, WORD bitsPerSample)
{
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = samplesPerSec;
    wave.wBitsPerSample = bitsPerSample;
    // The byte rate below depends on this: 2 channels of 16 bits give 4, and at 44100 Hz 176400.
    wave.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    wave.nAvgBytesPerSec = samplesPerSec * wave.nBlockAlign;
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetSampleSize(wave.nBlockAlign);
    type.SetFormat(reinterpret_cast<const BYTE *>(&wave), sizeof wave);
    return type;
}

DWORD SampleRateOf(const AM_MEDIA_TYPE &type) noexcept
{
    // WAVEFORMAT is the shorter leading part of WAVEFORMATEX and already holds the rate.
    if (!IsEqualGUID(type.formattype, FORMAT_WaveFormatEx) || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMAT))
        return 0;
    return reinterpret_cast<const WAVEFORMAT *>(type.pbFormat)->nSamplesPerSec;
}
