// Complete PCM media types for the test filters, built one way so that two
// built for one layout compare equal.
#pragma once

#include "platform/baseclasses/CMediaType.h"

CMediaType PcmMediaType(DWORD samplesPerSec, WORD channels = 2, WORD bitsPerSample = 16);
// The sample rate of a wave-format type; 0 for any other type.
DWORD SampleRateOf(const AM_MEDIA_TYPE &type) noexcept;
