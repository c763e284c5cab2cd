// The format lock: the meter's queries share it, a change of input type
// takes it alone; captures never take it. One word of standard atomics, so
// that readers that meet only each other never sleep: a lock of the
// runtime's would, under contention, wait on an event, which under Wine is a
// call to the server every streaming thread needs as well. A change of type
// is rare and short, so the waiting side yields rather than sleeps; once a
// change asks, new readers wait for it, so that readers back to back cannot
// keep it out. Platform-neutral, and so tested natively under the thread
// sanitizer.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class CFormatLock
{
public:
    CFormatLock() noexcept = default;
    CFormatLock(const CFormatLock &) = delete;
    CFormatLock &operator=(const CFormatLock &) = delete;

    // Named as the standard's scoped locks (std::shared_lock,
    // std::unique_lock) call them.

    void lock_shared() noexcept
    {
        for (;;) {
            uint32_t state = m_State.load(std::memory_order_relaxed);
            if ((state & kChanging) == 0 &&
                m_State.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            std::this_thread::yield();
        }
    }

    void unlock_shared() noexcept { m_State.fetch_sub(1, std::memory_order_release); }

    void lock() noexcept
    {
        for (;;) {
            uint32_t state = m_State.load(std::memory_order_relaxed);
            if ((state & kChanging) == 0 &&
                m_State.compare_exchange_weak(state, state | kChanging, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                break;
            std::this_thread::yield();
        }
        // The readers inside finish; none comes in meanwhile.
        while ((m_State.load(std::memory_order_acquire) & ~kChanging) != 0)
            std::this_thread::yield();
    }

    void unlock() noexcept { m_State.fetch_and(~kChanging, std::memory_order_release); }

private:
    static constexpr uint32_t kChanging = 0x80000000u;
    std::atomic<uint32_t> m_State{0};  // readers inside, and whether a change holds or asks
};
