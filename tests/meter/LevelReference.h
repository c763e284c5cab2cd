// The level kernel's answer written plainly from the level formula and this
// meter's decisions, for the tests and the fuzzer that hold every variant
// of the kernel to it: frames are visited from the first kept byte on while
// they begin before the window's end; each sample is read by its container
// (8 bits unsigned around 128, 16 bits signed, other depths by a stride of
// 3 or 4 bytes as signed 24 or 32 bits, nothing else read) only if it lies
// wholly inside the bytes kept; sums are exact, and a level is sum * block
// alignment (* 256 for 8 bits) / window bytes, rounded down and clamped to
// the largest 32-bit level.
#pragma once

#include "meter/core/KernelIsa.h"
#include "meter/core/TRV7WaveFormat.h"

#include <cstdint>
#include <vector>

std::vector<int32_t> ReferenceLevels(const TRV7WaveFormat &format, const std::vector<uint8_t> &kept,
                                     uint64_t windowBytes);

// floor(a * b / c) for c > 0, by schoolbook arithmetic on 128 bits (the
// 32-bit compilers have no wider integer); UINT64_MAX when it does not fit.
uint64_t ReferenceMulDiv(uint64_t a, uint64_t b, uint64_t c);

// The kernel variants this processor runs, the floor first.
std::vector<TRV7KernelIsa> AvailableKernelIsas();
