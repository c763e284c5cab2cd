#include "platform/baseclasses/CMediaType.h"

#include <cstring>

namespace {

// Frees the type's format block and gives it `block`, of `length` bytes, instead.
void ReplaceFormatBlock(AM_MEDIA_TYPE &mt, BYTE *block, ULONG length) noexcept
{
    CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = block;
    mt.cbFormat = length;
}

// A block of the length already held is kept as it is; a new one keeps the
// old bytes that fit when `keep` is set.
BYTE *ResizeFormatBlock(AM_MEDIA_TYPE &mt, ULONG length, bool keep) noexcept
{
    if (length == 0)
        return nullptr;
    if (mt.cbFormat == length)
        return mt.pbFormat;
    auto *block = static_cast<BYTE *>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    if (keep && mt.pbFormat)
        std::memcpy(block, mt.pbFormat, mt.cbFormat < length ? mt.cbFormat : length);
    ReplaceFormatBlock(mt, block, length);
    return block;
}

} // namespace

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource)
{
    if (!pmtTarget || !pmtSource)
        return E_POINTER;
    *pmtTarget = *pmtSource;
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
    pmtTarget->pUnk = nullptr;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        auto *block = static_cast<BYTE *>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!block)
            return E_OUTOFMEMORY;
        std::memcpy(block, pmtSource->pbFormat, pmtSource->cbFormat);
        pmtTarget->pbFormat = block;
        pmtTarget->cbFormat = pmtSource->cbFormat;
    }
    if (pmtSource->pUnk) {
        pmtTarget->pUnk = pmtSource->pUnk;
        pmtTarget->pUnk->AddRef();
    }
    return S_OK;
}

AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc)
{
    if (!pSrc)
        return nullptr;
    auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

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
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &rt);
    if (FAILED(hr))
        return hr;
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
    auto *block = static_cast<BYTE *>(CoTaskMemAlloc(cb));
    if (!block)
        return FALSE;
    std::memcpy(block, pformat, cb);
    ReplaceFormatBlock(*this, block, cb);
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
    ReplaceFormatBlock(*this, nullptr, 0);
}

void CMediaType::InitMediaType() noexcept
{
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE &>(*this) = AM_MEDIA_TYPE();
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
    if (IsEqualGUID(ppartial->formattype, GUID_NULL))
        return TRUE;
    if (!IsEqualGUID(formattype, ppartial->formattype) || cbFormat != ppartial->cbFormat)
        return FALSE;
    return cbFormat == 0 || std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) == 0;
}

BOOL CMediaType::IsPartiallySpecified() const noexcept
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}
