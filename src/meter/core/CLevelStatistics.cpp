#include "meter/core/CLevelStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// Channels measured in one pass over the frames, with their running sums on
// the stack; more channels take more passes.
constexpr unsigned kPassChannels = 32;

// One trait per integer container: its size, how it reads sign-extended,
// and the narrowest sums that a block of frames can share before they are
// folded into the caller's figures. Squares of 32-bit samples are summed as
// doubles: 64 bits would hold only four of them.

// Eight-bit PCM is unsigned: 128 is silence.
struct IntU8
{
    using AbsSum = uint32_t;
    using SquareSum = uint32_t;
    static constexpr size_t kBytes = 1;
    static constexpr uint64_t kMaxMagnitude = 128;
    static int32_t Read(const uint8_t *p) noexcept { return int32_t{p[0]} - 128; }
};

struct IntS16
{
    using AbsSum = uint32_t;
    using SquareSum = uint64_t;
    static constexpr size_t kBytes = 2;
    static constexpr uint64_t kMaxMagnitude = 1u << 15;
    static int32_t Read(const uint8_t *p) noexcept
    {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
};

struct IntS24
{
    using AbsSum = uint64_t;
    using SquareSum = uint64_t;
    static constexpr size_t kBytes = 3;
    static constexpr uint64_t kMaxMagnitude = 1u << 23;
    static int32_t Read(const uint8_t *p) noexcept
    {
        const uint32_t u = uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
        return static_cast<int32_t>(u) >> 8;
    }
};

struct IntS32
{
    using AbsSum = uint64_t;
    using SquareSum = double;
    static constexpr size_t kBytes = 4;
    static constexpr uint64_t kMaxMagnitude = 1u << 31;
    static int32_t Read(const uint8_t *p) noexcept
    {
        return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                    uint32_t{p[3]} << 24);
    }
};

// Magnitudes of float samples: NaN and infinity count as full scale.
struct Float32
{
    static constexpr size_t kBytes = 4;
    static double Read(const uint8_t *p) noexcept
    {
        float f;
        std::memcpy(&f, p, sizeof f);
        const double a = std::fabs(static_cast<double>(f));
        return a <= FLT_MAX ? a : 1.0;
    }
};

struct Float64
{
    static constexpr size_t kBytes = 8;
    static constexpr double kCap = 18446744073709551616.0;  // 2^64
    static double Read(const uint8_t *p) noexcept
    {
        double d;
        std::memcpy(&d, p, sizeof d);
        const double a = std::fabs(d);
        if (a <= kCap)
            return a;
        return std::isfinite(a) ? kCap : 1.0;
    }
};

template <class T>
constexpr uint64_t MaxOf() noexcept
{
    return static_cast<uint64_t>(std::numeric_limits<T>::max());
}

// The most frames one block can sum without wrapping a partial sum.
template <class Int>
constexpr uint64_t BlockFrames() noexcept
{
    uint64_t limit = uint64_t{1} << 30;
    limit = std::min(limit, MaxOf<typename Int::AbsSum>() / Int::kMaxMagnitude);
    if constexpr (std::is_integral_v<typename Int::SquareSum>)
        limit = std::min(limit, MaxOf<typename Int::SquareSum>() / (Int::kMaxMagnitude * Int::kMaxMagnitude));
    return limit;
}

struct Pass
{
    const uint8_t *first;  // the pass's first sample in the run's first frame
    size_t frames;
    size_t blockAlign;
    unsigned channels;
    TRV7ChannelFigures *figures;
};

template <class Int>
struct IntSums
{
    typename Int::AbsSum abs;
    typename Int::SquareSum squares;
    uint32_t peak;
    uint32_t clipped;
};

template <class Int>
void Fold(const IntSums<Int> &sums, TRV7ChannelFigures &figures) noexcept
{
    figures.mean += static_cast<double>(sums.abs);
    figures.rms += static_cast<double>(sums.squares);
    figures.peak = std::max(figures.peak, static_cast<double>(sums.peak));
    figures.clipped += sums.clipped;
}

// kChannels is the channel count when it is known at compile time (mono and
// stereo, where the loop over channels would cost more than the samples);
// kShifted says whether valid bits below the container need a shift.
template <class Int, unsigned kChannels, bool kShifted>
void AddIntegers(const Pass &pass, unsigned shift, uint32_t clipAt) noexcept
{
    using SquareSum = typename Int::SquareSum;
    constexpr uint64_t kBlock = BlockFrames<Int>();
    const unsigned channels = kChannels != 0 ? kChannels : pass.channels;

    const uint8_t *frame = pass.first;
    size_t left = pass.frames;
    while (left != 0) {
        const size_t frames = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        IntSums<Int> sums[kPassChannels] = {};
        for (size_t f = 0; f < frames; ++f, frame += pass.blockAlign) {
            for (unsigned ch = 0; ch < channels; ++ch) {
                int32_t v = Int::Read(frame + ch * Int::kBytes);
                if (kShifted)
                    v >>= shift;
                const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                IntSums<Int> &s = sums[ch];
                s.abs += m;
                if constexpr (std::is_integral_v<SquareSum>)
                    s.squares += static_cast<SquareSum>(m) * m;
                else
                    s.squares += static_cast<double>(v) * static_cast<double>(v);
                s.peak = std::max(s.peak, m);
                // One's complement folds both extreme codes onto the top one.
                s.clipped += static_cast<uint32_t>(v ^ (v >> 31)) >= clipAt;
            }
        }
        for (unsigned ch = 0; ch < channels; ++ch)
            Fold(sums[ch], pass.figures[ch]);
        left -= frames;
    }
}

