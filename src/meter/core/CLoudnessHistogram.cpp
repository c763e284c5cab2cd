#include "meter/core/CLoudnessHistogram.h"

#include "meter/core/LoudnessTypes.h"

#include <cmath>
#include <new>

namespace {

// The mean energy at the centre of bin 0, and the ratio from one bin's to the next.
struct BinEnergies
{
    double first;
    double ratio;
};

BinEnergies Energies() noexcept
{
    const double centre = CLoudnessHistogram::kLowest + CLoudnessHistogram::kBinWidth / 2;
    return {std::pow(10.0, (centre - trv7loudness::kLoudnessOffset) / 10.0), std::pow(10.0, CLoudnessHistogram::kBinWidth / 10.0)};
}

} // namespace

bool CLoudnessHistogram::Allocate() noexcept
{
    m_pBins.reset(new (std::nothrow) std::atomic<uint32_t>[kBins]);
    if (!m_pBins)
        return false;
    Clear();
    return true;
}

void CLoudnessHistogram::Clear() noexcept
{
    for (size_t i = 0; i < kBins; ++i)
        m_pBins[i].store(0, std::memory_order_relaxed);
}

void CLoudnessHistogram::Add(double energy) noexcept
{
    if (!(energy > 0.0))
        return;
    const double lufs = trv7loudness::kLoudnessOffset + 10.0 * std::log10(energy);
    if (!(lufs >= kLowest))
        return;
    const double at = (lufs - kLowest) / kBinWidth;
    const size_t bin = at < kBins - 1.0 ? static_cast<size_t>(static_cast<int32_t>(at)) : kBins - 1;
    // The one writer: a load and a store, no read-modify-write.
    m_pBins[bin].store(m_pBins[bin].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool CLoudnessHistogram::MeanEnergy(double *pMean) const noexcept
{
    const BinEnergies e = Energies();
    double sum = 0.0;
    uint32_t count = 0;
    double energy = e.first;
    for (size_t i = 0; i < kBins; ++i, energy *= e.ratio) {
        const uint32_t n = m_pBins[i].load(std::memory_order_relaxed);
        sum += trv7loudness::CountToDouble(n) * energy;
        count += n;
    }
    if (count == 0)
        return false;
    *pMean = sum / trv7loudness::CountToDouble(count);
    return true;
}

void CLoudnessHistogram::GatedLoudness(double relativeGate, double *pLufs) const noexcept
{
    *pLufs = trv7loudness::kLoudnessFloor;
    double mean;
    if (!MeanEnergy(&mean))
        return;
    const double threshold = mean * std::pow(10.0, relativeGate / 10.0);
    const BinEnergies e = Energies();
    double sum = 0.0;
    uint32_t count = 0;
    double energy = e.first;
    for (size_t i = 0; i < kBins; ++i, energy *= e.ratio) {
        if (energy < threshold)
            continue;
        const uint32_t n = m_pBins[i].load(std::memory_order_relaxed);
        sum += trv7loudness::CountToDouble(n) * energy;
        count += n;
    }
    if (count == 0)
        return;
    trv7loudness::EnergyToLoudness(sum / trv7loudness::CountToDouble(count), pLufs);
}

void CLoudnessHistogram::Range(double *pLu) const noexcept
{
    *pLu = 0.0;
    double mean;
    if (!MeanEnergy(&mean))
        return;
    const double threshold = mean * std::pow(10.0, trv7loudness::kRangeRelativeGate / 10.0);
    const BinEnergies e = Energies();
    double energy;
    // The first bin at or above the relative gate: the bins' energies rise.
    size_t first = 0;
    energy = e.first;
    while (first < kBins && energy < threshold) {
        ++first;
        energy *= e.ratio;
    }
    uint32_t gated = 0;
    for (size_t i = first; i < kBins; ++i)
        gated += m_pBins[i].load(std::memory_order_relaxed);
    if (gated < 2)
        return;
    // Ranks below 2^31: conversions the 32-bit build does in SSE2.
    const double last = trv7loudness::CountToDouble(gated - 1);
    const uint32_t low = static_cast<uint32_t>(static_cast<int32_t>(last * trv7loudness::kRangeLowPercentile + 0.5));
    const uint32_t high = static_cast<uint32_t>(static_cast<int32_t>(last * trv7loudness::kRangeHighPercentile + 0.5));
    // The bins that hold ranks low and high; a writer adding meanwhile can
    // only add counts, so the walk ends in the last bin at the latest.
    size_t lowBin = kBins - 1, highBin = kBins - 1;
    bool lowFound = false;
    uint32_t seen = 0;
    for (size_t i = first; i < kBins; ++i) {
        seen += m_pBins[i].load(std::memory_order_relaxed);
        if (!lowFound && seen > low) {
            lowBin = i;
            lowFound = true;
        }
        if (seen > high) {
            highBin = i;
            break;
        }
    }
    if (highBin < lowBin)
        highBin = lowBin;
    *pLu = trv7loudness::CountToDouble(static_cast<uint32_t>(highBin - lowBin)) * kBinWidth;
}
