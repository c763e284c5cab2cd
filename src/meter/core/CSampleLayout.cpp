#include "meter/core/CSampleLayout.h"

#include <cstring>

namespace {

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr size_t kBaseBytes = 16;        // up to the bits per sample
constexpr size_t kWaveFormatBytes = 18;  // with cbSize
constexpr uint16_t kExtensionBytes = 22;

uint16_t Word(const uint8_t *p) noexcept
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A sub-format GUID of a wave tag is {tag-0000-0010-8000-00AA00389B71};
// only the PCM and the float ones name a measurable encoding.
SampleEncoding SubFormatEncoding(const uint8_t *guid) noexcept
{
    static const uint8_t kTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                      0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (guid[1] != 0 || guid[2] != 0 || guid[3] != 0 || std::memcmp(guid + 4, kTail, sizeof kTail) != 0)
        return SampleEncoding::None;
    if (guid[0] == kTagPcm)
        return SampleEncoding::Integer;
    if (guid[0] == kTagFloat)
        return SampleEncoding::Float;
    return SampleEncoding::None;
}

bool ContainerFits(SampleEncoding encoding, uint16_t bits, uint16_t validBits) noexcept
{
    if (encoding == SampleEncoding::Integer)
        return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && validBits >= 1 &&
               validBits <= bits;
    if (encoding == SampleEncoding::Float)
        return (bits == 32 || bits == 64) && validBits == bits;
    return false;
}

} // namespace

CSampleLayout CSampleLayout::Make(SampleEncoding encoding, uint16_t channels,
                                  uint16_t containerBytes, uint16_t validBits) noexcept
{
    CSampleLayout layout;
    const uint32_t blockAlign = uint32_t{channels} * containerBytes;
    if (channels == 0 || blockAlign > 0xFFFF || containerBytes > 8 ||
        !ContainerFits(encoding, static_cast<uint16_t>(containerBytes * 8), validBits))
        return layout;
    layout.m_Encoding = encoding;
    layout.m_nChannels = channels;
    layout.m_nBlockAlign = static_cast<uint16_t>(blockAlign);
    layout.m_cbContainer = containerBytes;
    layout.m_nValidBits = validBits;
    return layout;
}

CSampleLayout CSampleLayout::FromWaveFormat(SampleEncoding declared, const uint8_t *block,
                                            size_t cbBlock) noexcept
{
    if (!block || cbBlock < kBaseBytes || declared == SampleEncoding::None)
        return CSampleLayout{};
    const uint16_t tag = Word(block);
    const uint16_t channels = Word(block + 2);
    const uint16_t blockAlign = Word(block + 12);
    const uint16_t bits = Word(block + 14);
    const uint16_t cbSize = cbBlock >= kWaveFormatBytes ? Word(block + 16) : 0;

    SampleEncoding encoding = SampleEncoding::None;
    uint16_t validBits = bits;
    if (tag == kTagPcm) {
        encoding = SampleEncoding::Integer;
    } else if (tag == kTagFloat) {
        encoding = SampleEncoding::Float;
    } else if (tag == kTagExtensible && cbSize >= kExtensionBytes && cbBlock >= kMaxFormatBytes) {
        encoding = SubFormatEncoding(block + 24);
        // 0 states no valid bits of its own: the whole container is valid.
        if (const uint16_t stated = Word(block + 18))
            validBits = stated;
    }
    if (encoding != declared || bits % 8 != 0)
        return CSampleLayout{};
    CSampleLayout layout = Make(encoding, channels, static_cast<uint16_t>(bits / 8), validBits);
    return layout.m_nBlockAlign == blockAlign ? layout : CSampleLayout{};
}

bool CSampleLayout::ReadsLike(const CSampleLayout &other) const noexcept
{
    return m_Encoding == other.m_Encoding && m_nChannels == other.m_nChannels &&
           m_nBlockAlign == other.m_nBlockAlign && m_cbContainer == other.m_cbContainer &&
           m_nValidBits == other.m_nValidBits;
}
