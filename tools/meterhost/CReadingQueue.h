#pragma once

#include "meterhost/LevelReading.h"
#include "platform/win32/CCritSec.h"

#include <cstdint>
#include <vector>

// Hands the readings taken on the streaming thread to the thread that shows
// and writes them, in stream order.
class CReadingQueue
{
public:
    // Both are called on the streaming thread; Push may throw std::bad_alloc.
    void Push(LevelReading reading);
    void AddUnmeasured(uint64_t frames);
    void AddPassed(uint64_t frames);
    // The first failure of the meter's answers; later ones are dropped.
    void SetFailure(HRESULT hr);

    std::vector<LevelReading> TakeAll();
    // Frames that passed but that the meter did not answer for.
    uint64_t Unmeasured();
    // Frames of every sample that passed the tap.
    uint64_t Passed();
    HRESULT Failure();

private:
    CCritSec m_cs;
    std::vector<LevelReading> m_readings;
    uint64_t m_unmeasured = 0;
    uint64_t m_passed = 0;
    HRESULT m_failure = S_OK;
};
