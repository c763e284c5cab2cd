// The level kernel: the mean absolute sample value of each channel over runs
// of PCM frames, read by their sample container (SampleTraits.h), and the
// wide arithmetic it and the window mapping share. Knows nothing of where
// the frames are kept.
#pragma once

#include "meter/core/CSampleLayout.h"
#include "meter/core/KernelIsa.h"
#include "meter/core/TRV7WaveFormat.h"

#include <cstddef>
#include <cstdint>

// Frames that lie one after the other in memory. Only the last run of a
// window may end in a frame cut short, of which tailBytes bytes are readable.
struct TRV7FrameRun
{
    const uint8_t *first;  // first byte of the first frame
    size_t frames;         // whole frames
    size_t tailBytes;      // bytes of a cut-off frame after them, less than a frame
};

// floor(a * b / c) without wrapping, for c > 0; UINT64_MAX when the quotient
// itself does not fit.
uint64_t MulDivFloor(uint64_t a, uint64_t b, uint64_t c) noexcept;

// ceil(a * b / c) the same way.
uint64_t MulDivCeil(uint64_t a, uint64_t b, uint64_t c) noexcept;

// The scaling of one query's sums: a level is sum * factor / windowBytes,
// rounded down and clamped to the largest level, for windowBytes > 0. Every
// channel divides by the same window, and a division of 64 bits costs more
// than a short window's samples (a 32-bit build calls the runtime library
// for it): a quotient that fits a level, of a window and a factor below
// 2^32, is a multiplication by the window's reciprocal and one step, or on
// a 32-bit processor one division of 64 bits by 32.
struct TRV7LevelScale
{
    TRV7LevelScale(uint64_t factor, uint64_t windowBytes) noexcept;
    int32_t LevelOf(uint64_t sum) const noexcept;

    uint64_t factor, windowBytes;
    bool narrow;          // a window and a factor below 2^32
    uint64_t reciprocal;  // floor((2^64 - 1) / windowBytes) when narrow, in a 64-bit build
};

// Whether a format describes frames the kernel can step through: a block
// alignment and a channel count, and at least one byte per channel.
bool HasFrames(const TRV7WaveFormat &format) noexcept;

// Frames that are not walked by lanes (LevelKernel.inc) are walked frame by
// frame, their channels in passes of this many, each with its own sums.
constexpr unsigned kLevelPassChannels = 32;

// The kernel for frames of this depth and size, in the variant for `isa`
// (the SSE2 one when the processor lacks it), chosen once for a layout
// (CSampleLayout::LevelKernel, with BestKernelIsa()): 8 and 16 bits are
// read as such, any other depth by the container that the frame gives
// each channel (3 or 4 bytes).
// A container the kernel cannot read, or a frame without a byte for each
// channel, gives the kernel that answers 0 for every channel.
//
// A kernel writes `channels` levels: the sums of each channel's magnitudes
// over the runs, times the block alignment (and 256 for 8-bit audio),
// divided by windowBytes and clamped to the 32-bit range. windowBytes 0
// gives 0 for every channel.
//
// Every variant gives the same levels: the sums are exact.
TRV7LevelKernel ChooseLevelKernel(uint16_t bitsPerSample, uint16_t blockAlign, uint16_t channels,
                                  TRV7KernelIsa isa) noexcept;
