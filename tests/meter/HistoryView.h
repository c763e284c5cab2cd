// What a history keeps, seen from the test side through the history's own
// reading path: its bytes oldest first, as the one-byte frames an
// accumulating kernel would be handed, and the chunk they come in.
#pragma once

#include "meter/core/CMeterHistory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of one generation, oldest first.
inline std::vector<uint8_t> SnapshotBytesOf(const CHistorySnapshot &snapshot)
{
    std::vector<uint8_t> bytes;
    if (!snapshot.HasHistory())
        return bytes;
    bytes.reserve(static_cast<size_t>(snapshot.HistoryBytes()));
    CHistoryBounce bounce;
    snapshot.ForEachRun(0, static_cast<size_t>(snapshot.HistoryBytes()), 1, bounce,
                        [&bytes](const uint8_t *first, size_t frames) { bytes.insert(bytes.end(), first, first + frames); });
    return bytes;
}

inline std::vector<uint8_t> HistoryBytesOf(const CMeterHistory &history)
{
    return SnapshotBytesOf(history.Latest());
}

inline uint32_t ChunkBytesOf(const CMeterHistory &history)
{
    return static_cast<uint32_t>(history.HistoryBytes() / CMeterHistory::kDepth);
}
