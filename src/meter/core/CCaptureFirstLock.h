// The meter lock's rule: one section, held for each whole operation of the
// meter, that a capture waiting for it gets before any query. A host may
// query back to back from several threads; without the rule the streaming
// thread could wait behind query after query, since a thread that leaves a
// section often enters it again before a waiting one wakes, and a section
// need not hand itself to its longest waiter. Now a capture waits at most
// for the operations already inside or already past their check, one per
// thread.
//
// The section is given: Enter and Leave; Park, which leaves it, sleeps until
// WakeParked (or a spurious wake-up) and enters it again; WakeParked. No
// Windows header, so that the rule is tested natively too, on a section
// that hands itself out in the order a test chooses.
#pragma once

#include <atomic>
#include <utility>

template <class Section>
class CCaptureFirstLock
{
public:
    template <class... Args>
    explicit CCaptureFirstLock(Args &&...args) noexcept : m_section(std::forward<Args>(args)...)
    {
    }
    CCaptureFirstLock(const CCaptureFirstLock &) = delete;
    CCaptureFirstLock &operator=(const CCaptureFirstLock &) = delete;

    // The streaming thread's way in: it makes itself known before it waits.
    void LockForCapture() noexcept
    {
        m_cCapturesWaiting.fetch_add(1);
        m_section.Enter();
        m_cCapturesWaiting.fetch_sub(1);
    }

    void UnlockAfterCapture() noexcept
    {
        const bool wake = m_bQueriesParked;
        m_bQueriesParked = false;
        m_section.Leave();
        if (wake)
            m_section.WakeParked();
    }

    // Every other operation's way in: while a capture is waiting, it leaves
    // the section to the capture and comes back after it.
    void Lock() noexcept
    {
        m_section.Enter();
        while (m_cCapturesWaiting.load() != 0) {
            m_bQueriesParked = true;
            m_section.Park();
        }
    }

    void Unlock() noexcept { m_section.Leave(); }

private:
    Section m_section;
    std::atomic<long> m_cCapturesWaiting{0};
    bool m_bQueriesParked = false;  // guarded by the section
};
