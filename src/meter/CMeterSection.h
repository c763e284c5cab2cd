// The meter lock's section: a critical section, and the condition variable
// that queries park on while a capture goes first.
#pragma once

#include <windows.h>

class CMeterSection
{
public:
    CMeterSection() noexcept
    {
        // Every operation under the lock is short, so a thread that finds it
        // taken spins a while before it sleeps; a sleeping capture would
        // otherwise pay for its wake-up on every sample.
        InitializeCriticalSectionAndSpinCount(&m_cs, kSpinCount);
        InitializeConditionVariable(&m_cvParked);
    }
    ~CMeterSection() { DeleteCriticalSection(&m_cs); }
    CMeterSection(const CMeterSection &) = delete;
    CMeterSection &operator=(const CMeterSection &) = delete;

    void Enter() noexcept { EnterCriticalSection(&m_cs); }
    void Leave() noexcept { LeaveCriticalSection(&m_cs); }
    void Park() noexcept { SleepConditionVariableCS(&m_cvParked, &m_cs, INFINITE); }
    void WakeParked() noexcept { WakeAllConditionVariable(&m_cvParked); }

private:
    static constexpr DWORD kSpinCount = 4000;

    CRITICAL_SECTION m_cs;
    CONDITION_VARIABLE m_cvParked;
};
