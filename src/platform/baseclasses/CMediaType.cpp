/*
 * Manages the two resources a media type can own, its format block and its pUnk reference. The
 * free functions release or deep-copy a plain AM_MEDIA_TYPE, and CMediaType calls them from its
 * constructors, assignments and destructor. New format blocks are built completely before they
 * replace the old one, so a failed allocation leaves a type unchanged. Throughout, cbFormat has to
 * agree with pbFormat, which is why the two are replaced together.
 */
#include "platform/baseclasses/CMediaType.h"

#include "platform/win32/ReturnIfFailed.h"
#include "platform/win32/Trace.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include <wrl/client.h>

#include <cstring>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

// Hands the type's format block to an owner that frees it, and gives the
// type `block`, of `length` bytes, instead.
void ReplaceFormatBlock(AM_MEDIA_TYPE &mt, UniqueCoTaskMem<BYTE> block, ULONG length) noexcept
{
    // The old block is freed when this function returns, after the type already points to the new
    // one.
    const UniqueCoTaskMem<BYTE> old(std::exchange(mt.pbFormat, block.release()));
    mt.cbFormat = length;
}

// A new block of `length` bytes, with the first `length` bytes of `source`
// (which may be shorter, or null) copied in.
UniqueCoTaskMem<BYTE> NewFormatBlock(ULONG length, const BYTE *source, ULONG sourceLength) noexcept
{
    // Bytes beyond the source stay uninitialised: a 100-byte block made from 40 source bytes has
    // 60 that the caller must fill. In a 40-byte block made from 88, only the first 40 are copied.
    UniqueCoTaskMem<BYTE> block(static_cast<BYTE *>(CoTaskMemAlloc(length)));
    if (block && source)
        std::memcpy(block.get(), source, sourceLength < length ? sourceLength : length);
    return block;
}

// A block of the length already held is kept as it is; a new one keeps the
// old bytes that fit when `keep` is set.
BYTE *ResizeFormatBlock(AM_MEDIA_TYPE &mt, ULONG length, bool keep) noexcept
{
    // Null means either a zero length or no memory; in both cases the type keeps its current
    // block. ResetFormatBuffer is the way to drop it.
    if (length == 0)
        return nullptr;
    if (mt.cbFormat == length)
        return mt.pbFormat;
    UniqueCoTaskMem<BYTE> block = NewFormatBlock(length, keep ? mt.pbFormat : nullptr, mt.cbFormat);
    if (!block)
        return nullptr;
    // Read before the move, which empties `block`. The type owns the memory, so the caller must
    // not free the returned pointer.
    BYTE *const result = block.get();
    ReplaceFormatBlock(mt, std::move(block), length);
    return result;
}

} // namespace

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt)
{
    // Each part goes to its owner, which frees it on the way out.
    const UniqueCoTaskMem<BYTE> format(std::exchange(mt.pbFormat, nullptr));
    // Adopted through the address: mingw-w64's ComPtr::Attach adds a reference.
    ComPtr<IUnknown> unk;
    *unk.GetAddressOf() = std::exchange(mt.pUnk, nullptr);
    // The length must follow the null pointer, since comparisons and copies rely on cbFormat.
    mt.cbFormat = 0;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    // Declared first so that the structure itself is freed last, after FreeMediaType has used it.
    // Null is accepted and does nothing.
    const UniqueCoTaskMem<AM_MEDIA_TYPE> whole(pmt);
    if (pmt)
        FreeMediaType(*pmt);
}

// The target is overwritten without being freed, so it must not own anything yet.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource)
{
    if (!pmtTarget || !pmtSource)
        return E_POINTER;
    *pmtTarget = *pmtSource;
    // The assignment also copied the source's pointers. They are cleared before the allocation
    // that can fail, or the target would share resources it does not own.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
    pmtTarget->pUnk = nullptr;
    // A source with a length but no block is copied as having no format, with cbFormat zero.
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        UniqueCoTaskMem<BYTE> block = NewFormatBlock(pmtSource->cbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
        RETURN_IF_NULL_ALLOC(block.get());
        ReplaceFormatBlock(*pmtTarget, std::move(block), pmtSource->cbFormat);
    }
    // The temporary ComPtr adds a reference and Detach passes it on to the target.
    pmtTarget->pUnk = ComPtr<IUnknown>(pmtSource->pUnk).Detach();
    return S_OK;
}

AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc)
{
    if (!pSrc)
        return nullptr;
    UniqueCoTaskMem<AM_MEDIA_TYPE> pmt(static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE))));
    // A failed copy leaves nothing in the target to release, so freeing the structure alone is
    // enough. A null source also gives null.
    if (!pmt || FAILED(CopyMediaType(pmt.get(), pSrc)))
        return nullptr;
    return pmt.release();
}

