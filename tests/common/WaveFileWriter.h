// RIFF/WAVE files for the tests: a format chunk for plain PCM or IEEE float,
// or the extensible form of either, around the data given.
#pragma once

#include <windows.h>

#include <optional>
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

// Pieces for files laid out in any order, sizes stated as a writer left
// them. One chunk: its id, its size (the body's own unless stated), the body
// and, after a body of an odd number of bytes, the pad byte (unless pad is
// false).
std::vector<BYTE> RiffChunk(const char (&id)[5], const std::vector<BYTE> &body,
                            std::optional<DWORD> statedSize = std::nullopt, bool pad = true);
// The whole format chunk of a layout.
std::vector<BYTE> WaveFormatChunk(const WaveLayout &layout, WORD validBits = 0);
// A WAVE file of the chunks in their order, under the magic "RIFF" (or
// "RF64"), whose size counts them unless stated.
std::vector<BYTE> RiffWaveFile(const std::vector<std::vector<BYTE>> &chunks,
                               std::optional<DWORD> statedSize = std::nullopt, const char (&magic)[5] = "RIFF");

// Writes bytes to path (replacing what is there); false when it cannot.
bool WriteFileBytes(const std::wstring &path, const std::vector<BYTE> &bytes);