struct FloatSums
{
    double abs;
    double squares;
    double peak;
    uint32_t clipped;
};

template <class Flt, unsigned kChannels>
void AddFloats(const Pass &pass) noexcept
{
    constexpr size_t kBlock = size_t{1} << 30;
    const unsigned channels = kChannels != 0 ? kChannels : pass.channels;

    const uint8_t *frame = pass.first;
    size_t left = pass.frames;
    while (left != 0) {
        const size_t frames = std::min(left, kBlock);
        FloatSums sums[kPassChannels] = {};
        for (size_t f = 0; f < frames; ++f, frame += pass.blockAlign) {
            for (unsigned ch = 0; ch < channels; ++ch) {
                const double a = Flt::Read(frame + ch * Flt::kBytes);
                FloatSums &s = sums[ch];
                s.abs += a;
                s.squares += a * a;
                s.peak = std::max(s.peak, a);
                s.clipped += a >= 1.0;
            }
        }
        for (unsigned ch = 0; ch < channels; ++ch) {
            TRV7ChannelFigures &figures = pass.figures[ch];
            figures.mean += sums[ch].abs;
            figures.rms += sums[ch].squares;
            figures.peak = std::max(figures.peak, sums[ch].peak);
            figures.clipped += sums[ch].clipped;
        }
        left -= frames;
    }
}

template <class Int, bool kShifted>
void AddIntegerPass(const Pass &pass, unsigned shift, uint32_t clipAt) noexcept
{
    switch (pass.channels) {
    case 1: AddIntegers<Int, 1, kShifted>(pass, shift, clipAt); break;
    case 2: AddIntegers<Int, 2, kShifted>(pass, shift, clipAt); break;
    default: AddIntegers<Int, 0, kShifted>(pass, shift, clipAt); break;
    }
}

template <class Int>
void AddIntegerPass(const Pass &pass, const CSampleLayout &layout) noexcept
{
    const unsigned shift = 8u * Int::kBytes - layout.ValidBits();
    const uint32_t clipAt = (uint32_t{1} << (layout.ValidBits() - 1)) - 1;
    if (shift != 0)
        AddIntegerPass<Int, true>(pass, shift, clipAt);
    else
        AddIntegerPass<Int, false>(pass, shift, clipAt);
}

template <class Flt>
void AddFloatPass(const Pass &pass) noexcept
{
    switch (pass.channels) {
    case 1: AddFloats<Flt, 1>(pass); break;
    case 2: AddFloats<Flt, 2>(pass); break;
    default: AddFloats<Flt, 0>(pass); break;
    }
}

void AddPass(const Pass &pass, const CSampleLayout &layout) noexcept
{
    if (layout.Encoding() == SampleEncoding::Float) {
        if (layout.ContainerBytes() == Float32::kBytes)
            AddFloatPass<Float32>(pass);
        else
            AddFloatPass<Float64>(pass);
        return;
    }
    switch (layout.ContainerBytes()) {
    case IntU8::kBytes: AddIntegerPass<IntU8>(pass, layout); break;
    case IntS16::kBytes: AddIntegerPass<IntS16>(pass, layout); break;
    case IntS24::kBytes: AddIntegerPass<IntS24>(pass, layout); break;
    default: AddIntegerPass<IntS32>(pass, layout); break;
    }
}

} // namespace

CLevelStatistics::CLevelStatistics(const CSampleLayout &layout, TRV7ChannelFigures *figures) noexcept
    : m_Layout(layout), m_pFigures(figures)
{
    if (m_Layout.Measurable())
        std::memset(m_pFigures, 0, size_t{m_Layout.Channels()} * sizeof *m_pFigures);
}

void CLevelStatistics::Add(const uint8_t *run, size_t frames) noexcept
{
    if (!m_Layout.Measurable() || !run || frames == 0)
        return;
    const unsigned channels = m_Layout.Channels();
    const size_t sampleBytes = m_Layout.ContainerBytes();
    for (unsigned ch0 = 0; ch0 < channels; ch0 += kPassChannels) {
        const Pass pass{run + ch0 * sampleBytes, frames, m_Layout.BlockAlign(),
                        std::min(channels - ch0, kPassChannels), m_pFigures + ch0};
        AddPass(pass, m_Layout);
    }
    m_cFrames += frames;
}

void CLevelStatistics::Finish() noexcept
{
    if (!m_Layout.Measurable())
        return;
    const double fullScale = m_Layout.Encoding() == SampleEncoding::Integer
                                 ? std::ldexp(1.0, m_Layout.ValidBits() - 1)
                                 : 1.0;
    const double frames = static_cast<double>(m_cFrames);
    for (unsigned ch = 0; ch < m_Layout.Channels(); ++ch) {
        TRV7ChannelFigures &figures = m_pFigures[ch];
        if (m_cFrames == 0) {
            figures = TRV7ChannelFigures{};
            continue;
        }
        figures.mean = figures.mean / frames / fullScale;
        figures.rms = std::sqrt(figures.rms / frames) / fullScale;
        figures.peak = figures.peak / fullScale;
    }
}
