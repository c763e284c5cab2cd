#include "meter/core/CSampleLayout.h"

#include "meter/core/CLevelStatistics.h"
#include "meter/core/LevelKernel.h"
#include "meter/core/TRV7WaveFormat.h"

#include <algorithm>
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

CSampleLayout::CSampleLayout() noexcept
{
    ChooseKernels();
}

void CSampleLayout::ChooseKernels() noexcept
{
    m_pLevelKernel = ChooseLevelKernel(m_nBitsPerSample, m_nBlockAlign, m_nChannels, m_KernelIsa);
    m_pStatisticsKernel = Measurable() ? ChooseStatisticsKernel(m_Encoding, m_cbContainer, m_KernelIsa) : nullptr;
}

CSampleLayout CSampleLayout::WithKernelIsa(TRV7KernelIsa isa) const noexcept
{
    CSampleLayout layout = *this;
    layout.m_KernelIsa = isa;
    layout.ChooseKernels();
    return layout;
}

CSampleLayout CSampleLayout::Make(SampleEncoding encoding, uint16_t channels,
                                  uint16_t containerBytes, uint16_t validBits) noexcept
{
    CSampleLayout layout;
    const uint32_t blockAlign = uint32_t{channels} * containerBytes;
    if (channels == 0 || blockAlign > 0xFFFF || containerBytes > 8 ||
        !ContainerFits(encoding, static_cast<uint16_t>(containerBytes * 8), validBits))
        return layout;
    layout.m_nFormatTag = encoding == SampleEncoding::Float ? kTagFloat : kTagPcm;
    layout.m_nChannels = channels;
    layout.m_nBitsPerSample = static_cast<uint16_t>(containerBytes * 8);
    layout.m_nBlockAlign = static_cast<uint16_t>(blockAlign);
    layout.m_Encoding = encoding;
    layout.m_cbContainer = containerBytes;
    layout.m_nValidBits = validBits;
    layout.ChooseKernels();
    return layout;
}

bool CSampleLayout::FramesOf(const TRV7WaveFormat &format) const noexcept
{
    return format.wBitsPerSample == m_nBitsPerSample && format.nChannels == m_nChannels &&
           format.nBlockAlign == m_nBlockAlign;
}

CSampleLayout CSampleLayout::Of(const TRV7WaveFormat &format) noexcept
{
    return FromWaveFormat(SampleEncoding::None, reinterpret_cast<const uint8_t *>(&format),
                          sizeof format);
}

CSampleLayout CSampleLayout::FromWaveFormat(SampleEncoding declared, const uint8_t *block,
                                            size_t cbBlock) noexcept
{
    // The head reads as far as the block goes; the rest of it is zero.
    uint8_t head[kBaseBytes] = {};
    if (block)
        std::memcpy(head, block, std::min(cbBlock, sizeof head));
    CSampleLayout layout;
    layout.m_nFormatTag = Word(head);
    layout.m_nChannels = Word(head + 2);
    layout.m_nBlockAlign = Word(head + 12);
    layout.m_nBitsPerSample = Word(head + 14);
    layout.ChooseKernels();
    if (!block || cbBlock < kBaseBytes || declared == SampleEncoding::None)
        return layout;

    const uint16_t tag = layout.m_nFormatTag;
    const uint16_t bits = layout.m_nBitsPerSample;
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
        return layout;
    const CSampleLayout measured = Make(encoding, layout.m_nChannels, static_cast<uint16_t>(bits / 8), validBits);
    if (!measured.Measurable() || measured.m_nBlockAlign != layout.m_nBlockAlign)
        return layout;
    layout.m_Encoding = measured.m_Encoding;
    layout.m_cbContainer = measured.m_cbContainer;
    layout.m_nValidBits = measured.m_nValidBits;
    layout.ChooseKernels();
    return layout;
}
