// The meter lock: the rule that a waiting capture goes before any query
// (meter/core/CCaptureFirstLock.h), on a critical section, and its scoped
// guards.
#pragma once

#include "meter/CMeterSection.h"
#include "meter/core/CCaptureFirstLock.h"

using CMeterLock = CCaptureFirstLock<CMeterSection>;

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
