#include "meterhost/CReadingQueue.h"

#include <utility>

void CReadingQueue::Push(LevelReading reading)
{
    CAutoLock lock(&m_cs);
    m_readings.push_back(std::move(reading));
}

void CReadingQueue::AddUnmeasured(uint64_t frames)
{
    CAutoLock lock(&m_cs);
    m_unmeasured += frames;
}

std::vector<LevelReading> CReadingQueue::TakeAll()
{
    std::vector<LevelReading> taken;
    CAutoLock lock(&m_cs);
    taken.swap(m_readings);
    return taken;
}

uint64_t CReadingQueue::Unmeasured()
{
    CAutoLock lock(&m_cs);
    return m_unmeasured;
}

void CReadingQueue::SetFailure(HRESULT hr)
{
    CAutoLock lock(&m_cs);
    if (SUCCEEDED(m_failure))
        m_failure = hr;
}

HRESULT CReadingQueue::Failure()
{
    CAutoLock lock(&m_cs);
    return m_failure;
}

void CReadingQueue::AddPassed(uint64_t frames)
{
    CAutoLock lock(&m_cs);
    m_passed += frames;
}

uint64_t CReadingQueue::Passed()
{
    CAutoLock lock(&m_cs);
    return m_passed;
}
