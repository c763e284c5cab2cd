// How the bytes of a connection's frames read as samples: the one record a
// wave format becomes, once, when the connection's type is set. The history
// keeps the layout its bytes were captured in, and never reads them in
// another; the statistics and the levels read them through the kernels the
// layout chose for itself. Platform-neutral: no Windows header, so that it
// builds natively and under sanitizers.
#pragma once

#include "meter/core/KernelIsa.h"
#include "meter/core/SampleTraits.h"

#include <cstddef>
#include <cstdint>

struct TRV7FrameRun;
struct TRV7ChannelFigures;
struct TRV7WaveFormat;

enum class SampleEncoding : uint8_t
{
    None,     // not a format the statistics measure
    Integer,  // two's complement; 8-bit containers unsigned around 128
    Float     // IEEE 754 binary32 or binary64
};

// The level kernel of one sample container: writes `channels` levels of the
// runs' frames of blockAlign bytes (LevelKernel.h).
using TRV7LevelKernel = void (*)(const TRV7FrameRun *runs, size_t runCount, size_t blockAlign,
                                 unsigned channels, uint64_t windowBytes, int32_t *pLevels) noexcept;
// The statistics kernel of one measurable layout: adds `frames` whole frames
// from `first` on to the running figures (CLevelStatistics.h).
using TRV7StatisticsKernel = void (*)(const uint8_t *first, size_t frames, size_t blockAlign,
                                      unsigned channels, unsigned validBits,
                                      TRV7ChannelFigures *figures) noexcept;

class CSampleLayout
{
public:
    // The largest format block that is taken: a WAVEFORMATEXTENSIBLE.
    static constexpr size_t kMaxFormatBytes = 40;

    CSampleLayout() noexcept;

    // `declared` is what the connection says of its samples apart from the
    // block (the media subtype); it must agree with the block's own format
    // tag, or sub-format for WAVE_FORMAT_EXTENSIBLE. Measurable: integer
    // containers of 8, 16, 24 and 32 bits, with any valid bits from 1 up to
    // the container (extensible only), and floats of 32 and 64 bits; at
    // least one channel, and frames of exactly channels x container bytes.
    // Any other block gives a layout that is not measurable, which still
    // reads as the block's head (a short block as far as it goes) says.
    static CSampleLayout FromWaveFormat(SampleEncoding declared, const uint8_t *block,
                                        size_t cbBlock) noexcept;
    // The head of a wave format alone: how its frames read, not measurable.
    static CSampleLayout Of(const TRV7WaveFormat &format) noexcept;
    // A layout built directly, for callers that know the samples; it is not
    // measurable unless the values describe a measurable format.
    static CSampleLayout Make(SampleEncoding encoding, uint16_t channels, uint16_t containerBytes,
                              uint16_t validBits) noexcept;

    // What the statistics read: all 0 but for a measurable layout.
    bool Measurable() const noexcept { return m_Encoding != SampleEncoding::None; }
    SampleEncoding Encoding() const noexcept { return m_Encoding; }
    uint16_t Channels() const noexcept { return Measurable() ? m_nChannels : 0; }
    uint16_t BlockAlign() const noexcept { return Measurable() ? m_nBlockAlign : 0; }
    uint16_t ContainerBytes() const noexcept { return m_cbContainer; }
    uint16_t ValidBits() const noexcept { return m_nValidBits; }

    // Whether frames of both layouts read alike: the same format tag,
    // channels, bits per sample and frame size, and the same encoding and
    // valid bits. Rate, byte rate and extra format data do not change how a
    // frame reads. Inline: the history asks on every change of type.
    bool ReadsLike(const CSampleLayout &other) const noexcept
    {
        return m_nFormatTag == other.m_nFormatTag && m_nChannels == other.m_nChannels &&
               m_nBitsPerSample == other.m_nBitsPerSample && m_nBlockAlign == other.m_nBlockAlign &&
               m_Encoding == other.m_Encoding && m_cbContainer == other.m_cbContainer &&
               m_nValidBits == other.m_nValidBits;
    }

    // Whether `format` states the frames this layout was made of: the same
    // bits per sample, channels and frame size.
    bool FramesOf(const TRV7WaveFormat &format) const noexcept;

    // The byte that fills a history of this layout where no audio is.
    uint8_t Silence() const noexcept { return trv7samples::SilenceFor(m_nBitsPerSample); }

    // The kernels this layout's frames are measured with, chosen when the
    // layout was made: the levels' for the head's depth and frame (one that
    // answers 0 for a container it cannot read), the statistics' for a
    // measurable layout (null otherwise).
    TRV7LevelKernel LevelKernel() const noexcept { return m_pLevelKernel; }
    TRV7StatisticsKernel StatisticsKernel() const noexcept { return m_pStatisticsKernel; }

    // The same layout with its level kernel in the variant for `isa` (the
    // SSE2 one when the processor lacks it) instead of the best one: for
    // the tests and benchmarks that run every variant on the same bytes.
    CSampleLayout WithKernelIsa(TRV7KernelIsa isa) const noexcept;

private:
    void ChooseKernels() noexcept;

    // The head of the format, as it states itself.
    uint16_t m_nFormatTag = 0;
    uint16_t m_nChannels = 0;
    uint16_t m_nBitsPerSample = 0;
    uint16_t m_nBlockAlign = 0;
    // What the statistics read of the whole format.
    SampleEncoding m_Encoding = SampleEncoding::None;
    uint16_t m_cbContainer = 0;
    uint16_t m_nValidBits = 0;
    TRV7KernelIsa m_KernelIsa = BestKernelIsa();
    TRV7LevelKernel m_pLevelKernel = nullptr;
    TRV7StatisticsKernel m_pStatisticsKernel = nullptr;
};
