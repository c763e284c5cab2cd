// The K-weighting of BS.1770-4: the shelving pre-filter and the RLB
// high-pass, two biquads in cascade per channel, in double. BS.1770-4 gives
// their coefficients at 48 kHz only; Design derives them at any rate from
// the analog prototypes behind those figures (centre frequency, Q and, for
// the shelf, gain): through the bilinear transform, prewarped at the centre
// frequencies, as the standard's own figures are (48 kHz gives them
// exactly), from 32 kHz up; below, where the bilinear transform bends the
// shelf out of shape near the Nyquist frequency, a shelf whose magnitude is
// matched to the analog one. Every rate from 8 to 192 kHz so has the
// response of 48 kHz, within 0.01 dB up to 0.45 of the rate (0.035 dB at
// 8 kHz); the high-pass keeps the standard's passband gain at every rate.
// Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CKWeightingFilter
{
public:
    // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };

    static void Design(uint32_t rate, Biquad *pShelf, Biquad *pHighPass) noexcept;

    CKWeightingFilter() noexcept = default;
    CKWeightingFilter(const CKWeightingFilter &) = delete;
    CKWeightingFilter &operator=(const CKWeightingFilter &) = delete;

    // The filter of `channels` channels at `rate`, its state zero. False,
    // and no filter, when its state cannot be had.
    bool Start(uint32_t rate, unsigned channels) noexcept;
    // The state back to zero: the next sample is the first one.
    void Reset() noexcept;

    // Doubles per frame of Process's input: the channels, made even.
    unsigned Stride() const noexcept { return m_nStride; }

    // Filters `frames` frames of Stride() doubles each (channel c of frame f
    // at samples[f * Stride() + c]; the padding channel reads 0), continuing
    // the frames before, and adds each channel's sum of the squares of its
    // weighted samples to sums[c] (Stride() entries).
    void Process(const double *samples, size_t frames, double *sums) noexcept;

private:
    Biquad m_Shelf{}, m_HighPass{};
    double m_dEnergyGain = 1.0;
    unsigned m_nStride = 0;
    // Per channel: the shelf's two state values, then the high-pass's.
    std::unique_ptr<double[]> m_pState;
};
