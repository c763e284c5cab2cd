// The meter lock: one critical section, held for each whole operation of the
// meter, that a capture waiting for it gets before any query. A host may
// query back to back from several threads; without this the streaming
// thread could wait behind query after query, since a thread that leaves a
// critical section often enters it again before a waiting one wakes. Now a
// capture waits at most for the operations already inside or already past
// their check, one per thread.
#pragma once

#include <windows.h>

#include <atomic>

class CMeterLock
{
public:
    CMeterLock() noexcept
    {
        // Every operation under the lock is short, so a thread that finds it
        // taken spins a while before it sleeps; a sleeping capture would
        // otherwise pay for its wake-up on every sample.
        InitializeCriticalSectionAndSpinCount(&m_cs, kSpinCount);
        InitializeConditionVariable(&m_cvCaptured);
    }
    ~CMeterLock() { DeleteCriticalSection(&m_cs); }
    CMeterLock(const CMeterLock &) = delete;
    CMeterLock &operator=(const CMeterLock &) = delete;

    // The streaming thread's way in: it makes itself known before it waits.
    void LockForCapture() noexcept
    {
        m_cCapturesWaiting.fetch_add(1);
        EnterCriticalSection(&m_cs);
        m_cCapturesWaiting.fetch_sub(1);
    }

    void UnlockAfterCapture() noexcept
    {
        const bool wake = m_bQueriesParked;
        m_bQueriesParked = false;
        LeaveCriticalSection(&m_cs);
        if (wake)
            WakeAllConditionVariable(&m_cvCaptured);
    }

    // Every other operation's way in: while a capture is waiting, it leaves
    // the lock to the capture and comes back after it.
    void Lock() noexcept
    {
        EnterCriticalSection(&m_cs);
        while (m_cCapturesWaiting.load() != 0) {
            m_bQueriesParked = true;
            SleepConditionVariableCS(&m_cvCaptured, &m_cs, INFINITE);
        }
    }

    void Unlock() noexcept { LeaveCriticalSection(&m_cs); }

private:
    static constexpr DWORD kSpinCount = 4000;

    CRITICAL_SECTION m_cs;
    CONDITION_VARIABLE m_cvCaptured;
    std::atomic<long> m_cCapturesWaiting{0};
    bool m_bQueriesParked = false;  // guarded by m_cs
};

class [[nodiscard]] CMeterAutoLock
{
public:
    explicit CMeterAutoLock(CMeterLock *lock) noexcept : m_pLock(lock) { m_pLock->Lock(); }
    ~CMeterAutoLock() { m_pLock->Unlock(); }
    CMeterAutoLock(const CMeterAutoLock &) = delete;
    CMeterAutoLock &operator=(const CMeterAutoLock &) = delete;

private:
    CMeterLock *m_pLock;
};

class [[nodiscard]] CCaptureAutoLock
{
public:
    explicit CCaptureAutoLock(CMeterLock *lock) noexcept : m_pLock(lock)
    {
        m_pLock->LockForCapture();
    }
    ~CCaptureAutoLock() { m_pLock->UnlockAfterCapture(); }
    CCaptureAutoLock(const CCaptureAutoLock &) = delete;
    CCaptureAutoLock &operator=(const CCaptureAutoLock &) = delete;

private:
    CMeterLock *m_pLock;
};
