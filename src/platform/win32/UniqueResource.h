// The one owner of a Windows resource held by a plain value (a string, a
// block, a handle): move-only, freed by its kind's Free on scope exit.
// Each kind names it once: UniqueBstr, UniqueCoTaskMem, UniqueHkey,
// UniqueHmodule.
#pragma once

#include <utility>

template <class T, class Free>
class UniqueResource
{
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : m_value(value) {}
    ~UniqueResource() { reset(); }

    UniqueResource(UniqueResource &&other) noexcept : m_value(other.release()) {}
    UniqueResource &operator=(UniqueResource &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource &) = delete;
    UniqueResource &operator=(const UniqueResource &) = delete;

    T get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != T(); }

    // For an out parameter: what was held is freed first.
    T *put() noexcept
    {
        reset();
        return &m_value;
    }
    // For an in/out parameter that the callee frees or replaces itself.
    T *addressof() noexcept { return &m_value; }
    T release() noexcept { return std::exchange(m_value, T()); }
    void reset(T value = T()) noexcept
    {
        const T old = std::exchange(m_value, value);
        if (old != T() && old != value)
            Free()(old);
    }

private:
    T m_value = T();
};
