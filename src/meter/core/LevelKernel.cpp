#include "meter/core/LevelKernel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int32_t ClampLevel(uint64_t level) noexcept
{
    return static_cast<int32_t>(std::min<uint64_t>(level, std::numeric_limits<int32_t>::max()));
}

using namespace trv7samples;

// A sample that would not fit its stride is not read.
template <class Pcm>
bool Fits(size_t stride) noexcept
{
    return Pcm::kBytes <= stride;
}

// One pass's view of one run: at most kLevelPassChannels channels.
struct PassRun
{
    const uint8_t *first;  // first sample of the pass's first channel
    size_t frames;
    size_t blockAlign;
    size_t stride;
    unsigned channels;
    size_t tailBytes;      // bytes of the cut-off frame from the pass's first channel on
};

template <class Pcm>
TRV7_SAMPLE_INLINE uint32_t ReadMagnitude(const uint8_t *p) noexcept
{
    return Magnitude(Pcm::Read(p));
}

// kChannels is the channel count when it is known at compile time (mono and
// stereo, where the loop over channels would cost more than the samples).
template <class Pcm, unsigned kChannels>
void AccumulateFrames(const PassRun &run, uint64_t *sums) noexcept
{
    using Partial = typename Pcm::LevelSum;
    constexpr uint64_t kRunLimit = std::min<uint64_t>(
        std::numeric_limits<Partial>::max() / Pcm::kMaxMagnitude, std::numeric_limits<size_t>::max());
    const unsigned channels = kChannels != 0 ? kChannels : run.channels;

    const uint8_t *frame = run.first;
    size_t left = run.frames;
    while (left != 0) {
        const size_t frames = std::min(left, static_cast<size_t>(kRunLimit));
        Partial partial[kLevelPassChannels] = {};
        for (size_t f = 0; f < frames; ++f, frame += run.blockAlign)
            for (unsigned ch = 0; ch < channels; ++ch)
                partial[ch] += ReadMagnitude<Pcm>(frame + ch * run.stride);
        for (unsigned ch = 0; ch < channels; ++ch)
            sums[ch] += partial[ch];
        left -= frames;
    }
}

template <class Pcm>
void AccumulateTail(const PassRun &run, uint64_t *sums) noexcept
{
    if (run.tailBytes == 0)
        return;
    const uint8_t *const frame = run.first + run.frames * run.blockAlign;
    for (unsigned ch = 0; ch < run.channels; ++ch) {
        if (ch * run.stride + Pcm::kBytes <= run.tailBytes)
            sums[ch] += ReadMagnitude<Pcm>(frame + ch * run.stride);
    }
}

template <class Pcm>
void Accumulate(const PassRun &run, uint64_t *sums) noexcept
{
    switch (run.channels) {
    case 1: AccumulateFrames<Pcm, 1>(run, sums); break;
    case 2: AccumulateFrames<Pcm, 2>(run, sums); break;
    default: AccumulateFrames<Pcm, 0>(run, sums); break;
    }
    AccumulateTail<Pcm>(run, sums);
}

void ZeroLevels(const TRV7FrameRun *, size_t, size_t, unsigned channels, uint64_t,
                int32_t *pLevels) noexcept
{
    std::memset(pLevels, 0, size_t{channels} * sizeof *pLevels);
}

template <class Pcm>
void MeasureChannels(const TRV7FrameRun *runs, size_t runCount, size_t blockAlign,
                     unsigned channels, uint64_t windowBytes, int32_t *pLevels) noexcept
{
    if (windowBytes == 0) {
        ZeroLevels(runs, runCount, blockAlign, channels, windowBytes, pLevels);
        return;
    }
    const uint64_t factor = uint64_t{blockAlign} * Pcm::kLevelScale;
    const size_t stride = blockAlign / channels;
    for (unsigned ch0 = 0; ch0 < channels; ch0 += kLevelPassChannels) {
        const size_t skipped = size_t{ch0} * stride;
        const unsigned passChannels = std::min(channels - ch0, kLevelPassChannels);
        uint64_t sums[kLevelPassChannels] = {};
        for (size_t r = 0; r < runCount; ++r) {
            const TRV7FrameRun &run = runs[r];
            const PassRun pass{run.first + skipped, run.frames, blockAlign, stride, passChannels,
                               run.tailBytes > skipped ? run.tailBytes - skipped : 0};
            Accumulate<Pcm>(pass, sums);
        }
        for (unsigned ch = 0; ch < passChannels; ++ch) {
            const int32_t level = ClampLevel(MulDivFloor(sums[ch], factor, windowBytes));
            std::memcpy(pLevels + ch0 + ch, &level, sizeof level);
        }
    }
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

TRV7LevelKernel ChooseLevelKernel(uint16_t bitsPerSample, uint16_t blockAlign,
                                  uint16_t channels) noexcept
{
    if (blockAlign == 0 || channels == 0 || blockAlign / channels == 0)
        return ZeroLevels;
    const size_t stride = blockAlign / channels;
    if (bitsPerSample == 8)
        return Fits<U8>(stride) ? MeasureChannels<U8> : ZeroLevels;
    if (bitsPerSample == 16)
        return Fits<S16>(stride) ? MeasureChannels<S16> : ZeroLevels;
    if (stride == S24::kBytes)
        return MeasureChannels<S24>;
    if (stride == S32::kBytes)
        return MeasureChannels<S32>;
    return ZeroLevels;
}
