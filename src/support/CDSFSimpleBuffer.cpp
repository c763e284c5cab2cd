/*
 * Keeps one trv7ipp block, its capacity and its used count in step while callers fill and drain
 * it. Append adds bytes at the end and Consume removes them at the front. A caller that writes
 * through Data() itself gets room from Reserve or Allocate first and reports the count with
 * SetUsed afterwards. Calls that replace or free the block leave earlier Data() pointers stale.
 */
#include "support/CDSFSimpleBuffer.h"

#include <new>
#include <utility>

#include "platform/ipp/AlignedAlloc.h"
#include "platform/ipp/ByteOps.h"
#include "platform/win32/ReturnIfFailed.h"

CDSFSimpleBuffer::~CDSFSimpleBuffer() { Free(); }

CDSFSimpleBuffer::CDSFSimpleBuffer(const CDSFSimpleBuffer &other)
{
    // The copy's capacity is the source's used count; spare room is not carried over. A count
    // above 2147483647 turns negative in the cast, Append refuses it, and the copy throws.
    if (other.m_cbUsed > 0 && other.m_pData != nullptr) {
        if (FAILED(Append(static_cast<LONG>(other.m_cbUsed), other.m_pData)))
            throw std::bad_alloc();
    }
}

// Copy first, then swap: a failed copy leaves this buffer as it was, and
// assigning a buffer to itself keeps its bytes.
CDSFSimpleBuffer &CDSFSimpleBuffer::operator=(const CDSFSimpleBuffer &other)
{
    if (this != &other) {
        CDSFSimpleBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

CDSFSimpleBuffer::CDSFSimpleBuffer(CDSFSimpleBuffer &&other) noexcept { Swap(other); }

CDSFSimpleBuffer &CDSFSimpleBuffer::operator=(CDSFSimpleBuffer &&other) noexcept
{
    if (this != &other) {
        Free();
        Swap(other);
    }
    return *this;
}

void CDSFSimpleBuffer::Swap(CDSFSimpleBuffer &other) noexcept
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_cbCapacity, other.m_cbCapacity);
    std::swap(m_cbUsed, other.m_cbUsed);
}

HRESULT CDSFSimpleBuffer::Reserve(DWORD cb) noexcept
{
    // Success empties the buffer even when the block is kept. A zero request gets past this test
    // only when there is no block.
    if (m_pData != nullptr && m_cbCapacity >= cb) {
        m_cbUsed = 0;
        return S_OK;
    }
    if (cb == 0) {
        m_cbCapacity = 0;
        m_cbUsed = 0;
        return S_OK;
    }
    void *block = m_pData != nullptr ? trv7ipp::Realloc(m_pData, cb) : trv7ipp::Malloc(cb);
    if (block == nullptr) {
        Free();
        return E_OUTOFMEMORY;
    }
    m_pData = static_cast<BYTE *>(block);
    m_cbCapacity = cb;
    m_cbUsed = 0;
    return S_OK;
}

void CDSFSimpleBuffer::ZeroFill() noexcept
{
    if (m_pData != nullptr)
        trv7ipp::Zero(m_pData, m_cbCapacity);
    m_cbUsed = 0;
}

HRESULT CDSFSimpleBuffer::Allocate(DWORD cb) noexcept
{
    Free();
    if (cb == 0)
        return S_FALSE;
    m_pData = static_cast<BYTE *>(trv7ipp::Malloc(cb));
    if (m_pData == nullptr)
        return E_OUTOFMEMORY;
    m_cbCapacity = cb;
    return S_OK;
}

HRESULT CDSFSimpleBuffer::Append(LONG cb, const void *pSource) noexcept
{
    if (pSource == nullptr)
        return E_POINTER;
    if (cb < 0)
        return E_INVALIDARG;
    if (cb == 0)
        return S_FALSE;
    const DWORD n = static_cast<DWORD>(cb);
    if (m_pData == nullptr) {
        const HRESULT hr = Allocate(n);
        RETURN_IF_FAILED(hr);
    }
    if (m_cbUsed > m_cbCapacity)
        return E_FAIL;
    // Subtracting avoids the overflow that m_cbUsed + n could have; the check above keeps the
    // difference from wrapping.
    if (n <= m_cbCapacity - m_cbUsed) {
        trv7ipp::Copy(m_pData + m_cbUsed, pSource, n);
        m_cbUsed += n;
        return S_OK;
    }
    // A capacity that the 32-bit count cannot hold is memory we cannot get.
    if (m_cbCapacity > MAXDWORD - n)
        return E_OUTOFMEMORY;
    // Growth adds n to the whole capacity, not to the used count: capacity 100 with 80 used and 30
    // to add becomes 130 with 110 used. The old block is freed after both copies, so pSource may
    // point into it.
    auto *block = static_cast<BYTE *>(trv7ipp::Malloc(m_cbCapacity + n));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    trv7ipp::Copy(block, m_pData, m_cbUsed);
    trv7ipp::Copy(block + m_cbUsed, pSource, n);
    trv7ipp::Free(m_pData);
    m_pData = block;
    m_cbCapacity += n;
    m_cbUsed += n;
    return S_OK;
}

HRESULT CDSFSimpleBuffer::Consume(DWORD cb) noexcept
{
    if (m_pData == nullptr)
        return S_FALSE;
    if (cb == m_cbUsed) {
        m_cbUsed = 0;
        return S_FALSE;
    }
    if (cb == 0)
        return S_FALSE;
    if (cb > m_cbUsed || m_cbUsed > m_cbCapacity)
        return E_INVALIDARG;
    // The two ranges can overlap, hence Move: with 10 used and 3 consumed, 7 bytes slide down by
    // 3.
    trv7ipp::Move(m_pData, m_pData + cb, m_cbUsed - cb);
    m_cbUsed -= cb;
    return S_OK;
}

HRESULT CDSFSimpleBuffer::SetUsed(DWORD cb) noexcept
{
    if (cb > m_cbCapacity)
        return E_INVALIDARG;
    m_cbUsed = cb;
    return S_OK;
}

void CDSFSimpleBuffer::Free() noexcept
{
    trv7ipp::Free(m_pData);
    m_pData = nullptr;
    m_cbCapacity = 0;
    m_cbUsed = 0;
}
