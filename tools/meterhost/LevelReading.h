#pragma once

#include "TRV7AudioLevelMeter.h"

#include <cstdint>
#include <vector>

// The statistics of one run of frames of the stream, as the meter answered
// them: frames [firstFrame, firstFrame + frames), counted from the stream's
// first frame.
struct LevelReading
{
    uint64_t firstFrame = 0;
    uint64_t frames = 0;
    std::vector<TRV7ChannelStatistics> channels;
};
