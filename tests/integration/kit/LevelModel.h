// An independent model of the meter's history and level query, built from
// the samples that reached the sink, for checking GetLevels answers.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <cstdint>
#include <optional>
#include <vector>

struct SeenSample
{
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    std::vector<BYTE> bytes;
};

struct ExpectedLevels
{
    bool noData = true;
    std::vector<LONG> levels;
};

class HistoryModel
{
public:
    static constexpr int Depth = 8;

    // The history as it stood right after samples[last] was captured.
    HistoryModel(const std::vector<SeenSample> &samples, size_t last);

    REFERENCE_TIME End() const { return m_End; }
    REFERENCE_TIME Span() const { return m_Span; }
    REFERENCE_TIME Begin() const { return m_End - m_Span; }
    int64_t Bytes() const { return m_cbHistory; }

    // The answer the query gives for this window, computed with 64-bit sums;
    // nullopt when the window touches bytes that no full sample supplied or
    // when a sum would leave the 32-bit range (a test must not pick those).
    std::optional<ExpectedLevels> Query(REFERENCE_TIME tStart, REFERENCE_TIME tDuration,
                                        const WAVEFORMATEX &format) const;

private:
    int32_t Sample(int64_t pos, WORD bits) const;

    REFERENCE_TIME m_End = 0;
    REFERENCE_TIME m_Span = 0;
    int64_t m_cbHistory = 0;
    std::vector<BYTE> m_Bytes;
    std::vector<bool> m_Known;
};

// The window, in stream time, that covers history bytes [first, first + count)
// of a model: tStart maps onto `first` and tDuration onto `count` bytes.
struct TimeWindow
{
    REFERENCE_TIME start;
    REFERENCE_TIME duration;
};
TimeWindow WindowForBytes(const HistoryModel &model, int64_t first, int64_t count);
