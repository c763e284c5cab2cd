/*
 * Provides an allocator whose samples all share one heap block. Alloc carves the block into equal
 * strides, makes a CMediaSample for each and puts them on the free list; Free undoes this.
 * CreateInstance serves the factory table's creation signature, while Create returns a referenced
 * IMemAllocator directly.
 */
#include "platform/baseclasses/CMemAllocator.h"

#include "platform/baseclasses/CMediaSample.h"
#include "platform/win32/ReturnIfFailed.h"

#include <wrl/client.h>

#include <cstdint>
#include <new>

CMemAllocator::CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr) noexcept
    : CBaseAllocator(name, outer, phr)
{
}

CMemAllocator::~CMemAllocator()
{
    // Samples still out hold a reference to us, so all are back by now.
    Free();
}

// The constructor also receives phr, so a non-null result can come with a failure code that the
// caller must check.
CUnknown *WINAPI CMemAllocator::CreateInstance(LPUNKNOWN outer, HRESULT *phr)
{
    auto *allocator = new (std::nothrow) CMemAllocator(L"CMemAllocator", outer, phr);
    if (!allocator && phr)
        *phr = E_OUTOFMEMORY;
    return allocator;
}

HRESULT CMemAllocator::Create(IMemAllocator **ppAllocator) noexcept
{
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    HRESULT hr = S_OK;
    // CreateInstance answers E_OUTOFMEMORY in hr when it has nothing.
    Microsoft::WRL::ComPtr<IMemAllocator> owner(static_cast<CMemAllocator *>(CreateInstance(nullptr, &hr)));
    // On failure `owner` drops the only reference to any object that was made.
    RETURN_IF_FAILED(hr);
    RETURN_IF_NULL_ALLOC(owner.Get());
    *ppAllocator = owner.Detach();
    return S_OK;
}

HRESULT CMemAllocator::Alloc()
{
    try {
        // With size 1020, prefix 4, count 3 and alignment 16, the stride is 1024 and the total
        // 3092. The sum is kept in 64 bits so that it can be compared with SIZE_MAX on 32-bit
        // builds.
        size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
        // Room for the samples, the first prefix and the alignment slack.
        unsigned long long total = static_cast<unsigned long long>(stride) * m_lCount +
                                   static_cast<unsigned long long>(m_lPrefix) + m_lAlignment;
        if (total > SIZE_MAX)
            return E_OUTOFMEMORY;
        std::unique_ptr<BYTE[]> block(new BYTE[static_cast<size_t>(total)]);
        std::vector<std::unique_ptr<CMediaSample>> samples;
        samples.reserve(static_cast<size_t>(m_lCount));
        auto base = reinterpret_cast<uintptr_t>(block.get()) + static_cast<uintptr_t>(m_lPrefix);
        // Rounds up, which needs a power-of-two alignment. A block at 1000 gives 1004, rounded to
        // 1008, so samples start at 1008, 2032 and 3056. Later samples stay aligned only if the
        // stride is a multiple of the alignment.
        base = (base + static_cast<uintptr_t>(m_lAlignment) - 1) &
               ~(static_cast<uintptr_t>(m_lAlignment) - 1);
        for (LONG n = 0; n < m_lCount; ++n) {
            HRESULT hr = S_OK;
            auto *data = reinterpret_cast<BYTE *>(base + stride * static_cast<size_t>(n));
            samples.push_back(std::make_unique<CMediaSample>(L"CMediaSample", this, &hr, data, m_lSize));
            RETURN_IF_FAILED(hr);
        }
        // Members change only once everything has been built, so a failure above leaves the
        // allocator as it was.
        m_pBuffer = std::move(block);
        m_samples = std::move(samples);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    for (auto &sample : m_samples)
        PushFree(sample.get());
    m_lAllocated = m_lCount;
    return S_OK;
}

void CMemAllocator::Free()
{
    // The list points at samples and the samples point into the block, so they are dropped in that
    // order. No sample may be in use.
    m_pFreeList = nullptr;
    m_lFree = 0;
    m_lAllocated = 0;
    m_samples.clear();
    m_pBuffer.reset();
}
