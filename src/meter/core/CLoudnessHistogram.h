// The gating of the whole stream in constant memory: block loudness counted
// in bins of 0.002 LU from the absolute gate (-70 LUFS) up to +30 LUFS
// (louder blocks count as +30), 50 000 counters, 200 KB. The gated mean and
// the percentiles read the bins' centres, so that the gated loudness is
// within 0.001 LU, the range within 0.002 LU, of the exact figures over the
// same blocks.
//
// Single writer, any readers: the writer adds and clears; readers read the
// counters with relaxed atomics at any time, and see a state between two
// additions (CLoudnessMeter fences a clear with its generation count).
// Platform-neutral.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CLoudnessHistogram
{
public:
    static constexpr double kLowest = -70.0;  // LUFS
    static constexpr double kHighest = 30.0;
    static constexpr double kBinWidth = 0.002;
    static constexpr size_t kBins = 50000;
    static constexpr size_t kStoreBytes = kBins * sizeof(uint32_t);

    CLoudnessHistogram() noexcept = default;
    CLoudnessHistogram(const CLoudnessHistogram &) = delete;
    CLoudnessHistogram &operator=(const CLoudnessHistogram &) = delete;

    // The counters, all 0. False when they cannot be had.
    bool Allocate() noexcept;
    bool Allocated() const noexcept { return m_pBins != nullptr; }

    // Writer.
    void Clear() noexcept;
    // One block of mean weighted energy `energy` (loudness -0.691 + 10
    // log10(energy)); blocks below the absolute gate are not counted.
    void Add(double energy) noexcept;

    // Readers. The gated loudness: the mean of the blocks at or above the
    // absolute gate, and again of those at or above that mean plus
    // `relativeGate` (LU); kLoudnessFloor without a block.
    void GatedLoudness(double relativeGate, double *pLufs) const noexcept;
    // The loudness range of the blocks counted as short-term values: relative
    // gate -20 LU, then the 95th less the 10th percentile; 0 without two values.
    void Range(double *pLu) const noexcept;

private:
    // The mean energy of the blocks counted; false without one.
    bool MeanEnergy(double *pMean) const noexcept;

    std::unique_ptr<std::atomic<uint32_t>[]> m_pBins;
};
