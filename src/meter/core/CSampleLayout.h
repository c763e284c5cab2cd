// How the bytes of a wave format's frames read as samples, taken from the
// format block itself. Platform-neutral: no Windows header, so that it builds
// natively and under sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SampleEncoding : uint8_t
{
    None,     // not a format the statistics measure
    Integer,  // two's complement; 8-bit containers unsigned around 128
    Float     // IEEE 754 binary32 or binary64
};

class CSampleLayout
{
public:
    // The largest format block that is taken: a WAVEFORMATEXTENSIBLE.
    static constexpr size_t kMaxFormatBytes = 40;

    CSampleLayout() noexcept = default;

    // `declared` is what the connection says of its samples apart from the
    // block (the media subtype); it must agree with the block's own format
    // tag, or sub-format for WAVE_FORMAT_EXTENSIBLE. Measurable: integer
    // containers of 8, 16, 24 and 32 bits, with any valid bits from 1 up to
    // the container (extensible only), and floats of 32 and 64 bits; at
    // least one channel, and frames of exactly channels x container bytes.
    // Anything else gives a layout that is not measurable.
    static CSampleLayout FromWaveFormat(SampleEncoding declared, const uint8_t *block,
                                        size_t cbBlock) noexcept;

    bool Measurable() const noexcept { return m_Encoding != SampleEncoding::None; }
    SampleEncoding Encoding() const noexcept { return m_Encoding; }
    uint16_t Channels() const noexcept { return m_nChannels; }
    uint16_t BlockAlign() const noexcept { return m_nBlockAlign; }
    uint16_t ContainerBytes() const noexcept { return m_cbContainer; }
    uint16_t ValidBits() const noexcept { return m_nValidBits; }

    // Whether frames of both layouts read alike: the same encoding, channels,
    // container, valid bits and frame size. Two unmeasurable layouts read alike.
    bool ReadsLike(const CSampleLayout &other) const noexcept;

    // A layout built directly, for callers that know the samples; it is not
    // measurable unless the values describe a measurable format.
    static CSampleLayout Make(SampleEncoding encoding, uint16_t channels, uint16_t containerBytes,
                              uint16_t validBits) noexcept;

private:
    SampleEncoding m_Encoding = SampleEncoding::None;
    uint16_t m_nChannels = 0;
    uint16_t m_nBlockAlign = 0;
    uint16_t m_cbContainer = 0;
    uint16_t m_nValidBits = 0;
};
