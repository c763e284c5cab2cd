// A Windows critical section owned by an object, and the scoped lock that
// enters it for the life of a block.
#pragma once

#include <windows.h>

class CCritSec
{
public:
    CCritSec() noexcept { InitializeCriticalSection(&m_cs); }
    ~CCritSec() { DeleteCriticalSection(&m_cs); }
    CCritSec(const CCritSec &) = delete;
    CCritSec &operator=(const CCritSec &) = delete;

    void Lock() noexcept { EnterCriticalSection(&m_cs); }
    void Unlock() noexcept { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

class [[nodiscard]] CAutoLock
{
public:
    explicit CAutoLock(CCritSec *lock) noexcept : m_pLock(lock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCritSec *m_pLock;
};
