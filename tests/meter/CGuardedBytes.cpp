#include "CGuardedBytes.h"

#include <cstring>
#include <new>

CGuardedBytes::CGuardedBytes(const std::vector<uint8_t> &bytes) : m_cbData(bytes.size())
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t dataPages = (m_cbData + page - 1) / page;
    const size_t regionBytes = (dataPages + 1) * page;
    m_pRegion = VirtualAlloc(nullptr, regionBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!m_pRegion)
        throw std::bad_alloc();
    auto *const region = static_cast<uint8_t *>(m_pRegion);
    DWORD oldProtect;
    if (!VirtualProtect(region + dataPages * page, page, PAGE_NOACCESS, &oldProtect)) {
        VirtualFree(m_pRegion, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    auto *const data = region + dataPages * page - m_cbData;
    if (m_cbData != 0)
        std::memcpy(data, bytes.data(), m_cbData);
    m_pData = data;
}

CGuardedBytes::~CGuardedBytes()
{
    VirtualFree(m_pRegion, 0, MEM_RELEASE);
}
