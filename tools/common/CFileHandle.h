#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Owns one file handle and closes it.
class CFileHandle
{
public:
    CFileHandle() = default;
    ~CFileHandle();
    CFileHandle(CFileHandle &&other) noexcept;
    CFileHandle &operator=(CFileHandle &&other) noexcept;
    CFileHandle(const CFileHandle &) = delete;
    CFileHandle &operator=(const CFileHandle &) = delete;

    // Both report the system error code on failure and leave the handle empty.
    DWORD CreateForWrite(const std::wstring &path);
    DWORD OpenForRead(const std::wstring &path);

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Writes everything or reports the system error code.
    DWORD Write(const void *data, size_t size);
    // Reads up to size bytes; fewer only at the end of the file.
    DWORD Read(void *data, size_t size, size_t &read);
    // Moves the position that Read and Write go on from.
    DWORD Seek(uint64_t offset);
    DWORD Size(uint64_t &size) const;
    HANDLE Get() const { return m_handle; }
    void Close();

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
