/*
 * Keeps the most recent captured audio in one fixed-size byte store and reports the mean absolute
 * level of each channel over a requested time window. The first usable sample fixes the store's
 * size, chunk size and time span; each later one pushes out the oldest chunk and sets the end
 * time. A query converts its window from time to bytes by proportion, measured back from that end
 * time, then chooses a sample reader from the format and averages magnitudes. Capture and query
 * share the store and its end time, and the functions take no lock themselves.
 */
#include "meter/CMeterHistory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// floor(a * b / c) without wrapping, for c > 0; UINT64_MAX when the quotient
// itself does not fit.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) noexcept
{
    // The plain division serves as long as the product fits 64 bits. Otherwise the product is
    // rebuilt as the 128-bit pair hi:lo from 32-bit halves and divided bit by bit.
    uint64_t product;
    if (!__builtin_mul_overflow(a, b, &product))
        return product / c;

    const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    // Three values below 2^32 cannot overflow here; what exceeds 32 bits is carried into hi.
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    // With hi >= c the quotient would be 2^64 or more. Past this test the remainder starts below
    // c, as the long division requires.
    if (hi >= c)
        return std::numeric_limits<uint64_t>::max();

    uint64_t quotient = 0, remainder = hi;
    for (int bit = 63; bit >= 0; --bit) {
        // The bit shifted out counts as a 65th bit of the remainder. When it is set the remainder
        // exceeds c whatever the low 64 bits say, and the wrapping subtraction still gives the
        // right result.
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1u;
        }
    }
    return quotient;
}

int32_t ClampLevel(uint64_t level) noexcept
{
    // A full-scale negative 32-bit signal averages 2^31, one more than int32_t holds, and is
    // reported as 2147483647.
    return static_cast<int32_t>(std::min<uint64_t>(level, std::numeric_limits<int32_t>::max()));
}

