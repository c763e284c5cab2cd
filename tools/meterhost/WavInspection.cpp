#include "meterhost/WavInspection.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTagPcm = 0x0001;
constexpr uint32_t kTagFloat = 0x0003;
constexpr uint32_t kTagExtensible = 0xFFFE;
// The part that every wave subformat identifier shares after its tag:
// {xxxxxxxx-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kSubformatBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t Le64(const uint8_t *p)
{
    return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32;
}

uint16_t Le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool Is(const uint8_t *p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

WavInspection::Kind ByMagic(const uint8_t *head, size_t headBytes)
{
    if (headBytes >= 4 && Is(head, "fLaC"))
        return WavInspection::Kind::Flac;
    if (headBytes >= 4 && Is(head, "OggS"))
        return WavInspection::Kind::Ogg;
    if ((headBytes >= 3 && std::memcmp(head, "ID3", 3) == 0) ||
        (headBytes >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return WavInspection::Kind::Mp3;
    return WavInspection::Kind::NotWav;
}

// The tag a format chunk stands for; an extensible one's subformat.
uint32_t EffectiveTag(const uint8_t *fmt, size_t size)
{
    const uint32_t tag = Le16(fmt);
    if (tag != kTagExtensible || size < 40)
        return tag;
    const uint8_t *subformat = fmt + 24;
    if (std::memcmp(subformat + 4, kSubformatBase, sizeof kSubformatBase) != 0)
        return kTagExtensible;
    return Le32(subformat);
}

// A data chunk size that stands for "up to the end of the file": what a
// writer that cannot seek back leaves in the header. sox's placeholder
// counts only when the file is shorter than it.
bool MeansToTheEnd(uint32_t size, uint64_t held)
{
    constexpr uint32_t kSoxUnknownLength = 0x7FFFF000;
    return size == 0xFFFFFFFF || size == 0 || (size == kSoxUnknownLength && size > held);
}

// The bytes after the data chunk, walked as Wine's WAVE Parser walks them:
// from the data's last byte (its pad byte is not skipped), chunk by chunk.
// The file ending inside a chunk header there makes the parser play
// nothing; then broken is the number of bytes after the data.
uint32_t FindBrokenTail(const WavReader &read, uint64_t dataEnd, uint64_t fileBytes, uint64_t &broken)
{
    uint64_t at = dataEnd;
    while (at + 8 <= fileBytes) {
        uint8_t header[8];
        size_t got = 0;
        if (const uint32_t error = read(at, header, sizeof header, got))
            return error;
        if (got < sizeof header)
            break;
        const uint32_t size = Le32(header + 4);
        at += 8 + uint64_t{size} + (size & 1u);
    }
    broken = at < fileBytes ? fileBytes - dataEnd : 0;
    return 0;
}

WavInspection Unreadable(uint32_t error)
{
    WavInspection result;
    result.kind = WavInspection::Kind::Unreadable;
    result.readError = error;
    return result;
}

} // namespace

WavInspection InspectWav(const WavReader &read, uint64_t fileBytes)
{
    WavInspection result;
    uint8_t head[12] = {};
    size_t got = 0;
    if (const uint32_t error = read(0, head, sizeof head, got))
        return Unreadable(error);
    const bool riff = got == sizeof head && (Is(head, "RIFF") || Is(head, "RF64") || Is(head, "BW64"));
    if (!riff || !Is(head + 8, "WAVE")) {
        result.kind = ByMagic(head, got);
        return result;
    }
    result.rf64 = !Is(head, "RIFF");

    bool formatFound = false;
    uint32_t tag = 0;
    bool ds64Found = false;
    uint64_t ds64DataBytes = 0;
    // Every chunk header, wherever it lies, until both chunks are found.
    uint64_t at = 12;
    while (at + 8 <= fileBytes && !(formatFound && result.dataFound)) {
        uint8_t header[8];
        if (const uint32_t error = read(at, header, sizeof header, got))
            return Unreadable(error);
        if (got < sizeof header)
            break;
        const uint32_t size = Le32(header + 4);
        const uint64_t body = at + 8;
        uint64_t next = body + size + (size & 1u);
        if (result.rf64 && at == 12 && Is(header, "ds64")) {
            // RIFF size, data size, sample count: 64 bits each.
            uint8_t sizes[16];
            if (const uint32_t error = read(body, sizes, sizeof sizes, got))
                return Unreadable(error);
            ds64Found = size >= sizeof sizes && got == sizeof sizes;
            ds64DataBytes = ds64Found ? Le64(sizes + 8) : 0;
        } else if (Is(header, "fmt ") && !formatFound) {
            formatFound = true;
            uint8_t format[40] = {};
            if (const uint32_t error = read(body, format, std::min<size_t>(size, sizeof format), got))
                return Unreadable(error);
            result.formatBytes = size;
            result.formatHeld = static_cast<uint32_t>(got);
            if (got < 16) {
                result.kind = WavInspection::Kind::ShortFormat;
                return result;
            }
            tag = EffectiveTag(format, got);
            result.extensible = Le16(format) == kTagExtensible;
            result.channels = Le16(format + 2);
            result.blockAlign = Le16(format + 12);
        } else if (Is(header, "data") && !result.dataFound) {
            result.dataFound = true;
            result.dataBeforeFormat = !formatFound;
            const uint64_t held = fileBytes - body;
            uint64_t declared = size;
            if (result.rf64 && size == 0xFFFFFFFF && ds64Found)
                declared = ds64DataBytes;
            else if (MeansToTheEnd(size, held))
                result.openEnded = true;
            if (result.openEnded)
                declared = held;
            result.declaredBytes = declared;
            result.presentBytes = std::min(declared, held);
            if (declared >= held)
                break; // nothing follows the audio
            if (const uint32_t error = FindBrokenTail(read, body + declared, fileBytes, result.brokenTailBytes))
                return Unreadable(error);
            next = body + declared + (declared & 1u);
        }
        at = next;
    }

    if (!formatFound) {
        result.kind = WavInspection::Kind::NoFormat;
        return result;
    }
    if (tag != kTagPcm && tag != kTagFloat) {
        result.kind = WavInspection::Kind::Compressed;
        result.formatTag = tag;
        return result;
    }
    if (!result.dataFound) {
        result.kind = WavInspection::Kind::NoData;
        return result;
    }
    const uint64_t frameBytes = std::max<uint16_t>(result.blockAlign, 1);
    result.kind = result.presentBytes < frameBytes ? WavInspection::Kind::Empty : WavInspection::Kind::Measurable;
    return result;
}

std::wstring FormatTagName(uint32_t tag)
{
    switch (tag) {
    case 0x0002: return L"Microsoft ADPCM";
    case 0x0006: return L"A-law";
    case 0x0007: return L"mu-law";
    case 0x0011: return L"IMA ADPCM";
    case 0x0031: return L"GSM 6.10";
    case 0x0050: return L"MPEG";
    case 0x0055: return L"MPEG Layer 3";
    case 0x00FF: return L"AAC";
    case 0x0160:
    case 0x0161:
    case 0x0162: return L"Windows Media Audio";
    case 0xF1AC: return L"FLAC";
    case 0xFFFE: return L"an extensible format of another kind";
    default: return {};
    }
}
