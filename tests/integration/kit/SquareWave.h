// Square waves for the graph tests: signals whose levels are known without
// any formula of the meter's, in any PCM format.
#pragma once

#include "TestFormat.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The file is cut into segments of a twentieth of a second; in each, every
// channel is a square wave of its own amplitude, +A and -A on alternate
// frames. Any window of whole frames inside one segment has the mean
// absolute value A, so its level is A on the format's scale (8-bit audio
// A * 256). Neighbouring segments and channels differ, so a shifted window
// or a swapped channel shows.
DWORD SegmentFrames(const TestFormat &format);
int32_t SquareAmplitude(const TestFormat &format, DWORD segment, WORD channel);
// The level GetLevels reports for that amplitude.
LONG SquareLevel(const TestFormat &format, DWORD segment, WORD channel);
int32_t SquareSample(const TestFormat &format, DWORD frame, WORD channel);

// `frames` frames of the squares, packed little-endian (8-bit unsigned
// around 128, float as IEEE single on full scale): a data chunk's bytes.
std::vector<BYTE> MakeWavData(const TestFormat &format, DWORD frames);
