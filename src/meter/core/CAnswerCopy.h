// A query's figures, gathered apart from the caller's array until the
// answer stands: a try that a capture overtook is dropped, and a no-data
// answer after it must leave the caller's array as it was. Up to kLocal
// channels on the stack; a format of more channels takes one heap block,
// which a query that cannot have it answers without (no data).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

template <class Figure>
class CAnswerCopy
{
public:
    static constexpr size_t kLocal = 64;

    explicit CAnswerCopy(size_t channels) noexcept : m_cChannels(channels)
    {
        if (channels > kLocal)
            m_pHeap.reset(new (std::nothrow) Figure[channels]);
        m_pFigures = channels > kLocal ? m_pHeap.get() : m_Local;
    }
    CAnswerCopy(const CAnswerCopy &) = delete;
    CAnswerCopy &operator=(const CAnswerCopy &) = delete;

    // Null when the heap block could not be had.
    Figure *Figures() const noexcept { return m_pFigures; }

    void CopyTo(Figure *answer) const noexcept
    {
        std::memcpy(answer, m_pFigures, m_cChannels * sizeof(Figure));
    }

private:
    size_t m_cChannels;
    Figure m_Local[kLocal];
    std::unique_ptr<Figure[]> m_pHeap;
    Figure *m_pFigures;
};
