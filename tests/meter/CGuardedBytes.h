// Bytes that end right where an inaccessible page begins, so that a read
// past their end faults instead of passing unseen. Built for Windows and,
// for the native core tests and fuzzers, for POSIX systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CGuardedBytes
{
public:
    explicit CGuardedBytes(const std::vector<uint8_t> &bytes);
    CGuardedBytes(const uint8_t *bytes, size_t count);
    ~CGuardedBytes();
    CGuardedBytes(const CGuardedBytes &) = delete;
    CGuardedBytes &operator=(const CGuardedBytes &) = delete;

    uint8_t *Data() noexcept { return m_pData; }
    const uint8_t *Data() const noexcept { return m_pData; }
    size_t Size() const noexcept { return m_cbData; }

private:
    void *m_pRegion = nullptr;
    size_t m_cbRegion = 0;
    uint8_t *m_pData = nullptr;
    size_t m_cbData = 0;
};
