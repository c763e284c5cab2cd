// The framework's growable work buffer: one 32-byte aligned block, its
// capacity and the count of bytes in use from its start.
#pragma once

#include <windows.h>

class CDSFSimpleBuffer
{
public:
    CDSFSimpleBuffer() noexcept = default;
    virtual ~CDSFSimpleBuffer();

    // Throw std::bad_alloc when the copy cannot be made.
    CDSFSimpleBuffer(const CDSFSimpleBuffer &other);
    CDSFSimpleBuffer &operator=(const CDSFSimpleBuffer &other);

    CDSFSimpleBuffer(CDSFSimpleBuffer &&other) noexcept;
    CDSFSimpleBuffer &operator=(CDSFSimpleBuffer &&other) noexcept;

    HRESULT Reserve(DWORD cb) noexcept;
    void ZeroFill() noexcept;
    HRESULT Allocate(DWORD cb) noexcept;
    HRESULT Append(LONG cb, const void *pSource) noexcept;
    HRESULT Consume(DWORD cb) noexcept;
    HRESULT SetUsed(DWORD cb) noexcept;
    void Free() noexcept;

    // For users that hand the block to a system call, a stream or a
    // formatter: they write at most Capacity() bytes into Data().
    BYTE *Data() noexcept { return m_pData; }
    const BYTE *Data() const noexcept { return m_pData; }
    DWORD Capacity() const noexcept { return m_cbCapacity; }
    DWORD Used() const noexcept { return m_cbUsed; }

private:
    void Swap(CDSFSimpleBuffer &other) noexcept;

    // Only the buffer's own operations change these, so the used count
    // never passes the capacity.
    BYTE *m_pData = nullptr;
    DWORD m_cbCapacity = 0;
    DWORD m_cbUsed = 0;
};
