#include "CGuardedBytes.h"

#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

size_t PageBytes() noexcept
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void *MapRegion(size_t bytes) noexcept
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool ProtectPage(void *page, size_t bytes) noexcept
{
    DWORD oldProtect;
    return VirtualProtect(page, bytes, PAGE_NOACCESS, &oldProtect) != 0;
}

void UnmapRegion(void *region, size_t) noexcept
{
    VirtualFree(region, 0, MEM_RELEASE);
}

#else

size_t PageBytes() noexcept
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void *MapRegion(size_t bytes) noexcept
{
    void *const region =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return region == MAP_FAILED ? nullptr : region;
}

bool ProtectPage(void *page, size_t bytes) noexcept
{
    return mprotect(page, bytes, PROT_NONE) == 0;
}

void UnmapRegion(void *region, size_t bytes) noexcept
{
    munmap(region, bytes);
}

#endif

} // namespace

CGuardedBytes::CGuardedBytes(const std::vector<uint8_t> &bytes)
    : CGuardedBytes(bytes.data(), bytes.size())
{
}

CGuardedBytes::CGuardedBytes(const uint8_t *bytes, size_t count) : m_cbData(count)
{
    const size_t page = PageBytes();
    const size_t dataPages = (m_cbData + page - 1) / page;
    m_cbRegion = (dataPages + 1) * page;
    m_pRegion = MapRegion(m_cbRegion);
    if (!m_pRegion)
        throw std::bad_alloc();
    auto *const region = static_cast<uint8_t *>(m_pRegion);
    if (!ProtectPage(region + dataPages * page, page)) {
        UnmapRegion(m_pRegion, m_cbRegion);
        throw std::bad_alloc();
    }
    m_pData = region + dataPages * page - m_cbData;
    if (m_cbData != 0)
        std::memcpy(m_pData, bytes, m_cbData);
}

CGuardedBytes::~CGuardedBytes()
{
    UnmapRegion(m_pRegion, m_cbRegion);
}
