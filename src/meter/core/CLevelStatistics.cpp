#include "meter/core/CLevelStatistics.h"

#include "platform/ipp/CpuFeatures.h"
#include "platform/ipp/TargetRegion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <type_traits>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <emmintrin.h>
#define TRV7_STATISTICS_LANES 1
#endif

namespace {

// Squares of doubles leave the double range at both ends (1e-200 squares to
// 0): a channel of 64-bit floats sums its squares scaled by 2^k, with k
// chosen by the channel's peak so far. The peak then scales into [0.5, 1),
// or, below 2^-1022 where 2^k would be no double, up by 2^1022 (to 2^-52 at
// least). The peak only grows, so k only falls; the sums so far then scale
// down with it, exactly but for what falls below the smallest double, which
// is nothing beside the new peak's square.
constexpr int kMaxSquareScale = 1022;

int SquareScale(double peak) noexcept
{
    if (!(peak > 0))
        return kMaxSquareScale;
    int exponent;
    std::frexp(peak, &exponent);
    return std::clamp(-exponent, -kMaxSquareScale, kMaxSquareScale);
}

// The frames of one Add, for one walk of the kernel.
struct Pass
{
    const uint8_t *first;  // the pass's first sample in the run's first frame
    size_t frames;
    size_t blockAlign;
    unsigned channels;
    TRV7ChannelFigures *figures;
};

using namespace trv7samples;

#if defined(__i386__) && defined(__GNUC__)
#define TRV7_STATISTICS_SSE2_VARIANT 1
#endif

namespace portable {
#ifdef __SSE2__
constexpr bool kLanes = true;
#else
constexpr bool kLanes = false;
#endif
#include "meter/core/LevelStatisticsKernel.inc"
} // namespace portable

#ifdef TRV7_STATISTICS_SSE2_VARIANT
// The same kernel for processors with SSE2, which the 32-bit build does not
// assume: common layouts then go through four-lane vectors. (Its scalar
// doubles stay on the x87 stack: the intrinsics cannot be inlined into code
// built for SSE floating point.)
TRV7_TARGET_SSE2_BEGIN
namespace sse2 {
constexpr bool kLanes = true;
#include "meter/core/LevelStatisticsKernel.inc"
} // namespace sse2
TRV7_TARGET_END
#endif

} // namespace

TRV7StatisticsKernel ChooseStatisticsKernel(SampleEncoding encoding, size_t containerBytes) noexcept
{
#ifdef TRV7_STATISTICS_SSE2_VARIANT
    if (trv7ipp::ProcessorFeatures().sse2)
        return sse2::KernelFor(encoding, containerBytes);
#endif
    return portable::KernelFor(encoding, containerBytes);
}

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
    m_Layout.StatisticsKernel()(run, frames, m_Layout.BlockAlign(), m_Layout.Channels(),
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
    const double frames = portable::ToDouble(m_cFrames);
    for (unsigned ch = 0; ch < m_Layout.Channels(); ++ch) {
        TRV7ChannelFigures &figures = m_pFigures[ch];
        if (m_cFrames == 0) {
            figures = TRV7ChannelFigures{};
            continue;
        }
        figures.mean = figures.mean / frames / fullScale;
        const int scale = squaresScaled ? SquareScale(figures.peak) : 0;
        figures.rms = std::ldexp(std::sqrt(figures.rms / frames), -scale) / fullScale;
        figures.peak = figures.peak / fullScale;
    }
}
