#include "meter/core/CLoudnessHistory.h"

#include <algorithm>
#include <cmath>
#include <new>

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

// The first frames of consecutive steps, without a division per step: step
// k + 1 begins rate / 10 frames after step k, one more when the tenths of
// the rate add up to another ten.
class CStepClock
{
public:
    CStepClock(int64_t step, uint32_t rate) noexcept
        : m_nWhole(rate / 10), m_nTenths(rate % 10),
          m_nCarry(static_cast<uint32_t>((step % 10) * m_nTenths % 10))
    {
    }
    // The frames of the current step; moves on to the next.
    uint32_t Next() noexcept
    {
        m_nCarry += m_nTenths;
        if (m_nCarry >= 10) {
            m_nCarry -= 10;
            return m_nWhole + 1;
        }
        return m_nWhole;
    }

private:
    uint32_t m_nWhole, m_nTenths, m_nCarry;
};

} // namespace

uint64_t CLoudnessHistory::StepBytes(unsigned channels) noexcept
{
    return sizeof(float) + uint64_t{channels} * 3 * sizeof(float);
}

uint32_t CLoudnessHistory::KeptSteps(unsigned channels, uint32_t spanSteps, uint64_t maxStoreBytes) noexcept
{
    const uint64_t fit = maxStoreBytes / StepBytes(channels);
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
    m_pWeighted.reset(new (std::nothrow) std::atomic<float>[capacity]);
    m_pChannels.reset(new (std::nothrow) std::atomic<float>[static_cast<size_t>(floats)]);
    if (!m_pWeighted || !m_pChannels) {
        Free();
        return false;
    }
    m_nChannels = channels;
    m_nRate = rate;
    m_nCapacity = capacity;
    Restart();
    return true;
}

void CLoudnessHistory::Free() noexcept
{
    m_pWeighted.reset();
    m_pChannels.reset();
    m_nChannels = 0;
    m_nRate = 0;
    m_nCapacity = 0;
    m_cSteps.store(0, std::memory_order_relaxed);
    m_bOrigin = false;
}

