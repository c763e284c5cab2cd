// Wave files for the graph tests: signals whose levels are known without
// any formula of the meter's, in any PCM layout, written as a plain or an
// extensible RIFF file.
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

// The file is cut into segments of a twentieth of a second; in each, every
// channel is a square wave of its own amplitude, +A and -A on alternate
// frames. Any window of whole frames inside one segment has the mean
// absolute value A, so its level is A on the format's scale (8-bit audio
// A * 256). Neighbouring segments and channels differ, so a shifted window
// or a swapped channel shows.
DWORD SegmentFrames(const WavLayout &layout);
int32_t SquareAmplitude(const WavLayout &layout, DWORD segment, WORD channel);
// The level GetLevels reports for that amplitude.
LONG SquareLevel(const WavLayout &layout, DWORD segment, WORD channel);
int32_t SquareSample(const WavLayout &layout, DWORD frame, WORD channel);

// The data chunk's bytes: the squares packed little-endian (8-bit unsigned
// around 128, float as IEEE single on full scale).
std::vector<BYTE> MakeWavData(const WavLayout &layout);

// A whole RIFF/WAVE file around the given data; an extensible one states
// validBits (0: as many as the container has).
std::vector<BYTE> MakeWavFile(const WavLayout &layout, const std::vector<BYTE> &data, WORD validBits = 0);

// Writes bytes to a file in the working directory and returns its full path.
std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes);
