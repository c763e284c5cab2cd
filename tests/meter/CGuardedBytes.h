// Bytes that end right where an inaccessible page begins, so that a read
// past their end faults instead of passing unseen.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CGuardedBytes
{
public:
    explicit CGuardedBytes(const std::vector<uint8_t> &bytes);
    ~CGuardedBytes();
    CGuardedBytes(const CGuardedBytes &) = delete;
    CGuardedBytes &operator=(const CGuardedBytes &) = delete;

    const uint8_t *Data() const noexcept { return m_pData; }
    size_t Size() const noexcept { return m_cbData; }

private:
    void *m_pRegion = nullptr;
    const uint8_t *m_pData = nullptr;
    size_t m_cbData = 0;
};
