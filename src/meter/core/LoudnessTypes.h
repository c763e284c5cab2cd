// The vocabulary the loudness meter's parts share: how a query answers, the
// figures it writes, the floor every quiet figure stops at, and the grid of
// 100 ms steps that stream time is measured on. Platform-neutral.
#pragma once

#include <cmath>
#include <cstdint>

enum class LoudnessResult
{
    Measured,     // the figures written
    NoData,       // nothing written: no measurement (no measurable format,
                  // no capture since the start or reset), or no whole step
                  // (or too few steps) where the query looks
    OutsideSpan,  // nothing written: the window is not wholly inside the kept span
    NullPointer,  // nothing written: a required pointer is null
    OutOfMemory   // nothing written: a window's loudness range could not have its scratch
};

// The figures of a window, or of the whole stream since the measurement
// started. Loudness in LUFS, range in LU. Every figure of a quiet programme
// (no block above the absolute gate, or below the floor) is kLoudnessFloor,
// a range without two gated short-term values 0; never NaN, never infinite.
struct TRV7LoudnessFigures
{
    double integrated;    // BS.1770-4 gated: absolute -70 LUFS, relative -10 LU
    double range;         // EBU Tech 3342: short-term values 100 ms apart, -70 LUFS, -20 LU, 10th to 95th percentile
    double maxMomentary;  // highest 400 ms loudness
    double maxShortTerm;  // highest 3 s loudness
};

namespace trv7loudness {

// The floor of every reported level: loudness (LUFS), true peak (dBTP) and
// sample peak (dBFS). Nothing reads lower, silence included.
constexpr double kLoudnessFloor = -200.0;

// One step of the measurement: 100 ms of stream time, in 100 ns units.
constexpr int64_t kStepTime = 1000000;
// Steps of a momentary block (400 ms) and of a short-term block (3 s); the
// loudness range takes the short-term value of every step (100 ms apart),
// from the 30th step on.
constexpr uint32_t kMomentarySteps = 4;
constexpr uint32_t kShortTermSteps = 30;

// Gates, as BS.1770-4 and Tech 3342 state them.
constexpr double kAbsoluteGate = -70.0;        // LUFS
constexpr double kIntegratedRelativeGate = -10.0;  // LU
constexpr double kRangeRelativeGate = -20.0;       // LU
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;

// The sample rates measured: every rate from 8 kHz to 192 kHz.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

// The first frame of step k at `rate`: floor(k * rate / 10). A step holds
// the frames from its first up to the next step's first, so that step k
// starts exactly k * 100 ms after the stream's first frame whatever the rate
// (at 11025 Hz steps are 1102 or 1103 frames long).
constexpr int64_t StepFirstFrame(int64_t step, uint32_t rate) noexcept
{
    return step * static_cast<int64_t>(rate) / 10;
}

// BS.1770-4's loudness of a mean weighted energy: -0.691 + 10 log10(energy).
constexpr double kLoudnessOffset = -0.691;
// The mean energy of the absolute gate, 10^((-70 + 0.691) / 10).
constexpr double kAbsoluteGateEnergy = 1.1724653045822964e-07;

// A count as a double through the 32-bit signed conversion, the one SSE2
// has: the 32-bit build converts wider or unsigned integers on the x87.
inline double CountToDouble(uint32_t count) noexcept
{
    return static_cast<double>(static_cast<int32_t>(count >> 1)) * 2.0 + static_cast<double>(static_cast<int32_t>(count & 1));
}

// Figures through pointers, never returned: a double that a function of the
// 32-bit build returns comes back on the x87, which the core does not use.
inline void EnergyToLoudness(double energy, double *pLufs) noexcept
{
    *pLufs = kLoudnessFloor;
    if (energy > 0.0) {
        const double lufs = kLoudnessOffset + 10.0 * std::log10(energy);
        if (lufs > kLoudnessFloor)
            *pLufs = lufs;
    }
}

inline void MagnitudeToDecibels(double magnitude, double *pDb) noexcept
{
    *pDb = kLoudnessFloor;
    if (magnitude > 0.0) {
        const double db = 20.0 * std::log10(magnitude);
        if (db > kLoudnessFloor)
            *pDb = db;
    }
}

} // namespace trv7loudness
