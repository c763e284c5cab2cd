#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the first bytes of a file say about it, before the graph reads it:
// whether it is a WAV file whose audio the meter can measure, and whether
// its data chunk holds what its header promises. Pure parsing, no I/O.
struct WavInspection
{
    enum class Kind
    {
        Measurable, // PCM or IEEE float WAV, or a WAV whose chunks lie beyond the bytes given
        Flac,
        Mp3,
        Ogg,
        NotWav,
        NoFormat,   // a WAV file without a format chunk
        Compressed, // a WAV file of another format tag
        NoData,     // a WAV file without a data chunk
        Empty,      // a data chunk without a single frame
    };

    Kind kind = Kind::NotWav;
    uint32_t formatTag = 0;     // for Compressed: the tag, or the extensible subformat's
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    uint64_t declaredBytes = 0; // the data chunk's size as its header states it
    uint64_t presentBytes = 0;  // the part of it that the file holds
    bool dataFound = false;

    bool Truncated() const { return dataFound && presentBytes < declaredBytes; }
};

// head: the file's first headBytes bytes; fileBytes: the whole file's size.
WavInspection InspectWav(const uint8_t *head, size_t headBytes, uint64_t fileBytes);

// "MPEG Layer 3" and the like, for a format tag; empty when not known.
std::wstring FormatTagName(uint32_t tag);
