#include "meter/core/CLoudnessHistory.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <emmintrin.h>

using namespace trv7loudness;

namespace {

// A reader whose read the writer restarted under it reads again, so often.
constexpr int kReadAttempts = 4;

int64_t FloorDiv(int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) noexcept
{
    return -FloorDiv(-a, b);
}

// The steps [first, first + count) of a ring of `capacity` slots lie in at
// most two runs of slots side by side: run(slot, steps, offset) for each,
// offset the run's first step from `first`.
template <class Run>
void ForEachRun(uint32_t first, uint32_t count, uint32_t capacity, Run &&run) noexcept
{
    const uint32_t slot = first % capacity;
    const uint32_t head = std::min(count, capacity - slot);
    run(slot, head, 0u);
    if (head < count)
        run(0u, count - head, head);
}

// Raises the sample and true peaks of K channels over `steps` slots side by
// side, `place` the first slot's first channel, to `peaks` ([channel][sample,
// true]); a channel's record is Record floats, the two peaks last. The maxima
// stay in registers over the run: a fixed K, a few at a time, so that the
// 32-bit build's eight SSE registers hold them.
template <unsigned K, unsigned Record>
void FoldPeaks(const std::atomic<float> *place, size_t slotFloats, uint32_t steps, float *peaks) noexcept
{
    float sample[K], truePeak[K];
    for (unsigned c = 0; c < K; ++c) {
        sample[c] = peaks[2 * c];
        truePeak[c] = peaks[2 * c + 1];
    }
    for (uint32_t i = 0; i < steps; ++i, place += slotFloats) {
        for (unsigned c = 0; c < K; ++c) {
            const float s = place[Record * c + Record - 2].load(std::memory_order_relaxed);
            const float t = place[Record * c + Record - 1].load(std::memory_order_relaxed);
            sample[c] = s > sample[c] ? s : sample[c];
            truePeak[c] = t > truePeak[c] ? t : truePeak[c];
        }
    }
    for (unsigned c = 0; c < K; ++c) {
        peaks[2 * c] = sample[c];
        peaks[2 * c + 1] = truePeak[c];
    }
}

constexpr unsigned kFoldChannels = 4;

// The first `count` of `channels` channels' peaks over `steps` slots from
// `slot`, each channel's record Record floats.
template <unsigned Record>
void FoldAllPeaks(const std::atomic<float> *slot, unsigned channels, unsigned count, uint32_t steps,
                  float *peaks) noexcept
{
    const size_t slotFloats = size_t{channels} * Record;
    unsigned c = 0;
    for (; c + kFoldChannels <= count; c += kFoldChannels)
        FoldPeaks<kFoldChannels, Record>(slot + Record * c, slotFloats, steps, peaks + 2 * c);
    switch (count - c) {
    case 3: FoldPeaks<3, Record>(slot + Record * c, slotFloats, steps, peaks + 2 * c); break;
    case 2: FoldPeaks<2, Record>(slot + Record * c, slotFloats, steps, peaks + 2 * c); break;
    case 1: FoldPeaks<1, Record>(slot + Record * c, slotFloats, steps, peaks + 2 * c); break;
    default: break;
    }
}

// The integrated loudness and the highest momentary loudness of `n` steps'
// weighted energies, the first of them step `first` at `rate`: 400 ms blocks
// a step apart, each block's mean energy kept in `blocks` for the second gate.
void MomentaryFigures(const float *weighted, uint32_t n, int64_t first, uint32_t rate, double *blocks,
                      TRV7LoudnessFigures *pFigures) noexcept
{
    if (n < kMomentarySteps)
        return;
    // A block's frames repeat every ten steps (ten steps are `rate` frames).
    double frames[10];
    for (int64_t k = 0; k < 10; ++k)
        frames[k] = CountToDouble(static_cast<uint32_t>(StepFirstFrame(first + k + kMomentarySteps, rate) -
                                                        StepFirstFrame(first + k, rate)));
    const uint32_t count = n - kMomentarySteps + 1;
    double gatedSum = 0.0, highest = 0.0;
    uint32_t gated = 0;
    unsigned phase = 0;
    for (uint32_t b = 0; b < count; ++b) {
        const double e = (double{weighted[b]} + weighted[b + 1] + weighted[b + 2] + weighted[b + 3]) / frames[phase];
        phase = phase == 9 ? 0 : phase + 1;
        blocks[b] = e;
        highest = e > highest ? e : highest;
        if (e >= kAbsoluteGateEnergy) {
            gatedSum += e;
            ++gated;
        }
    }
    EnergyToLoudness(highest, &pFigures->maxMomentary);
    if (!gated)
        return;
    const double relativeGate = gatedSum / CountToDouble(gated) * std::pow(10.0, kIntegratedRelativeGate / 10.0);
    const double gate = std::max(relativeGate, kAbsoluteGateEnergy);
    double sum = 0.0;
    uint32_t kept = 0;
    for (uint32_t b = 0; b < count; ++b) {
        if (blocks[b] >= gate) {
            sum += blocks[b];
            ++kept;
        }
    }
    if (kept)
        EnergyToLoudness(sum / CountToDouble(kept), &pFigures->integrated);
}

// The upper half of a positive double's bits: the order of the doubles.
// Taken in an SSE register: the 32-bit build would go through memory.
uint32_t HighWord(double value) noexcept
{
    const __m128i bits = _mm_castpd_si128(_mm_set_sd(value));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bits, 1)));
}

