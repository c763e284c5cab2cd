#include "meter/core/LevelKernel.h"

#include "platform/ipp/TargetRegion.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using namespace trv7samples;

// Channels that the lanes measure: their period, lcm(channels, 16) or three
// times that, is at most kMaxLevelPeriod positions.
constexpr unsigned kMaxLevelChannels = 64;
constexpr size_t kMaxLevelPeriod = 1024;
// Below this many periods a window is walked frame by frame: setting the
// lanes up and folding them would cost more than the samples.
constexpr size_t kLanesFrom = 4;

// The lanes' period for samples of containerBytes bytes in the variant for
// isa: lcm(channels, 16), but 48 in the AVX2 variant where that is 16 and
// the container is 3 or 4 bytes wide. Walked 48 at a time, such samples
// took half as long as walked 16 at a time (3-byte ones on both
// architectures, 4-byte ones on i686, as GCC builds the walks); SSE2's walk
// of 48 took longer than its walk of 16.
size_t LevelPeriod(unsigned channels, size_t containerBytes, TRV7KernelIsa isa) noexcept
{
    if (channels == 0 || channels > kMaxLevelChannels)
        return 0;
    // gcd(channels, 16) is the largest power of two in channels, at most 16.
    const unsigned gcd = std::min(channels & (0u - channels), 16u);
    const size_t period = size_t{channels} * (16 / gcd);
    return period == 16 && containerBytes >= 3 && isa == TRV7KernelIsa::Avx2 ? 48 : period;
}

size_t WholeSamples(const TRV7FrameRun *runs, size_t runCount, unsigned channels) noexcept
{
    size_t samples = 0;
    for (size_t r = 0; r < runCount; ++r)
        samples += runs[r].frames * channels;
    return samples;
}

void WriteZeroLevels(unsigned channels, int32_t *pLevels) noexcept
{
    std::memset(pLevels, 0, size_t{channels} * sizeof *pLevels);
}

// A 32-bit processor scales by one division of 64 bits by 32, in which
// the compilers would see a division of 64 by 64 for the runtime library;
// a 64-bit one by the window's reciprocal.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define TRV7_LEVEL_DIVIDES_64_BY_32 1
#else
// The high 64 bits of a * b.
uint64_t MulHigh(uint64_t a, uint64_t b) noexcept
{
#ifdef __SIZEOF_INT128__
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
    const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const uint64_t lh = aLo * bHi, hl = aHi * bLo;
    const uint64_t mid = ((aLo * bLo) >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return aHi * bHi + (lh >> 32) + (hl >> 32) + (mid >> 32);
#endif
}
#endif

} // namespace

TRV7LevelScale::TRV7LevelScale(uint64_t factor_, uint64_t windowBytes_) noexcept
    : factor(factor_), windowBytes(windowBytes_), narrow(windowBytes_ >> 32 == 0 && factor_ >> 32 == 0),
      reciprocal(0)
{
#ifndef TRV7_LEVEL_DIVIDES_64_BY_32
    if (narrow)
        reciprocal = std::numeric_limits<uint64_t>::max() / windowBytes;
#endif
}

int32_t TRV7LevelScale::LevelOf(uint64_t sum) const noexcept
{
    constexpr uint64_t kMaxLevel = std::numeric_limits<int32_t>::max();
    if (!narrow || sum >> 32 != 0)
        return static_cast<int32_t>(std::min(MulDivFloor(sum, factor, windowBytes), kMaxLevel));
    const uint64_t product = sum * factor;
    // The quotient is 2^31 or more exactly when product / 2^31, rounded
    // down, is windowBytes or more.
    if (product >> 31 >= windowBytes)
        return static_cast<int32_t>(kMaxLevel);
#ifdef TRV7_LEVEL_DIVIDES_64_BY_32
    // edx:eax by 32 bits cannot fault: the quotient fits 31 bits.
    uint32_t quotient, remainder;
    __asm__("divl %4"
            : "=a"(quotient), "=d"(remainder)
            : "a"(static_cast<uint32_t>(product)), "d"(static_cast<uint32_t>(product >> 32)),
              "rm"(static_cast<uint32_t>(windowBytes)));
    return static_cast<int32_t>(quotient);
#else
    // product < 2^63, so product * reciprocal / 2^64 lies within one below
    // the quotient: one step puts it right.
    uint64_t quotient = MulHigh(product, reciprocal);
    if (product - quotient * windowBytes >= windowBytes)
        ++quotient;
    return static_cast<int32_t>(quotient);
#endif
}

