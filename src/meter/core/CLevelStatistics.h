// Per-channel statistics of whole frames on full scale: mean absolute
// value, RMS, peak absolute value and clipped samples. Platform-neutral.
//
// An accumulator: Add takes contiguous runs of whole frames, as many as the
// frames come in (a history that wraps around gives more than one run), and
// Finish turns the sums into the figures. Nothing is allocated: the caller's
// figure array holds the running sums until Finish.
#pragma once

#include "meter/core/CSampleLayout.h"
#include "meter/core/KernelIsa.h"

#include <cstddef>
#include <cstdint>

// The layout of the public TRV7ChannelStatistics record.
struct TRV7ChannelFigures
{
    double mean;       // mean absolute value, 1.0 = full scale
    double rms;        // root mean square, 1.0 = full scale
    double peak;       // largest absolute value, 1.0 = full scale
    uint64_t clipped;  // samples at full scale or beyond it
};

// The kernel of a measurable layout built for `isa` (the SSE2 one when the
// processor lacks `isa`): a layout chooses it once, with BestKernelIsa()
// (CSampleLayout::StatisticsKernel); the tests and benchmarks name each
// variant.
TRV7StatisticsKernel ChooseStatisticsKernel(SampleEncoding encoding, size_t containerBytes,
                                            TRV7KernelIsa isa) noexcept;

class CLevelStatistics
{
public:
    // Samples per channel at full scale, by layout: integers 2^(valid bits
    // - 1) (8-bit samples are first taken as x - 128), floats 1.0. Integer
    // samples whose valid bits are fewer than their container's are read
    // from the container's top bits; the padding below is ignored.
    //
    // Clipped: integer samples at either extreme code of their valid bits
    // (-2^(v-1) or 2^(v-1) - 1), float samples of magnitude 1.0 or more.
    // A float NaN or infinity counts as a sample of magnitude 1.0, and so as
    // clipped; a finite 64-bit float beyond 2^64 counts as 2^64, so that
    // every figure stays finite.

    // `figures` has one entry per channel of `layout` (measurable); they are
    // zeroed here and hold running sums until Finish.
    CLevelStatistics(const CSampleLayout &layout, TRV7ChannelFigures *figures) noexcept;
    // The same with another variant of the layout's kernel
    // (ChooseStatisticsKernel), as the tests run every one.
    CLevelStatistics(const CSampleLayout &layout, TRV7StatisticsKernel kernel,
                     TRV7ChannelFigures *figures) noexcept;
    CLevelStatistics(const CLevelStatistics &) = delete;
    CLevelStatistics &operator=(const CLevelStatistics &) = delete;

    // `frames` whole frames, the first at `run`, continuing the ones before.
    void Add(const uint8_t *run, size_t frames) noexcept;
    // Once, after the last Add: the figures on full scale (all 0 without
    // frames).
    void Finish() noexcept;

    uint64_t Frames() const noexcept { return m_cFrames; }

private:
    CSampleLayout m_Layout;
    TRV7StatisticsKernel m_pKernel;
    TRV7ChannelFigures *m_pFigures;
    uint64_t m_cFrames = 0;
};