constexpr uint32_t kRankBuckets = 4096;

// The values ranked `low` and `high` (from 0, ascending, low <= high) of
// those at or above `threshold` (> 0) among `count`, none above `largest`:
// the values counted in buckets of their high words, then only the one or
// two buckets that hold the ranks gathered to the front of `values` (which
// this reorders) and ordered there. False with fewer than two such values.
bool SelectRanks(double *values, uint32_t count, double threshold, double largest, uint32_t *buckets,
                 double *pLow, double *pHigh) noexcept
{
    const uint32_t base = HighWord(threshold);
    const uint32_t span = HighWord(largest) - base;
    unsigned shift = 0;
    while ((span >> shift) >= kRankBuckets)
        ++shift;
    const uint32_t used = (span >> shift) + 1;
    std::fill(buckets, buckets + used, 0u);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] >= threshold) {
            ++buckets[(HighWord(values[i]) - base) >> shift];
            ++kept;
        }
    }
    if (kept < 2)
        return false;
    // Ranks below 2^31: conversions the 32-bit build does in SSE2.
    const double last = CountToDouble(kept - 1);
    const uint32_t low = static_cast<uint32_t>(static_cast<int32_t>(last * kRangeLowPercentile + 0.5));
    const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(last * kRangeHighPercentile + 0.5));
    uint32_t lowBucket = 0, highBucket = 0, belowLow = 0, belowHigh = 0, seen = 0;
    bool lowFound = false;
    for (uint32_t b = 0; b < used; ++b) {
        if (!lowFound && seen + buckets[b] > low) {
            lowBucket = b;
            belowLow = seen;
            lowFound = true;
        }
        if (seen + buckets[b] > high) {
            highBucket = b;
            belowHigh = seen;
            break;
        }
        seen += buckets[b];
    }
    // A lower bucket's values are all below a higher one's: among the
    // gathered values, rank low is low - belowLow, rank high follows the
    // low bucket's.
    uint32_t gathered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!(v >= threshold))
            continue;
        const uint32_t b = (HighWord(v) - base) >> shift;
        if (b == lowBucket || b == highBucket)
            values[gathered++] = v;
    }
    const uint32_t lowAt = low - belowLow;
    const uint32_t highAt = highBucket == lowBucket ? high - belowLow : buckets[lowBucket] + (high - belowHigh);
    std::nth_element(values, values + lowAt, values + gathered);
    *pLow = values[lowAt];
    // Everything after lowAt is at or above it now.
    if (highAt > lowAt)
        std::nth_element(values + lowAt + 1, values + highAt, values + gathered);
    *pHigh = values[highAt];
    return true;
}

