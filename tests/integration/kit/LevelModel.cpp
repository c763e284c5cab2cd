#include "LevelModel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

HistoryModel::HistoryModel(const std::vector<SeenSample> &samples, size_t last)
{
    const size_t chunk = samples.front().bytes.size();
    m_cbHistory = static_cast<int64_t>(chunk) * Depth;
    m_Span = (samples.front().stop - samples.front().start) * Depth;
    m_End = samples[last].stop;
    m_Bytes.assign(static_cast<size_t>(m_cbHistory), 0);
    m_Known.assign(static_cast<size_t>(m_cbHistory), false);
    for (int slot = 0; slot < Depth; ++slot) {
        const int64_t index = static_cast<int64_t>(last) - (Depth - 1) + slot;
        if (index < 0)
            continue;
        const std::vector<BYTE> &bytes = samples[static_cast<size_t>(index)].bytes;
        // A shorter sample ends its chunk; the meter's silence before it is
        // left unknown.
        const size_t count = std::min(chunk, bytes.size());
        const ptrdiff_t first = static_cast<ptrdiff_t>(slot * chunk + chunk - count);
        std::copy_n(bytes.begin(), count, m_Bytes.begin() + first);
        std::fill_n(m_Known.begin() + first, count, true);
    }
}

int32_t HistoryModel::Sample(int64_t pos, WORD bits) const
{
    const BYTE *p = m_Bytes.data() + pos;
    switch (bits) {
    case 8: return static_cast<int32_t>(p[0]) - 128;
    case 16: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case 24: {
        const uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16);
        return static_cast<int32_t>(raw << 8) >> 8;
    }
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
}

std::optional<ExpectedLevels> HistoryModel::Query(REFERENCE_TIME tStart, REFERENCE_TIME tDuration,
                                                  const WAVEFORMATEX &format) const
{
    ExpectedLevels result;
    const REFERENCE_TIME begin = m_End - m_Span;
    if (tStart == 0 || tStart <= begin || tStart >= m_End)
        return result;
    const int32_t windowBytes = static_cast<int32_t>((m_cbHistory * tDuration) / m_Span);
    int32_t offset = static_cast<int32_t>(((tStart - begin) * m_cbHistory) / m_Span);
    if (static_cast<int64_t>(offset) + windowBytes >= m_cbHistory)
        return result;
    const int32_t block = format.nBlockAlign;
    const int32_t channels = format.nChannels;
    if (block <= 0 || channels <= 0 || windowBytes <= 0)
        return std::nullopt;
    offset -= offset % block;
    const int32_t stride = block / channels;
    const int32_t sampleBytes = format.wBitsPerSample == 8 ? 1 : format.wBitsPerSample == 16 ? 2
                                : format.wBitsPerSample == 24 ? 3 : 4;

    std::vector<int64_t> sums(static_cast<size_t>(channels), 0);
    for (int64_t pos = offset; pos < static_cast<int64_t>(offset) + windowBytes; pos += block) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            const int64_t at = pos + static_cast<int64_t>(ch) * stride;
            if (at + sampleBytes > m_cbHistory)
                return std::nullopt;
            for (int32_t b = 0; b < sampleBytes; ++b) {
                if (!m_Known[static_cast<size_t>(at + b)])
                    return std::nullopt;
            }
            sums[static_cast<size_t>(ch)] += std::llabs(Sample(at, format.wBitsPerSample));
        }
    }
    result.noData = false;
    for (int64_t sum : sums) {
        int64_t v = sum * block;
        if (format.wBitsPerSample == 8)
            v *= 256;
        if (v > std::numeric_limits<int32_t>::max())
            return std::nullopt;
        result.levels.push_back(static_cast<LONG>(v / windowBytes));
    }
    return result;
}

TimeWindow WindowForBytes(const HistoryModel &model, int64_t first, int64_t count)
{
    // The smallest times whose byte positions, truncated, are first and count.
    const int64_t span = model.Span();
    const int64_t bytes = model.Bytes();
    const REFERENCE_TIME start = model.Begin() + (first * span + bytes - 1) / bytes;
    const REFERENCE_TIME duration = (count * span + bytes - 1) / bytes;
    return {start, duration};
}
