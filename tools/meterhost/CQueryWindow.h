#pragma once

#include <cstdint>
#include <optional>

// Where the next level query goes: the last 50 ms before the history's end
// time, a little short of it (a window that reaches the end is refused), no
// further back than the history has proved to reach, and never before the
// stream's first sample at time 0 (the history holds nothing earlier).
class CQueryWindow
{
public:
    static constexpr int64_t kLength = 500000; // 50 ms
    static constexpr int64_t kMargin = 10000;  // 1 ms
    static constexpr int64_t kMinLookback = 2 * kMargin;

    struct Window
    {
        int64_t start;
        int64_t duration;
    };

    std::optional<Window> Plan(int64_t end) const;
    // The history proved shorter than the last window reached: look back less.
    // False once it cannot shrink further.
    bool Shrink();
    int64_t Lookback() const { return m_lookback; }

private:
    int64_t m_lookback = kLength + kMargin;
};