// The highest short-term loudness and the loudness range of `n` steps'
// weighted energies (n >= kShortTermSteps) at `rate`: the 3 s blocks ending
// at every step boundary from the 30th on. A block holds exactly 3 x rate
// frames, so blocks are compared and gated by their sums. Each sum is a
// block-aligned suffix plus a prefix, of positive terms only: a sliding sum
// without the subtraction that would leave a loud step's rounding in the
// quiet blocks after it. `sums` (n entries) receives the sums.
void ShortTermFigures(const float *weighted, uint32_t n, uint32_t rate, double *sums, uint32_t *buckets,
                      TRV7LoudnessFigures *pFigures) noexcept
{
    // Suffix sums within each run of kShortTermSteps steps from the window's first.
    for (uint32_t start = 0; start < n; start += kShortTermSteps) {
        uint32_t i = std::min(n, start + kShortTermSteps) - 1;
        sums[i] = weighted[i];
        while (i-- > start)
            sums[i] = double{weighted[i]} + sums[i + 1];
    }
    // Block b is steps b to b + 29: the suffix of b's run, and the prefix of
    // the next run up to b + 29 (none when b starts a run).
    const uint32_t count = n - kShortTermSteps + 1;
    double highest = 0.0, gatedSum = 0.0;
    uint32_t gated = 0;
    const double frames = CountToDouble(rate) * (kShortTermSteps / 10);
    const double absoluteGate = kAbsoluteGateEnergy * frames;
    for (uint32_t start = 0; start < count; start += kShortTermSteps) {
        const uint32_t end = std::min(count, start + kShortTermSteps);
        double prefix = 0.0;
        for (uint32_t b = start; b < end; ++b) {
            double sum = sums[b];
            if (b != start) {
                prefix += weighted[b + kShortTermSteps - 1];
                sum += prefix;
            }
            sums[b] = sum;
            highest = sum > highest ? sum : highest;
            if (sum >= absoluteGate) {
                gatedSum += sum;
                ++gated;
            }
        }
    }
    EnergyToLoudness(highest / frames, &pFigures->maxShortTerm);
    if (gated < 2)
        return;
    const double gate =
        std::max(absoluteGate, gatedSum / CountToDouble(gated) * std::pow(10.0, kRangeRelativeGate / 10.0));
    double lowSum, highSum;
    if (SelectRanks(sums, count, gate, highest, buckets, &lowSum, &highSum))
        pFigures->range = 10.0 * std::log10(highSum / lowSum);
}

} // namespace

uint64_t CLoudnessHistory::StepBytes(unsigned channels) noexcept
{
    return sizeof(float) + uint64_t{channels} * 3 * sizeof(float);
}

uint64_t CLoudnessHistory::GroupBytes(unsigned channels) noexcept
{
    return uint64_t{channels} * 2 * sizeof(float);
}

uint32_t CLoudnessHistory::Groups(uint32_t capacity) noexcept
{
    return capacity / kGroupSteps + 2;
}

uint32_t CLoudnessHistory::KeptSteps(unsigned channels, uint32_t spanSteps, uint64_t maxStoreBytes) noexcept
{
    // The places that fit: c = 64 q + r places take c steps' bytes and
    // q + 2 groups'.
    const uint64_t step = StepBytes(channels), group = GroupBytes(channels);
    uint64_t fit = 0;
    if (maxStoreBytes >= 2 * group) {
        const uint64_t room = maxStoreBytes - 2 * group, perGroup = kGroupSteps * step + group;
        fit = room / perGroup * kGroupSteps + std::min<uint64_t>(kGroupSteps - 1, room % perGroup / step);
    }
    uint64_t kept = spanSteps ? spanSteps : 1;
    if (fit < kept + 1)
        kept = fit > 0 ? fit - 1 : 0;
    return static_cast<uint32_t>(std::max<uint64_t>(kept, kShortTermSteps));
}

bool CLoudnessHistory::Allocate(unsigned channels, uint32_t rate, uint32_t steps) noexcept
{
    Free();
    if (channels == 0 || steps == 0 || steps == UINT32_MAX)
        return false;
    const uint32_t capacity = steps + 1;
    const uint64_t floats = uint64_t{capacity} * channels * 3;
    if (floats > SIZE_MAX / sizeof(float))
        return false;
    const uint32_t groups = Groups(capacity);
    m_pWeighted.reset(new (std::nothrow) std::atomic<float>[capacity]);
    m_pChannels.reset(new (std::nothrow) std::atomic<float>[static_cast<size_t>(floats)]);
    m_pGroups.reset(new (std::nothrow) std::atomic<float>[size_t{groups} * channels * 2]);
    if (!m_pWeighted || !m_pChannels || !m_pGroups) {
        Free();
        return false;
    }
    m_nChannels = channels;
    m_nRate = rate;
    m_nCapacity = capacity;
    m_nGroups = groups;
    Restart();
    return true;
}

