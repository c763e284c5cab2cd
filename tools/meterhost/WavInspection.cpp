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
uint32_t EffectiveTag(const uint8_t *fmt, uint32_t size)
{
    const uint32_t tag = Le16(fmt);
    if (tag != kTagExtensible || size < 40)
        return tag;
    const uint8_t *subformat = fmt + 24;
    if (std::memcmp(subformat + 4, kSubformatBase, sizeof kSubformatBase) != 0)
        return kTagExtensible;
    return Le32(subformat);
}

} // namespace

WavInspection InspectWav(const uint8_t *head, size_t headBytes, uint64_t fileBytes)
{
    WavInspection result;
    if (headBytes < 12 || !Is(head, "RIFF") || !Is(head + 8, "WAVE")) {
        result.kind = ByMagic(head, headBytes);
        return result;
    }
    bool formatFound = false;
    uint32_t tag = 0;
    uint64_t at = 12;
    const uint64_t limit = std::min<uint64_t>(headBytes, fileBytes);
    while (at + 8 <= limit && !(formatFound && result.dataFound)) {
        const uint8_t *chunk = head + at;
        const uint32_t size = Le32(chunk + 4);
        if (Is(chunk, "fmt ")) {
            if (size < 16 || at + 8 + 16 > limit)
                break;
            formatFound = true;
            tag = EffectiveTag(chunk + 8, at + 8 + 40 <= limit ? size : 16);
            result.channels = Le16(chunk + 8 + 2);
            result.blockAlign = Le16(chunk + 8 + 12);
        } else if (Is(chunk, "data")) {
            result.dataFound = true;
            result.declaredBytes = size;
            const uint64_t start = at + 8;
            result.presentBytes = fileBytes > start ? std::min<uint64_t>(size, fileBytes - start) : 0;
        }
        at += 8 + uint64_t{size} + (size & 1u);
    }

    if (!formatFound) {
        // Chunks beyond the bytes given are the parser's to judge.
        result.kind = at + 8 <= fileBytes && at + 8 > limit ? WavInspection::Kind::Measurable
                                                            : WavInspection::Kind::NoFormat;
        return result;
    }
    if (tag != kTagPcm && tag != kTagFloat) {
        result.kind = WavInspection::Kind::Compressed;
        result.formatTag = tag;
        return result;
    }
    if (!result.dataFound) {
        result.kind = at + 8 <= fileBytes && at + 8 > limit ? WavInspection::Kind::Measurable
                                                            : WavInspection::Kind::NoData;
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
