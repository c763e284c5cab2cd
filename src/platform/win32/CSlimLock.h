// A Windows slim reader/writer lock, and the scoped locks that hold it
// shared or exclusive for the life of a block. It needs no clean-up.
#pragma once

#include <windows.h>

class CSlimLock
{
public:
    CSlimLock() noexcept { InitializeSRWLock(&m_lock); }
    CSlimLock(const CSlimLock &) = delete;
    CSlimLock &operator=(const CSlimLock &) = delete;

    void LockShared() noexcept { AcquireSRWLockShared(&m_lock); }
    void UnlockShared() noexcept { ReleaseSRWLockShared(&m_lock); }
    void LockExclusive() noexcept { AcquireSRWLockExclusive(&m_lock); }
    void UnlockExclusive() noexcept { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock;
};

class [[nodiscard]] CSharedAutoLock
{
public:
    explicit CSharedAutoLock(CSlimLock *lock) noexcept : m_pLock(lock) { m_pLock->LockShared(); }
    ~CSharedAutoLock() { m_pLock->UnlockShared(); }
    CSharedAutoLock(const CSharedAutoLock &) = delete;
    CSharedAutoLock &operator=(const CSharedAutoLock &) = delete;

private:
    CSlimLock *m_pLock;
};

class [[nodiscard]] CExclusiveAutoLock
{
public:
    explicit CExclusiveAutoLock(CSlimLock *lock) noexcept : m_pLock(lock) { m_pLock->LockExclusive(); }
    ~CExclusiveAutoLock() { m_pLock->UnlockExclusive(); }
    CExclusiveAutoLock(const CExclusiveAutoLock &) = delete;
    CExclusiveAutoLock &operator=(const CExclusiveAutoLock &) = delete;

private:
    CSlimLock *m_pLock;
};