namespace {

void WriteLevels(const uint64_t *sums, unsigned channels, const TRV7LevelScale &scale, int32_t *pLevels) noexcept
{
    for (unsigned ch = 0; ch < channels; ++ch) {
        const int32_t level = scale.LevelOf(sums[ch]);
        std::memcpy(pLevels + ch, &level, sizeof level);
    }
}

// A sample that would not fit its stride is not read.
template <class Pcm>
bool Fits(size_t stride) noexcept
{
    return Pcm::kBytes <= stride;
}

void ZeroLevels(const TRV7FrameRun *, size_t, size_t, unsigned channels, uint64_t, int32_t *pLevels) noexcept
{
    WriteZeroLevels(channels, pLevels);
}

namespace level_sse2 {
constexpr TRV7KernelIsa kVariantIsa = TRV7KernelIsa::Sse2;
TRV7_TARGET_SSE2_BEGIN
#include "meter/core/LevelKernel.inc"
TRV7_TARGET_END
} // namespace level_sse2

namespace level_avx2 {
constexpr TRV7KernelIsa kVariantIsa = TRV7KernelIsa::Avx2;
TRV7_TARGET_AVX2_BEGIN
#include "meter/core/LevelKernel.inc"
TRV7_TARGET_END
} // namespace level_avx2

// The variant's kernel for one container.
template <class Pcm>
TRV7LevelKernel KernelFor(TRV7KernelIsa isa) noexcept
{
    return isa == TRV7KernelIsa::Avx2 ? level_avx2::MeasureChannels<Pcm> : level_sse2::MeasureChannels<Pcm>;
}

} // namespace

namespace {

// a * b / c in full width, for c > 0: the quotient and the remainder, or
// nothing (fits false) when the quotient needs more than 64 bits.
struct WideQuotient
{
    bool fits;
    uint64_t quotient, remainder;
};

WideQuotient MulDivWide(uint64_t a, uint64_t b, uint64_t c) noexcept
{
    uint64_t product;
    if (!__builtin_mul_overflow(a, b, &product))
        return {true, product / c, product % c};

    const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    if (hi >= c)
        return {false, 0, 0};

    uint64_t quotient = 0, remainder = hi;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1u;
        }
    }
    return {true, quotient, remainder};
}

} // namespace

uint64_t MulDivFloor(uint64_t a, uint64_t b, uint64_t c) noexcept
{
    const WideQuotient q = MulDivWide(a, b, c);
    return q.fits ? q.quotient : std::numeric_limits<uint64_t>::max();
}

uint64_t MulDivCeil(uint64_t a, uint64_t b, uint64_t c) noexcept
{
    const WideQuotient q = MulDivWide(a, b, c);
    if (!q.fits || (q.remainder != 0 && q.quotient == std::numeric_limits<uint64_t>::max()))
        return std::numeric_limits<uint64_t>::max();
    return q.quotient + (q.remainder != 0);
}

bool HasFrames(const TRV7WaveFormat &format) noexcept
{
    return format.nBlockAlign != 0 && format.nChannels != 0 &&
           format.nBlockAlign / format.nChannels != 0;
}

TRV7LevelKernel ChooseLevelKernel(uint16_t bitsPerSample, uint16_t blockAlign, uint16_t channels,
                                  TRV7KernelIsa isa) noexcept
{
    if (blockAlign == 0 || channels == 0 || blockAlign / channels == 0)
        return ZeroLevels;
    // A variant the processor cannot run is never handed out.
    if (!KernelIsaAvailable(isa))
        isa = TRV7KernelIsa::Sse2;
    const size_t stride = blockAlign / channels;
    if (bitsPerSample == 8)
        return Fits<U8>(stride) ? KernelFor<U8>(isa) : ZeroLevels;
    if (bitsPerSample == 16)
        return Fits<S16>(stride) ? KernelFor<S16>(isa) : ZeroLevels;
    if (stride == S24::kBytes)
        return KernelFor<S24>(isa);
    if (stride == S32::kBytes)
        return KernelFor<S32>(isa);
    return ZeroLevels;
}
