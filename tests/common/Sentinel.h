// The sentinel bytes a test fills an answer with before a call, so that it
// sees afterwards what the call wrote and what it left alone.
#pragma once

#include <cstring>

constexpr unsigned char kSentinelByte = 0xA5;

template <class T>
void FillWithSentinel(T &value)
{
    std::memset(&value, kSentinelByte, sizeof value);
}

// Whether `value` still holds only sentinel bytes.
template <class T>
bool HoldsSentinel(const T &value)
{
    T sentinel;
    FillWithSentinel(sentinel);
    return std::memcmp(&value, &sentinel, sizeof value) == 0;
}
