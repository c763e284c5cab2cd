// The allocator the layer supplies when no peer offers one: every sample's
// buffer is carved, aligned, from one block of memory.
#pragma once

#include "platform/baseclasses/CBaseAllocator.h"

class CMemAllocator : public CBaseAllocator
{
public:
    CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr) noexcept;
    ~CMemAllocator() override;

    // The creation function of the factory-table form.
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN outer, HRESULT *phr);
    // A new allocator for a pin that has none: the one way both pins make it.
    static HRESULT Create(IMemAllocator **ppAllocator) noexcept;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::unique_ptr<BYTE[]> m_pBuffer;
};