uint32_t Magnitude(int32_t v) noexcept
{
    // Negating as unsigned keeps the most negative value defined: INT32_MIN gives 2147483648.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// One trait per sample container: its size, its zero point, the largest
// magnitude a sample can have and the factor that puts its level on the
// reported scale. Partial is the narrowest sum that a run of frames can
// share before it is folded into the 64-bit total.

// Eight-bit PCM is unsigned: 128 is silence.
struct PcmU8
{
    using Partial = uint32_t;
    static constexpr size_t kBytes = 1;
    static constexpr uint32_t kMaxMagnitude = 128;
    // Lifts eight-bit levels to the 16-bit scale: 128 * 256 = 32768.
    static constexpr uint32_t kScale = 256;
    static uint32_t Read(const uint8_t *p) noexcept { return Magnitude(int32_t{p[0]} - 128); }
};

struct PcmS16
{
    using Partial = uint32_t;
    static constexpr size_t kBytes = 2;
    static constexpr uint32_t kMaxMagnitude = 32768;
    static constexpr uint32_t kScale = 1;
    static uint32_t Read(const uint8_t *p) noexcept
    {
        // Assembled byte by byte as little-endian, so the sample may lie at any address. Bytes 00
        // 80 give -32768 and a magnitude of 32768.
        const auto u = static_cast<uint16_t>(p[0] | p[1] << 8);
        return Magnitude(static_cast<int16_t>(u));
    }
};

struct PcmS24
{
    using Partial = uint32_t;
    static constexpr size_t kBytes = 3;
    static constexpr uint32_t kMaxMagnitude = 1u << 23;
    // Levels of this container stay on their own scale, up to 8388608, and are not brought down to
    // the 16-bit range.
    static constexpr uint32_t kScale = 1;
    static uint32_t Read(const uint8_t *p) noexcept
    {
        // The sample is placed in the upper three bytes so that the shift back extends its sign:
        // FF FF FF becomes FFFFFF00, then -1, magnitude 1.
        const uint32_t u = uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
        return Magnitude(static_cast<int32_t>(u) >> 8);
    }
};

// The 64-bit partial sum is needed because 32 bits could be sure to hold only one sample of
// magnitude 2^31.
struct PcmS32
{
    using Partial = uint64_t;
    static constexpr size_t kBytes = 4;
    static constexpr uint32_t kMaxMagnitude = 1u << 31;
    static constexpr uint32_t kScale = 1;
    static uint32_t Read(const uint8_t *p) noexcept
    {
        const uint32_t u = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                           uint32_t{p[3]} << 24;
        return (u >> 31) != 0 ? 0u - u : u;
    }
};

enum class Container { None, U8, S16, S24, S32 };

size_t ContainerBytes(Container c) noexcept
{
    // Indexed by the enumerator's value, so the entries must stay in the order of Container.
    constexpr size_t bytes[] = {0, PcmU8::kBytes, PcmS16::kBytes, PcmS24::kBytes, PcmS32::kBytes};
    return bytes[static_cast<int>(c)];
}

// 8 and 16 bits are read as such; any other depth by the container the
// stride gives it. A sample that would not fit its stride is not read.
Container ChooseContainer(uint16_t bitsPerSample, size_t stride) noexcept
{
    // A 20-bit format with a stride of 3 is read as S24, and a 24-bit one with a stride of 4 as
    // S32. A 16-bit format with a stride of 1 ends as None.
    Container c = Container::None;
    if (bitsPerSample == 8)
        c = Container::U8;
    else if (bitsPerSample == 16)
        c = Container::S16;
    else if (stride == PcmS24::kBytes)
        c = Container::S24;
    else if (stride == PcmS32::kBytes)
        c = Container::S32;
    return ContainerBytes(c) <= stride ? c : Container::None;
}

// The frames one query visits, for one pass of at most kPassChannels channels.
struct FrameRun
{
    const uint8_t *first;  // first sample of the pass's first channel
    size_t frames;         // whole frames inside the history
    size_t blockAlign;
    size_t stride;
    unsigned channels;
    size_t tailBytes;      // bytes of a last frame cut off by the history's end
};

// kChannels is the channel count when it is known at compile time (mono and
// stereo, where the loop over channels would cost more than the samples).
template <class Pcm, unsigned kChannels>
void AccumulateFrames(const FrameRun &run, uint64_t *sums) noexcept
{
    using Partial = typename Pcm::Partial;
    // The most frames whose sum surely fits Partial: 33554431 for U8, 131071 for S16 and 511 for
    // S24. The second bound keeps the cast to size_t lossless where that type is narrower than 64
    // bits.
    constexpr uint64_t kRunLimit = std::min<uint64_t>(
        std::numeric_limits<Partial>::max() / Pcm::kMaxMagnitude, std::numeric_limits<size_t>::max());
    const unsigned channels = kChannels != 0 ? kChannels : run.channels;

    const uint8_t *frame = run.first;
    size_t left = run.frames;
    while (left != 0) {
        const size_t frames = std::min(left, static_cast<size_t>(kRunLimit));
        // Starts from zero for each run; carrying it over would break the limit above and count
        // earlier frames twice.
        Partial partial[CMeterHistory::kPassChannels] = {};
        for (size_t f = 0; f < frames; ++f, frame += run.blockAlign)
            for (unsigned ch = 0; ch < channels; ++ch)
                partial[ch] += Pcm::Read(frame + ch * run.stride);
        for (unsigned ch = 0; ch < channels; ++ch)
            sums[ch] += partial[ch];
        left -= frames;
    }
}

// Adds the samples of a cut-off last frame that lie wholly inside the history. With 16-bit stereo
// and 3 tail bytes, the first channel ends at byte 2 and counts; the second would end at byte 4
// and is left out.
template <class Pcm>
void AccumulateTail(const FrameRun &run, uint64_t *sums) noexcept
{
    if (run.tailBytes == 0)
        return;
    const uint8_t *const frame = run.first + run.frames * run.blockAlign;
    for (unsigned ch = 0; ch < run.channels; ++ch) {
        if (ch * run.stride + Pcm::kBytes <= run.tailBytes)
            sums[ch] += Pcm::Read(frame + ch * run.stride);
    }
}

template <class Pcm>
void Accumulate(const FrameRun &run, uint64_t *sums) noexcept
{
    switch (run.channels) {
    case 1: AccumulateFrames<Pcm, 1>(run, sums); break;
    case 2: AccumulateFrames<Pcm, 2>(run, sums); break;
    default: AccumulateFrames<Pcm, 0>(run, sums); break;
    }
    AccumulateTail<Pcm>(run, sums);
}

// Works through the channels in groups of at most kPassChannels, so the sums fit fixed arrays, at
// the price of one walk over the window for each group.
template <class Pcm>
void MeasureChannels(FrameRun run, unsigned channels, uint64_t windowBytes,
                     int32_t *pLevels) noexcept
{
    // Sum * blockAlign / windowBytes is the mean per frame. For 16-bit stereo, a sum of 100000
    // over 400 bytes gives 100000 * 4 / 400 = 1000.
    const uint64_t factor = uint64_t{run.blockAlign} * Pcm::kScale;
    const uint8_t *const first = run.first;
    const size_t tailBytes = run.tailBytes;
    for (unsigned ch0 = 0; ch0 < channels; ch0 += CMeterHistory::kPassChannels) {
        const size_t skipped = size_t{ch0} * run.stride;
        run.first = first + skipped;
        run.channels = std::min(channels - ch0, CMeterHistory::kPassChannels);
        // The tail is counted from the pass's first channel, so it shrinks by the bytes skipped
        // and must not wrap below zero.
        run.tailBytes = tailBytes > skipped ? tailBytes - skipped : 0;
        uint64_t sums[CMeterHistory::kPassChannels] = {};
        Accumulate<Pcm>(run, sums);
        for (unsigned ch = 0; ch < run.channels; ++ch) {
            const int32_t level = ClampLevel(MulDiv(sums[ch], factor, windowBytes));
            std::memcpy(pLevels + ch0 + ch, &level, sizeof level);
        }
    }
}

void ZeroLevels(unsigned channels, int32_t *pLevels) noexcept
{
    std::memset(pLevels, 0, size_t{channels} * sizeof *pLevels);
}

// Guards the divisions in ComputeInto: block size, channel count and the resulting stride must all
// be nonzero.
bool HasFrames(const TRV7WaveFormat &format) noexcept
{
    return format.nBlockAlign != 0 && format.nChannels != 0 &&
           format.nBlockAlign / format.nChannels != 0;
}

LevelResult NoData(int64_t *ptEnd) noexcept
{
    if (ptEnd)
        *ptEnd = 0;
    return LevelResult::NoData;
}

} // namespace

