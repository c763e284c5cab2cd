#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What a file's chunks say about it, before the graph reads it: whether it
// is a WAV file whose audio the meter can measure, whether its data chunk
// holds what its header promises, and what in its layout Wine's WAVE Parser
// plays nothing of. It reads the chunk headers and the format chunk wherever
// they lie, never the audio.
struct WavInspection
{
    enum class Kind
    {
        Measurable, // PCM or IEEE float WAV
        Flac,
        Mp3,
        Ogg,
        NotWav,
        NoFormat,    // a WAV file without a format chunk
        ShortFormat, // a format chunk too short for a wave format, or the file ends inside it
        Compressed,  // a WAV file of another format tag
        NoData,      // a WAV file without a data chunk
        Empty,       // a data chunk without a single frame
        Unreadable,  // reading failed (readError)
    };

    Kind kind = Kind::NotWav;
    uint32_t readError = 0;     // for Unreadable: the system's error code
    bool rf64 = false;          // an RF64 (or BW64) file, sizes in its ds64 chunk
    uint32_t formatBytes = 0;   // the format chunk's size as its header states it
    uint32_t formatHeld = 0;    // the part of its first 40 bytes that the file holds
    uint32_t formatTag = 0;     // for Compressed: the tag, or the extensible subformat's
    bool extensible = false;    // WAVE_FORMAT_EXTENSIBLE
    uint16_t channels = 0;
    uint16_t blockAlign = 0;
    bool dataFound = false;
    bool dataBeforeFormat = false;
    bool openEnded = false;     // the data chunk's size says "to the end of the file" (a stream's header)
    uint64_t declaredBytes = 0; // the data chunk's size as its header states it
    uint64_t presentBytes = 0;  // the part of it that the file holds
    // Bytes after the data chunk's last byte that end the file in the middle
    // of a chunk header (the pad byte after an odd-sized data chunk, say):
    // Wine's WAVE Parser then plays nothing.
    uint64_t brokenTailBytes = 0;

    bool Truncated() const { return dataFound && !openEnded && presentBytes < declaredBytes; }
};

// Reads up to size bytes at offset into buffer and sets read (fewer only at
// the end of the file); returns 0, or the system's error code.
using WavReader = std::function<uint32_t(uint64_t offset, uint8_t *buffer, size_t size, size_t &read)>;

WavInspection InspectWav(const WavReader &read, uint64_t fileBytes);

// "MPEG Layer 3" and the like, for a format tag; empty when not known.
std::wstring FormatTagName(uint32_t tag);
