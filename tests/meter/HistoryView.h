// What a history keeps, seen from the test side through the history's own
// reading path: its bytes oldest first, as the one-byte frames an
// accumulating kernel would be handed, and the chunk they come in.
#pragma once

#include "meter/core/CMeterHistory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> HistoryBytesOf(CMeterHistory &history)
{
    std::vector<uint8_t> bytes;
    if (!history.HasHistory())
        return bytes;
    bytes.reserve(static_cast<size_t>(history.HistoryBytes()));
    history.ForEachRun(0, static_cast<size_t>(history.HistoryBytes()), 1,
                       [&bytes](const uint8_t *first, size_t frames) { bytes.insert(bytes.end(), first, first + frames); });
    return bytes;
}

// The history is kDepth chunks; none before the first capture.
inline uint32_t ChunkBytesOf(const CMeterHistory &history)
{
    return static_cast<uint32_t>(history.HistoryBytes() / CMeterHistory::kDepth);
}
