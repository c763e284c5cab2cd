// Wave files for the graph tests: a known, deterministic sample pattern in
// any PCM layout, written as a plain or an extensible RIFF file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct WavLayout
{
    const char *name;
    WORD formatTag; // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT
    WORD channels;
    DWORD rate;
    WORD bits;
    bool extensible;
    DWORD frames;

    WORD BlockAlign() const { return static_cast<WORD>(channels * bits / 8); }
    DWORD AvgBytesPerSec() const { return rate * BlockAlign(); }
};

// The sample value of one channel in one frame. Amplitudes stay small enough
// that a level window of a tenth of a second cannot overflow 32-bit sums.
int32_t PatternSample(const WavLayout &layout, DWORD frame, WORD channel);

// The data chunk's bytes: the pattern packed little-endian (8-bit unsigned
// around 128, float as IEEE single).
std::vector<BYTE> MakeWavData(const WavLayout &layout);

// A whole RIFF/WAVE file around the given data; an extensible one states
// validBits (0: as many as the container has).
std::vector<BYTE> MakeWavFile(const WavLayout &layout, const std::vector<BYTE> &data, WORD validBits = 0);

// Writes bytes to a file in the working directory and returns its full path.
std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes);
