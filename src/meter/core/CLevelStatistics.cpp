#include "meter/core/CLevelStatistics.h"

#include "meter/core/KernelIsa.h"
#include "platform/ipp/TargetRegion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <type_traits>

#include <immintrin.h>

namespace {

// Squares of doubles leave the double range at both ends (1e-200 squares to
// 0): a channel of 64-bit floats sums its squares scaled by 2^k, with k
// chosen by the channel's peak so far. The peak then scales into [0.5, 1),
// or, below 2^-1022 where 2^k would be no double, up by 2^1022 (to 2^-52 at
// least). The peak only grows, so k only falls; the sums so far then scale
// down with it, exactly but for what falls below the smallest double, which
// is nothing beside the new peak's square.
constexpr int kMaxSquareScale = 1022;

// From the bits, inline: the kernel asks for every lane of every walk, where
// a call of the runtime library's frexp would cost more than the walk.
inline int SquareScale(double peak) noexcept
{
    if (!(peak > 0))
        return kMaxSquareScale;
    uint64_t bits;
    std::memcpy(&bits, &peak, sizeof bits);
    const int field = static_cast<int>(bits >> 52 & 0x7FF);
    // frexp's exponent: the field less 1022, or below the normal range that
    // of the leading bit of the fraction.
    const int exponent = field != 0 ? field - 1022 : -1010 - __builtin_clzll(bits);
    return std::clamp(-exponent, -kMaxSquareScale, kMaxSquareScale);
}

// 2^k for |k| <= kMaxSquareScale, exactly.
inline double PowerOfTwo(int k) noexcept
{
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// x * 2^n for any n, in steps of 2^kMaxSquareScale at most: each exact, but
// for results below the normal range (a square sum moves by twice the
// difference of two scales, up to four such steps).
inline double ScaleByPowerOfTwo(double x, int n) noexcept
{
    for (; n > kMaxSquareScale; n -= kMaxSquareScale)
        x *= PowerOfTwo(kMaxSquareScale);
    for (; n < -kMaxSquareScale; n += kMaxSquareScale)
        x *= PowerOfTwo(-kMaxSquareScale);
    return x * PowerOfTwo(n);
}

using namespace trv7samples;

// One variant per instruction set (KernelIsa.h), each in a target region of
// its own. SSE2 is the floor on both architectures (the 32-bit build is
// compiled for it), so its variant needs no check.
TRV7_TARGET_SSE2_BEGIN
namespace sse2 {
constexpr size_t kVectorBytes = 16;
#include "meter/core/LevelStatisticsKernel.inc"
} // namespace sse2
TRV7_TARGET_END

TRV7_TARGET_AVX2_BEGIN
namespace avx2 {
constexpr size_t kVectorBytes = 32;
#include "meter/core/LevelStatisticsKernel.inc"
} // namespace avx2
TRV7_TARGET_END

} // namespace

TRV7StatisticsKernel ChooseStatisticsKernel(SampleEncoding encoding, size_t containerBytes,
                                            TRV7KernelIsa isa) noexcept
{
    if (isa == TRV7KernelIsa::Avx2 && KernelIsaAvailable(isa))
        return avx2::KernelFor(encoding, containerBytes);
    return sse2::KernelFor(encoding, containerBytes);
}

CLevelStatistics::CLevelStatistics(const CSampleLayout &layout, TRV7ChannelFigures *figures) noexcept
    : CLevelStatistics(layout, layout.StatisticsKernel(), figures)
{
}

CLevelStatistics::CLevelStatistics(const CSampleLayout &layout, TRV7StatisticsKernel kernel,
                                   TRV7ChannelFigures *figures) noexcept
    : m_Layout(layout), m_pKernel(kernel), m_pFigures(figures)
{
    if (m_Layout.Measurable())
        std::memset(m_pFigures, 0, size_t{m_Layout.Channels()} * sizeof *m_pFigures);
}

void CLevelStatistics::Add(const uint8_t *run, size_t frames) noexcept
{
    if (!m_Layout.Measurable() || !run || frames == 0)
        return;
    m_pKernel(run, frames, m_Layout.BlockAlign(), m_Layout.Channels(),
                                m_Layout.ValidBits(), m_pFigures);
    m_cFrames += frames;
}

void CLevelStatistics::Finish() noexcept
{
    if (!m_Layout.Measurable())
        return;
    const double fullScale = m_Layout.Encoding() == SampleEncoding::Integer
                                 ? std::ldexp(1.0, m_Layout.ValidBits() - 1)
                                 : 1.0;
    // The kernel sums the squares of 64-bit floats scaled (SampleTraits.h).
    const bool squaresScaled =
        m_Layout.Encoding() == SampleEncoding::Float && m_Layout.ContainerBytes() == trv7samples::F64::kBytes;
    const double frames = sse2::ToDouble(m_cFrames);
    for (unsigned ch = 0; ch < m_Layout.Channels(); ++ch) {
        TRV7ChannelFigures &figures = m_pFigures[ch];
        if (m_cFrames == 0) {
            figures = TRV7ChannelFigures{};
            continue;
        }
        figures.mean = figures.mean / frames / fullScale;
        const int scale = squaresScaled ? SquareScale(figures.peak) : 0;
        figures.rms = ScaleByPowerOfTwo(std::sqrt(figures.rms / frames), -scale) / fullScale;
        figures.peak = figures.peak / fullScale;
    }
}
