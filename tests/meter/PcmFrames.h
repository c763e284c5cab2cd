// Known-answer audio for the meter tests: wave formats and runs of identical
// PCM frames.
#pragma once

#include "meter/core/CMeterHistory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The test format builder's PCM record with the block alignment stated, as
// the history's tests give frames wider than their samples.
TRV7WaveFormat MakeFormat(uint16_t channels, uint16_t bitsPerSample, uint16_t blockAlign,
                          uint32_t samplesPerSec = 44100);

// `frames` frames in which channel c holds values[c]: its low `containerBytes`
// bytes, little-endian, at c * (blockAlign / channels). Bytes that belong to
// no sample hold 0x7F, so that reading them shows in a level.
std::vector<uint8_t> PcmFrames(size_t containerBytes, size_t blockAlign,
                               const std::vector<int32_t> &values, size_t frames);