uint64_t CLoudnessHistory::StoreBytes() const noexcept
{
    return Allocated() ? uint64_t{m_nCapacity} * StepBytes(m_nChannels) : 0;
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
        std::unique_ptr<double[]> scratch(new (std::nothrow) double[size_t{n} * 2 + 2 + n / kRangeStride]);
        if (!scratch)
            return LoudnessResult::OutOfMemory;
        double *const weighted = scratch.get();
        double *const frameAt = weighted + n;  // frames from the window's start to step i's
        double *const shortTerms = frameAt + n + 1;
        for (uint32_t i = 0; i < n; ++i)
            weighted[i] = m_pWeighted[(from + i) % m_nCapacity].load(std::memory_order_relaxed);
        // Per channel, the sample peak and the true peak.
        std::unique_ptr<float[]> folded;
        if ((pTruePeaks || pSamplePeaks) && peaks > 0) {
            folded.reset(new (std::nothrow) float[size_t{peaks} * 2]());
            if (!folded)
                return LoudnessResult::OutOfMemory;
            for (uint32_t i = 0; i < n; ++i) {
                const std::atomic<float> *place = &m_pChannels[size_t{(from + i) % m_nCapacity} * m_nChannels * 3];
                float *peak = folded.get();
                for (unsigned c = 0; c < peaks; ++c, place += 3, peak += 2) {
                    const float sample = place[1].load(std::memory_order_relaxed);
                    const float truePeak = place[2].load(std::memory_order_relaxed);
                    peak[0] = sample > peak[0] ? sample : peak[0];
                    peak[1] = truePeak > peak[1] ? truePeak : peak[1];
                }
            }
        }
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

        CStepClock clock(from, m_nRate);
        frameAt[0] = 0.0;
        for (uint32_t i = 0; i < n; ++i)
            frameAt[i + 1] = frameAt[i] + CountToDouble(clock.Next());

        TRV7LoudnessFigures figures{kLoudnessFloor, 0.0, kLoudnessFloor, kLoudnessFloor};
        // Gating blocks, a step apart: the absolute gate, then the relative one.
        const double absoluteGate = kAbsoluteGateEnergy;
        double gatedSum = 0.0, highest = 0.0;
        uint32_t gated = 0;
        for (uint32_t b = 0; b + kMomentarySteps <= n; ++b) {
            const double e = (weighted[b] + weighted[b + 1] + weighted[b + 2] + weighted[b + 3]) /
                             (frameAt[b + kMomentarySteps] - frameAt[b]);
            highest = e > highest ? e : highest;
            if (e >= absoluteGate) {
                gatedSum += e;
                ++gated;
            }
        }
        EnergyToLoudness(highest, &figures.maxMomentary);
        if (gated) {
            const double relativeGate = gatedSum / CountToDouble(gated) * std::pow(10.0, kIntegratedRelativeGate / 10.0);
            const double gate = std::max(relativeGate, absoluteGate);
            double sum = 0.0;
            uint32_t kept = 0;
            for (uint32_t b = 0; b + kMomentarySteps <= n; ++b) {
                const double e = (weighted[b] + weighted[b + 1] + weighted[b + 2] + weighted[b + 3]) /
                                 (frameAt[b + kMomentarySteps] - frameAt[b]);
                if (e >= gate) {
                    sum += e;
                    ++kept;
                }
            }
            if (kept)
                EnergyToLoudness(sum / CountToDouble(kept), &figures.integrated);
        }

        // Short-term blocks, a step apart for the highest: a running sum, whose
        // rounding is far below any highest block's energy.
        if (n >= kShortTermSteps) {
            double running = 0.0;
            for (uint32_t i = 0; i < kShortTermSteps; ++i)
                running += weighted[i];
            double best = running / frameAt[kShortTermSteps];
            for (uint32_t b = 1; b + kShortTermSteps <= n; ++b) {
                running += weighted[b + kShortTermSteps - 1] - weighted[b - 1];
                const double e = running / (frameAt[b + kShortTermSteps] - frameAt[b]);
                best = e > best ? e : best;
            }
            EnergyToLoudness(best, &figures.maxShortTerm);

            // The range: short-term values 1 s apart, each summed afresh from
            // its three seconds.
            uint32_t values = 0;
            double sum = 0.0;
            for (uint32_t b = 0; b + kShortTermSteps <= n; b += kRangeStride) {
                double e = 0.0;
                for (uint32_t i = 0; i < kShortTermSteps; ++i)
                    e += weighted[b + i];
                e /= frameAt[b + kShortTermSteps] - frameAt[b];
                if (e >= absoluteGate) {
                    shortTerms[values++] = e;
                    sum += e;
                }
            }
            if (values) {
                const double gate = std::max(absoluteGate, sum / CountToDouble(values) * std::pow(10.0, kRangeRelativeGate / 10.0));
                uint32_t kept = 0;
                for (uint32_t v = 0; v < values; ++v)
                    if (shortTerms[v] >= gate)
                        shortTerms[kept++] = shortTerms[v];
                if (kept >= 2) {
                    const double last = CountToDouble(kept - 1);
                    const uint32_t low = static_cast<uint32_t>(static_cast<int32_t>(last * kRangeLowPercentile + 0.5));
                    const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(last * kRangeHighPercentile + 0.5));
                    std::nth_element(shortTerms, shortTerms + low, shortTerms + kept);
                    const double lowEnergy = shortTerms[low];
                    std::nth_element(shortTerms, shortTerms + high, shortTerms + kept);
                    const double highEnergy = shortTerms[high];
                    figures.range = 10.0 * std::log10(highEnergy / lowEnergy);
                }
            }
        }
        *pFigures = figures;
        return LoudnessResult::Measured;
    }
    return LoudnessResult::NoData;
}