void CLoudnessHistory::Free() noexcept
{
    m_pWeighted.reset();
    m_pChannels.reset();
    m_pGroups.reset();
    m_nChannels = 0;
    m_nRate = 0;
    m_nCapacity = 0;
    m_nGroups = 0;
    m_cSteps.store(0, std::memory_order_relaxed);
    m_bOrigin = false;
}

uint64_t CLoudnessHistory::StoreBytes() const noexcept
{
    return Allocated() ? uint64_t{m_nCapacity} * StepBytes(m_nChannels) + uint64_t{m_nGroups} * GroupBytes(m_nChannels)
                       : 0;
}

void CLoudnessHistory::Restart() noexcept
{
    uint32_t generation = m_nGeneration.load(std::memory_order_relaxed);
    if ((generation & 1) == 0) {
        m_nGeneration.store(generation + 1, std::memory_order_relaxed);
        // Nothing the restart clears may be seen cleared before the odd count.
        std::atomic_thread_fence(std::memory_order_release);
    }
    m_cSteps.store(0, std::memory_order_release);
    m_bOrigin = false;
}

void CLoudnessHistory::SetOrigin(int64_t origin) noexcept
{
    uint32_t generation = m_nGeneration.load(std::memory_order_relaxed);
    if ((generation & 1) == 0) {
        m_nGeneration.store(++generation, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    const uint64_t bits = static_cast<uint64_t>(origin);
    m_nOriginLow.store(static_cast<uint32_t>(bits), std::memory_order_relaxed);
    m_nOriginHigh.store(static_cast<uint32_t>(bits >> 32), std::memory_order_relaxed);
    m_nGeneration.store(generation + 1, std::memory_order_release);
    m_bOrigin = true;
}

int64_t CLoudnessHistory::Origin() const noexcept
{
    const uint64_t bits = uint64_t{m_nOriginHigh.load(std::memory_order_relaxed)} << 32 |
                          m_nOriginLow.load(std::memory_order_relaxed);
    return static_cast<int64_t>(bits);
}

void CLoudnessHistory::Publish(const double *energies, const float *samplePeaks,
                               const float *truePeaks, double weighted) noexcept
{
    const uint32_t step = m_cSteps.load(std::memory_order_relaxed);
    const size_t slot = step % m_nCapacity;
    m_pWeighted[slot].store(static_cast<float>(weighted), std::memory_order_relaxed);
    std::atomic<float> *place = &m_pChannels[slot * m_nChannels * 3];
    for (unsigned c = 0; c < m_nChannels; ++c, place += 3) {
        place[0].store(static_cast<float>(energies[c]), std::memory_order_relaxed);
        place[1].store(samplePeaks[c], std::memory_order_relaxed);
        place[2].store(truePeaks[c], std::memory_order_relaxed);
    }
    // The step's group: its first step starts the maxima afresh.
    std::atomic<float> *group = &m_pGroups[size_t{step / kGroupSteps % m_nGroups} * m_nChannels * 2];
    const bool fresh = step % kGroupSteps == 0;
    for (unsigned c = 0; c < m_nChannels; ++c, group += 2) {
        const float sample = group[0].load(std::memory_order_relaxed);
        const float truePeak = group[1].load(std::memory_order_relaxed);
        group[0].store(fresh || samplePeaks[c] > sample ? samplePeaks[c] : sample, std::memory_order_relaxed);
        group[1].store(fresh || truePeaks[c] > truePeak ? truePeaks[c] : truePeak, std::memory_order_relaxed);
    }
    m_cSteps.store(step + 1, std::memory_order_release);
}

void CLoudnessHistory::LastSteps(uint32_t steps, double *pEnergy, double *pFrames) const noexcept
{
    const uint32_t count = m_cSteps.load(std::memory_order_relaxed);
    double energy = 0.0;
    for (uint32_t k = count - steps; k != count; ++k)
        energy += m_pWeighted[k % m_nCapacity].load(std::memory_order_relaxed);
    *pEnergy = energy;
    *pFrames = CountToDouble(static_cast<uint32_t>(StepFirstFrame(count, m_nRate) -
                                                   StepFirstFrame(count - steps, m_nRate)));
}

bool CLoudnessHistory::StillValid(uint32_t generation) const noexcept
{
    // The reads before this fence happened before the loads after it see
    // the writer's later stores.
    std::atomic_thread_fence(std::memory_order_acquire);
    return m_nGeneration.load(std::memory_order_relaxed) == generation;
}

bool CLoudnessHistory::BeginWith(uint32_t *pGeneration, int64_t *pOrigin, uint32_t *pSteps) const noexcept
{
    *pGeneration = BeginRead();
    if (*pGeneration & 1)
        return false;
    *pOrigin = Origin();
    *pSteps = m_cSteps.load(std::memory_order_acquire);
    return true;
}

// The oldest step a reader may read while `steps` are published: the writer
// may be filling the place of the one before it.
uint32_t CLoudnessHistory::Oldest(uint32_t steps) const noexcept
{
    return steps >= m_nCapacity ? steps - m_nCapacity + 1 : 0;
}

LoudnessResult CLoudnessHistory::Span(int64_t *ptStart, int64_t *ptEnd) const noexcept
{
    if (!ptStart || !ptEnd)
        return LoudnessResult::NullPointer;
    for (int attempt = 0; attempt < kReadAttempts && Allocated(); ++attempt) {
        uint32_t generation, steps;
        int64_t origin;
        if (!BeginWith(&generation, &origin, &steps))
            return LoudnessResult::NoData;
        if (!StillValid(generation))
            continue;
        if (steps == 0)
            return LoudnessResult::NoData;
        *ptStart = origin + int64_t{Oldest(steps)} * kStepTime;
        *ptEnd = origin + int64_t{steps} * kStepTime;
        return LoudnessResult::Measured;
    }
    return LoudnessResult::NoData;
}

LoudnessResult CLoudnessHistory::EndingAt(int64_t t, uint32_t steps, double *pLufs) const noexcept
{
    if (!pLufs)
        return LoudnessResult::NullPointer;
    for (int attempt = 0; attempt < kReadAttempts && Allocated(); ++attempt) {
        uint32_t generation, count;
        int64_t origin;
        if (!BeginWith(&generation, &origin, &count))
            return LoudnessResult::NoData;
        if (count < steps)
            return LoudnessResult::NoData;
        int64_t relative;
        if (__builtin_sub_overflow(t, origin, &relative))
            return LoudnessResult::OutsideSpan;
        const int64_t end = FloorDiv(relative, kStepTime);
        if (end < int64_t{Oldest(count)} + steps || end > int64_t{count})
            return StillValid(generation) ? LoudnessResult::OutsideSpan : LoudnessResult::NoData;
        const uint32_t last = static_cast<uint32_t>(end);
        double energy = 0.0;
        for (uint32_t k = last - steps; k != last; ++k)
            energy += m_pWeighted[k % m_nCapacity].load(std::memory_order_relaxed);
        if (!StillValid(generation))
            continue;
        if (last - steps < Oldest(m_cSteps.load(std::memory_order_relaxed)))
            return LoudnessResult::OutsideSpan;
        const double frames = CountToDouble(
            static_cast<uint32_t>(StepFirstFrame(last, m_nRate) - StepFirstFrame(last - steps, m_nRate)));
        EnergyToLoudness(energy / frames, pLufs);
        return LoudnessResult::Measured;
    }
    return LoudnessResult::NoData;
}

LoudnessResult CLoudnessHistory::Window(int64_t tStart, int64_t tDuration, TRV7LoudnessFigures *pFigures,
                                        double *pTruePeaks, double *pSamplePeaks, unsigned count) const noexcept
{
    if (!pFigures)
        return LoudnessResult::NullPointer;
    const unsigned peaks = std::min(count, m_nChannels);
    for (int attempt = 0; attempt < kReadAttempts && Allocated(); ++attempt) {
        uint32_t generation, steps;
        int64_t origin;
        if (!BeginWith(&generation, &origin, &steps))
            return LoudnessResult::NoData;
        if (tDuration <= 0)
            return LoudnessResult::NoData;
        int64_t relativeStart, relativeEnd;
        if (__builtin_sub_overflow(tStart, origin, &relativeStart) ||
            __builtin_add_overflow(relativeStart, tDuration, &relativeEnd))
            return LoudnessResult::OutsideSpan;
        const int64_t first = CeilDiv(relativeStart, kStepTime);
        const int64_t end = FloorDiv(relativeEnd, kStepTime);
        if (first >= end)
            return LoudnessResult::NoData;
        if (first < int64_t{Oldest(steps)} || end > int64_t{steps})
            return StillValid(generation) ? LoudnessResult::OutsideSpan : LoudnessResult::NoData;

        // Copy the window's weighted energies and fold its peaks, then check
        // that the writer left them alone meanwhile.
        const uint32_t from = static_cast<uint32_t>(first);
        const uint32_t n = static_cast<uint32_t>(end - first);
        // Scratch: the energies as the store keeps them, the blocks' energies
        // or sums, and the range's buckets.
        std::unique_ptr<float[]> weighted(new (std::nothrow) float[n]);
        std::unique_ptr<double[]> blocks(new (std::nothrow) double[n]);
        std::unique_ptr<uint32_t[]> buckets;
        if (n > kShortTermSteps)
            buckets.reset(new (std::nothrow) uint32_t[kRankBuckets]);
        if (!weighted || !blocks || (n > kShortTermSteps && !buckets))
            return LoudnessResult::OutOfMemory;
        // Per channel, the sample peak and the true peak.
        std::unique_ptr<float[]> folded;
        if ((pTruePeaks || pSamplePeaks) && peaks > 0) {
            folded.reset(new (std::nothrow) float[size_t{peaks} * 2]());
            if (!folded)
                return LoudnessResult::OutOfMemory;
        }
        ForEachRun(from, n, m_nCapacity, [&](uint32_t slot, uint32_t run, uint32_t at) {
            const std::atomic<float> *energy = &m_pWeighted[slot];
            for (uint32_t i = 0; i < run; ++i)
                weighted[at + i] = energy[i].load(std::memory_order_relaxed);
        });
        if (folded)
            FoldWindowPeaks(from, n, peaks, folded.get());
        if (!StillValid(generation))
            continue;
        if (from < Oldest(m_cSteps.load(std::memory_order_relaxed)))
            return LoudnessResult::OutsideSpan;
        for (unsigned c = 0; folded && c < peaks; ++c) {
            if (pSamplePeaks)
                MagnitudeToDecibels(folded[2 * c], &pSamplePeaks[c]);
            if (pTruePeaks)
                MagnitudeToDecibels(folded[2 * c + 1], &pTruePeaks[c]);
        }

        TRV7LoudnessFigures figures{kLoudnessFloor, 0.0, kLoudnessFloor, kLoudnessFloor};
        MomentaryFigures(weighted.get(), n, first, m_nRate, blocks.get(), &figures);
        if (n >= kShortTermSteps)
            ShortTermFigures(weighted.get(), n, m_nRate, blocks.get(), buckets.get(), &figures);
        *pFigures = figures;
        return LoudnessResult::Measured;
    }
    return LoudnessResult::NoData;
}

void CLoudnessHistory::FoldWindowPeaks(uint32_t from, uint32_t n, unsigned count, float *peaks) const noexcept
{
    // The whole groups inside the window from their maxima, the steps before
    // and after them one by one.
    const uint32_t firstGroup = static_cast<uint32_t>((uint64_t{from} + kGroupSteps - 1) / kGroupSteps);
    const uint32_t endGroup = static_cast<uint32_t>((uint64_t{from} + n) / kGroupSteps);
    const uint32_t head = firstGroup < endGroup ? firstGroup * kGroupSteps - from : n;
    auto foldSteps = [&](uint32_t first, uint32_t steps) {
        ForEachRun(first, steps, m_nCapacity, [&](uint32_t slot, uint32_t run, uint32_t) {
            FoldAllPeaks<3>(&m_pChannels[size_t{slot} * m_nChannels * 3], m_nChannels, count, run, peaks);
        });
    };
    foldSteps(from, head);
    if (head == n)
        return;
    ForEachRun(firstGroup, endGroup - firstGroup, m_nGroups, [&](uint32_t slot, uint32_t run, uint32_t) {
        FoldAllPeaks<2>(&m_pGroups[size_t{slot} * m_nChannels * 2], m_nChannels, count, run, peaks);
    });
    const uint32_t tail = endGroup * kGroupSteps;
    foldSteps(tail, from + n - tail);
}