// Zeroing the base first is required: InitMediaType frees the current contents and would otherwise
// act on garbage pointers.
CMediaType::CMediaType() noexcept : AM_MEDIA_TYPE()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID *majortype) noexcept : CMediaType()
{
    if (majortype)
        SetType(majortype);
}

CMediaType::CMediaType(const AM_MEDIA_TYPE &rt) noexcept : CMediaType()
{
    Set(rt);
}

CMediaType::CMediaType(const CMediaType &rt) noexcept : CMediaType()
{
    Set(rt);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &rt) noexcept
{
    Set(rt);
    return *this;
}

CMediaType &CMediaType::operator=(const CMediaType &rt) noexcept
{
    Set(rt);
    return *this;
}

// Compares only the three GUIDs and the format bytes. Sample size, the fixed-size and compression
// flags and pUnk play no part, so types differing only there are equal.
bool CMediaType::operator==(const CMediaType &rt) const noexcept
{
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE &rt) noexcept
{
    if (&rt == this)
        return S_OK;
    // A plain AM_MEDIA_TYPE has no destructor, so the bitwise assignment below hands its block and
    // reference to this object without freeing them twice.
    AM_MEDIA_TYPE copy;
    RETURN_IF_FAILED(CopyMediaType(&copy, &rt));
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE &>(*this) = copy;
    return S_OK;
}

BOOL CMediaType::IsValid() const noexcept
{
    return !IsEqualGUID(majortype, GUID_NULL);
}

ULONG CMediaType::GetSampleSize() const noexcept
{
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz) noexcept
{
    // Zero stands for variable size. lSampleSize then keeps its old value, which GetSampleSize
    // hides: after sizes 4 and 0 the field is still 4 but the getter answers 0.
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(const BYTE *pformat, ULONG cb) noexcept
{
    if (cb != 0 && !pformat)
        return FALSE;
    if (cb == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    // Copied before the old block goes, so pformat may point into this type's own format.
    UniqueCoTaskMem<BYTE> block = NewFormatBlock(cb, pformat, cb);
    if (!block)
        return FALSE;
    ReplaceFormatBlock(*this, std::move(block), cb);
    return TRUE;
}

BYTE *CMediaType::AllocFormatBuffer(ULONG length) noexcept
{
    return ResizeFormatBlock(*this, length, false);
}

BYTE *CMediaType::ReallocFormatBuffer(ULONG length) noexcept
{
    return ResizeFormatBlock(*this, length, true);
}

void CMediaType::ResetFormatBuffer() noexcept
{
    ReplaceFormatBlock(*this, UniqueCoTaskMem<BYTE>(), 0);
}

void CMediaType::InitMediaType() noexcept
{
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE &>(*this) = AM_MEDIA_TYPE();
    // The default is fixed-size samples of one byte, not the variable size an all-zero structure
    // would mean.
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

BOOL CMediaType::MatchesPartial(const CMediaType *ppartial) const noexcept
{
    if (!ppartial)
        return FALSE;
    auto fits = [](const GUID &mine, const GUID &wanted) {
        return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(mine, wanted);
    };
    if (!fits(majortype, ppartial->majortype) || !fits(subtype, ppartial->subtype))
        return FALSE;
    // Without a format type the partial type's block is ignored. With one, length and bytes must
    // match exactly, so a partial type naming a format but carrying no block fits only types
    // without a block.
    if (IsEqualGUID(ppartial->formattype, GUID_NULL))
        return TRUE;
    if (!IsEqualGUID(formattype, ppartial->formattype) || cbFormat != ppartial->cbFormat)
        return FALSE;
    return cbFormat == 0 || std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) == 0;
}

// An open subtype alone does not make a type partial.
BOOL CMediaType::IsPartiallySpecified() const noexcept
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

void TraceRefusedType(const wchar_t *pin, const AM_MEDIA_TYPE &type, const wchar_t *rule, HRESULT answer) noexcept
{
    // Only the first field of each GUID is traced. For a FourCC subtype that is the code itself,
    // so YUY2 shows as 32595559.
    const auto major = static_cast<unsigned long>(type.majortype.Data1);
    const auto sub = static_cast<unsigned long>(type.subtype.Data1);
    if (answer == S_OK)
        Trace(TraceCategory::Format, L"%ls refuses type %08lX/%08lX: %ls", pin, major, sub, rule);
    else
        Trace(TraceCategory::Format, L"%ls refuses type %08lX/%08lX: %ls answers 0x%08lX", pin, major, sub, rule,
              static_cast<unsigned long>(answer));
}
