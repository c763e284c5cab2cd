/*
 * Wraps a single Win32 file handle, with INVALID_HANDLE_VALUE marking an empty object. Opening
 * first closes whatever was held, moving hands the handle over, and destruction closes it. The
 * file operations return a Win32 error code, ERROR_SUCCESS when they work, and large transfers are
 * cut into pieces.
 */
#include "common/CFileHandle.h"

#include <algorithm>
#include <utility>

CFileHandle::~CFileHandle()
{
    Close();
}

CFileHandle::CFileHandle(CFileHandle &&other) noexcept
    : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
{
}

CFileHandle &CFileHandle::operator=(CFileHandle &&other) noexcept
{
    // Without this test a self-move would close the very handle it is meant to keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
    }
    return *this;
}

DWORD CFileHandle::CreateForWrite(const std::wstring &path)
{
    Close();
    // CREATE_ALWAYS empties an existing file. The share mode of 0 keeps the file from being opened
    // elsewhere, or deleted, until this handle is closed.
    m_handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen() ? ERROR_SUCCESS : GetLastError();
}

DWORD CFileHandle::OpenForRead(const std::wstring &path)
{
    Close();
    m_handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen() ? ERROR_SUCCESS : GetLastError();
}

DWORD CFileHandle::Write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const BYTE *>(data);
    while (size > 0) {
        // The pieces are at most 1 MiB, so that a size_t length fits the DWORD parameter: 2.5 MiB
        // goes out as 1, 1 and 0.5.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(m_handle, bytes, part, &written, nullptr))
            return GetLastError();
        // A write that succeeds with no bytes would repeat this loop forever, so it counts as an
        // error.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

DWORD CFileHandle::Read(void *data, size_t size, size_t &read)
{
    auto *bytes = static_cast<BYTE *>(data);
    read = 0;
    while (read < size) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size - read, 1u << 20));
        DWORD got = 0;
        if (!ReadFile(m_handle, bytes + read, part, &got, nullptr))
            return GetLastError();
        // Success with no bytes means the end of the file. That is no error; the caller learns of
        // it from read being less than size.
        if (got == 0)
            break;
        read += got;
    }
    return ERROR_SUCCESS;
}

DWORD CFileHandle::Seek(uint64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(m_handle, to, nullptr, FILE_BEGIN) ? ERROR_SUCCESS : GetLastError();
}

DWORD CFileHandle::Size(uint64_t &size) const
{
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(m_handle, &bytes))
        return GetLastError();
    size = static_cast<uint64_t>(bytes.QuadPart);
    return ERROR_SUCCESS;
}

void CFileHandle::Close()
{
    // The member is emptied as the handle is taken, so a second Close does nothing.
    if (IsOpen())
        CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
}
