#pragma once

#include "makewav/CWavEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

// makewav OUT.wav [--rate HZ] [--bits 8|16|24|32] [--channels N]
//                 [--seconds S] [--sweep | --square A[,A...] [--freq HZ]]
class CMakeWavOptions
{
public:
    // False with a message in error for a command line that cannot be used.
    bool Parse(int argc, wchar_t **argv, std::wstring &error);
    static const wchar_t *Usage();

    // However the channel count is given: a frame of 64 channels of 32 bits
    // still fits a WAV header's 16-bit block alignment.
    static constexpr unsigned kMaxChannels = 64;

    bool help = false; // -h or --help: print the usage, write nothing
    std::wstring output;
    WavFormat format;
    double seconds = 4.0;
    // Empty for the sweep; one amplitude per channel for square waves.
    std::vector<int64_t> amplitudes;
    double hertz = 100.0;

    uint64_t Frames() const;

private:
    bool Check(std::wstring &error);
    bool channelsGiven = false;
};
