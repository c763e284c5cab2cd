#pragma once

#include "TRV7AudioLevelMeter.h"

#include <cstdint>
#include <utility>
#include <vector>

// The loudness the meter gave at a reading's end, with --loudness: the
// momentary (400 ms) and short-term (3 s) loudness of the steps that end at
// the last 100 ms step boundary at or before it, the integrated loudness of
// the stream up to that boundary, and the highest true peak of any channel
// in the step before it. NaN: not answered yet (too little audio).
struct LoudnessReading
{
    bool present = false;
    double momentary = 0, shortTerm = 0, integrated = 0, truePeak = 0;
};

// The statistics of one run of frames of the stream, as the meter answered
// them: frames [firstFrame, firstFrame + frames), counted from the stream's
// first frame.
struct LevelReading
{
    LevelReading() = default;
    LevelReading(uint64_t first, uint64_t count, std::vector<TRV7ChannelStatistics> statistics,
                 LoudnessReading figures = {})
        : firstFrame(first), frames(count), channels(std::move(statistics)), loudness(figures)
    {
    }

    uint64_t firstFrame = 0;
    uint64_t frames = 0;
    std::vector<TRV7ChannelStatistics> channels;
    LoudnessReading loudness;
};
