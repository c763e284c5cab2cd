// A capture in a given layout, as the meter makes one after a change of
// type: the history takes the layout on, then the bytes.
#pragma once

#include "meter/core/CMeterHistory.h"

inline void CaptureIn(CMeterHistory &history, int64_t start, int64_t stop, uint32_t length,
                      const uint8_t *data, const CSampleLayout &layout)
{
    history.ChangeLayout(layout);
    history.CaptureSample(start, stop, length, data);
}