uint64_t CMeterHistory::StoreBytes(uint32_t length) noexcept
{
    return uint64_t{kDepth} * length;
}

uint8_t CMeterHistory::SilenceFor(uint16_t bitsPerSample) noexcept
{
    return bitsPerSample == 8 ? 0x80 : 0x00;
}

// Sizes the store from the first sample: kDepth times its length in bytes and kDepth times its
// duration. Members are set only after every step has succeeded, so after a failure there is still
// no store and the next sample tries again.
bool CMeterHistory::Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept
{
    int64_t duration, span;
    if (__builtin_sub_overflow(stop, start, &duration) ||
        __builtin_mul_overflow(duration, int64_t{kDepth}, &span))
        return false;

    const uint64_t storeBytes = StoreBytes(length);
    if (static_cast<size_t>(storeBytes) != storeBytes)
        return false;
    std::unique_ptr<uint8_t[]> store(new (std::nothrow) uint8_t[static_cast<size_t>(storeBytes)]);
    if (!store)
        return false;
    // The part not yet captured must measure as level zero, hence the layout's silence byte.
    std::memset(store.get(), silence, static_cast<size_t>(storeBytes));

    m_tHistorySpan = span;
    m_cbHistory = static_cast<int64_t>(storeBytes);
    m_pHistory = std::move(store);
    m_cbChunk = length;
    return true;
}

void CMeterHistory::ChangeLayout(const TRV7CaptureLayout &layout) noexcept
{
    // Bytes kept from a layout that reads differently would be measured as false levels, so they
    // are replaced by the new layout's silence.
    if (m_pHistory && !layout.ReadsLike(m_Layout))
        std::memset(m_pHistory.get(), layout.Silence(), static_cast<size_t>(m_cbHistory));
    m_Layout = layout;
}

void CMeterHistory::CaptureSample(int64_t start, int64_t stop, uint32_t length,
                                  const uint8_t *data, const TRV7CaptureLayout &layout) noexcept
{
    // An empty sample changes nothing, not even the layout or the end time.
    if (length == 0 || !data)
        return;
    ChangeLayout(layout);
    const uint8_t silence = layout.Silence();
    if (!m_pHistory && !Create(start, stop, length, silence))
        return;

    const size_t chunk = m_cbChunk;
    const size_t history = static_cast<size_t>(m_cbHistory);
    uint8_t *const store = m_pHistory.get();
    uint8_t *const newest = store + history - chunk;
    // The regions may overlap, hence memmove. The oldest chunk is dropped and the last one becomes
    // free for the new data.
    std::memmove(store, store + chunk, history - chunk);
    // A shorter sample supplies the end of its chunk, the audio just before
    // its stop time; the front of the chunk, which it does not cover, is silence.
    const size_t taken = std::min<size_t>(length, chunk);
    std::memset(newest, silence, chunk - taken);
    std::memcpy(newest + chunk - taken, data, taken);
    // The end of the store now stands for this time, from which MapWindow measures back.
    m_tHistoryEnd = stop;
}

