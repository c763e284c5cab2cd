// True peak as BS.1770-4 Annex 2 measures it: each channel oversampled by a
// polyphase interpolating FIR, the largest magnitude of the oversampled
// signal. Four times below 96 kHz (the annex's factor for 48 kHz), twice from
// 96 kHz up to 192 kHz, so that the oversampled rate is 176.4 kHz or more
// everywhere. The filter is a Hann-windowed sinc of 12 taps per phase, cut
// at the input's Nyquist frequency; its phase 0 is the sample itself, so
// the true peak is never below the sample peak. Floats, four frames at once
// in one SSE register. Platform-neutral.
//
// The interpolation lags the input by kDelay frames: the peak between the
// last frames fed and the next ones is found when the next ones come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CTruePeakMeter
{
public:
    static constexpr unsigned kTaps = 12;  // per phase
    static constexpr unsigned kDelay = kTaps / 2;

    // The oversampling factor at `rate`.
    static unsigned Factor(uint32_t rate) noexcept;

    CTruePeakMeter() noexcept = default;
    CTruePeakMeter(const CTruePeakMeter &) = delete;
    CTruePeakMeter &operator=(const CTruePeakMeter &) = delete;

    // `channels` channels at `rate`, taking up to `blockFrames` frames per
    // call; their past is silence. False, and no meter, when the buffers
    // cannot be had.
    bool Start(uint32_t rate, unsigned channels, size_t blockFrames) noexcept;
    // The past back to silence.
    void Reset() noexcept;

    // Where the caller writes the next frames of `channel` (up to the block
    // size), as floats on full scale 1.0.
    float *Input(unsigned channel) noexcept;
    // Interpolates the `frames` samples written at Input(channel), continuing
    // the ones before, and raises *pPeak to their largest oversampled
    // magnitude (as far as the delay lets it through).
    void Process(unsigned channel, size_t frames, float *pPeak) noexcept;

private:
    // The interpolating phases' taps (phase 0 is the sample itself): three
    // at 4x, one at 2x; each tap four times, for a multiply across four
    // frames. Not over-aligned: the 32-bit runtime's heap gives 8 bytes
    // (the owner of a meter allocates it), so the taps are loaded unaligned.
    float m_Taps[3][kTaps][4] = {};
    unsigned m_nPhases = 0;
    unsigned m_nChannels = 0;
    size_t m_cBlock = 0;
    size_t m_cLine = 0;  // floats per channel: kTaps - 1 of past, then the block
    std::unique_ptr<float[]> m_pLines;
};
