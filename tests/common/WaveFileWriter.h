// RIFF/WAVE files for the tests: the format chunk of a TestFormat (16 bytes
// for plain PCM, 18 for another plain tag, 40 extensible) around the data
// given, or chunks in any order with sizes as a writer left them. Tests that
// need a broken file build on these bytes and damage them.
#pragma once

#include "TestFormat.h"

#include <windows.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

// The whole file: header, format chunk and the data chunk holding data (and
// its pad byte when its size is odd).
std::vector<BYTE> WaveFileBytes(const TestFormat &format, const std::vector<BYTE> &data);

// The file up to where the audio begins, for files that say one thing and
// hold another: the data chunk's header states `declared` bytes (and the
// RIFF size counts them, with the pad byte of an odd count); without a data
// chunk, the format chunk ends it.
std::vector<BYTE> WaveFileHead(const TestFormat &format, DWORD declared, bool withDataChunk = true);

// Pieces for files laid out in any order, sizes stated as a writer left
// them. One chunk: its id, its size (the body's own unless stated), the body
// and, after a body of an odd number of bytes, the pad byte (unless pad is
// false).
std::vector<BYTE> RiffChunk(const char (&id)[5], const std::vector<BYTE> &body,
                            std::optional<DWORD> statedSize = std::nullopt, bool pad = true);
// The whole format chunk of a format.
std::vector<BYTE> WaveFormatChunk(const TestFormat &format);
// An RF64 file's ds64 chunk: its RIFF size, data size and frame count, and
// no table.
std::vector<BYTE> Ds64Chunk(uint64_t riffBytes, uint64_t dataBytes, uint64_t frames);
// A WAVE file of the chunks in their order, under the magic "RIFF" (or
// "RF64"), whose size counts them unless stated.
std::vector<BYTE> RiffWaveFile(const std::vector<std::vector<BYTE>> &chunks,
                               std::optional<DWORD> statedSize = std::nullopt, const char (&magic)[5] = "RIFF");

// Writes bytes to path (replacing what is there); false when it cannot.
bool WriteFileBytes(const std::wstring &path, const std::vector<BYTE> &bytes);
// Writes bytes to a file of that name in the working directory and returns
// its full path; throws when it cannot.
std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes);
