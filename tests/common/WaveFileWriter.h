// RIFF/WAVE files for the tests: a format chunk for plain PCM or IEEE float,
// or the extensible form of either, around the data given.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct WaveLayout
{
    WORD formatTag; // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT
    WORD channels;
    DWORD rate;
    WORD bits;
    bool extensible; // WAVE_FORMAT_EXTENSIBLE with formatTag as the sub-format

    WORD BlockAlign() const { return static_cast<WORD>(channels * ((bits + 7) / 8)); }
    DWORD AvgBytesPerSec() const { return rate * BlockAlign(); }
};

// The whole file: header, format chunk and the data chunk holding data; an
// extensible one states validBits (0: as many as the container has).
std::vector<BYTE> WaveFileBytes(const WaveLayout &layout, const std::vector<BYTE> &data, WORD validBits = 0);

// The file up to where the audio begins, for files that say one thing and
// hold another: the data chunk's header states `declared` bytes (and the
// RIFF size counts them); without a data chunk, the format chunk ends it.
std::vector<BYTE> WaveFileHead(const WaveLayout &layout, DWORD declared, bool withDataChunk = true,
                               WORD validBits = 0);

// Writes bytes to path (replacing what is there); false when it cannot.
bool WriteFileBytes(const std::wstring &path, const std::vector<BYTE> &bytes);