// Converts a time window to a byte window by proportion. With a span of 1000 and 4000 bytes, a
// start 250 before the end maps to offset 750 * 4000 / 1000 = 3000, and a duration of 100 to 400
// bytes. The offset is not yet aligned to a frame.
TRV7ByteWindow CMeterHistory::MapWindow(int64_t tStart, int64_t tDuration) const noexcept
{
    TRV7ByteWindow window{WindowFit::Outside, 0, 0};
    if (!m_pHistory || tStart == 0 || tStart >= m_tHistoryEnd || m_tHistorySpan <= 0)
        return window;
    // Measured from the end, tStart - begin needs no value beyond 64 bits.
    const uint64_t span = static_cast<uint64_t>(m_tHistorySpan);
    const uint64_t fromEnd = static_cast<uint64_t>(m_tHistoryEnd) - static_cast<uint64_t>(tStart);
    if (fromEnd >= span)
        return window;

    const uint64_t historyBytes = static_cast<uint64_t>(m_cbHistory);
    const uint64_t offset = MulDiv(span - fromEnd, historyBytes, span);
    window.offset = static_cast<int64_t>(offset);
    window.fit = WindowFit::Inside;
    // A duration of zero or less stays Inside with no bytes, which ComputeInto answers with zero
    // levels.
    if (tDuration > 0) {
        const uint64_t bytes = MulDiv(historyBytes, static_cast<uint64_t>(tDuration), span);
        // A window that reaches exactly to the end already counts as Overrun. In the example
        // above, a duration of 250 gives 1000 bytes with 1000 left.
        if (bytes >= historyBytes - offset)
            window.fit = WindowFit::Overrun;
        else
            window.bytes = static_cast<int64_t>(bytes);
    }
    return window;
}

// Needs a window that fits Inside and a format that passed HasFrames; ComputeLevels checks both.
void CMeterHistory::ComputeInto(const TRV7WaveFormat &format, const TRV7ByteWindow &window,
                                int32_t *pLevels) const noexcept
{
    const unsigned channels = format.nChannels;
    if (window.bytes == 0) {
        ZeroLevels(channels, pLevels);
        return;
    }

    const size_t blockAlign = format.nBlockAlign;
    const size_t stride = blockAlign / channels;
    const size_t historyBytes = static_cast<size_t>(m_cbHistory);
    const size_t offset = static_cast<size_t>(window.offset);
    // Rounds down to a frame boundary counted from the start of the store: offset 3002 with 4-byte
    // frames becomes 3000.
    const size_t aligned = offset - offset % blockAlign;
    // The window keeps its length from the aligned offset on, so it visits
    // its length in frames, rounded up.
    const size_t windowBytes = static_cast<size_t>(window.bytes);
    const size_t visited = windowBytes / blockAlign + (windowBytes % blockAlign != 0);
    const size_t whole = (historyBytes - aligned) / blockAlign;

    FrameRun run{};
    run.first = m_pHistory.get() + aligned;
    run.frames = std::min(visited, whole);
    run.blockAlign = blockAlign;
    run.stride = stride;
    // A tail exists only if the window wants more frames than are whole. With 10 history bytes, an
    // aligned offset of 4 and 4-byte frames, one frame is whole and 2 bytes remain.
    run.tailBytes = visited > whole ? historyBytes - aligned - whole * blockAlign : 0;

    switch (ChooseContainer(format.wBitsPerSample, stride)) {
    case Container::U8: MeasureChannels<PcmU8>(run, channels, windowBytes, pLevels); break;
    case Container::S16: MeasureChannels<PcmS16>(run, channels, windowBytes, pLevels); break;
    case Container::S24: MeasureChannels<PcmS24>(run, channels, windowBytes, pLevels); break;
    case Container::S32: MeasureChannels<PcmS32>(run, channels, windowBytes, pLevels); break;
    // A format without a matching reader still counts as measured, with every level zero.
    case Container::None: ZeroLevels(channels, pLevels); break;
    }
}

LevelResult CMeterHistory::ComputeLevels(const TRV7WaveFormat &format, int64_t tStart,
                                         int64_t tDuration, int64_t *ptEnd,
                                         TRV7WaveFormat *pFormatOut,
                                         int32_t *pLevels) const noexcept
{
    const TRV7ByteWindow window = MapWindow(tStart, tDuration);
    // Tested before the pointers, so a window outside the history gives NoData even when output
    // pointers are null.
    if (window.fit == WindowFit::Outside)
        return NoData(ptEnd);
    if (!ptEnd || !pFormatOut || !pLevels)
        return LevelResult::NullPointer;
    if (window.fit == WindowFit::Overrun || !HasFrames(format))
        return NoData(ptEnd);

    // Format and levels are written only on this path; the NoData returns touch at most the end
    // time.
    ComputeInto(format, window, pLevels);
    std::memcpy(pFormatOut, &format, sizeof format);
    *ptEnd = m_tHistoryEnd;
    return LevelResult::Measured;
}
