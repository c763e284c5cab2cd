// A media type that owns its format block and the format's IUnknown, and
// the helpers that manage a plain AM_MEDIA_TYPE the same way. Format blocks
// and whole types come from the COM task allocator, as DirectShow expects.
#pragma once

#include <windows.h>
#include <strmif.h>

// Releases the format block and pUnk and clears them; the type itself stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt);
// Frees a type that CreateMediaType (or a media type enumerator) allocated.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt);
// Deep copy into an uninitialised target. On failure the target holds no
// format block and no pUnk, so freeing it or not is equally safe.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource);
// A task-allocated deep copy, or null when memory runs out.
AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc);
// Traces a pin's refusal of a type: "<pin> refuses type <major>/<sub>:
// <rule>", and " answers <code>" when the rule's own answer is given.
void TraceRefusedType(const wchar_t *pin, const AM_MEDIA_TYPE &type, const wchar_t *rule,
                      HRESULT answer = S_OK) noexcept;

class CMediaType : public AM_MEDIA_TYPE
{
public:
    CMediaType() noexcept;
    explicit CMediaType(const GUID *majortype) noexcept;
    // A copy that runs out of memory leaves an empty type (check IsValid()).
    CMediaType(const AM_MEDIA_TYPE &rt) noexcept;
    CMediaType(const CMediaType &rt) noexcept;
    ~CMediaType();

    // Assignment keeps the old value when the copy cannot be made.
    CMediaType &operator=(const AM_MEDIA_TYPE &rt) noexcept;
    CMediaType &operator=(const CMediaType &rt) noexcept;
    bool operator==(const CMediaType &rt) const noexcept;
    bool operator!=(const CMediaType &rt) const noexcept { return !(*this == rt); }

    // S_OK, or E_OUTOFMEMORY with this type unchanged.
    HRESULT Set(const AM_MEDIA_TYPE &rt) noexcept;

    BOOL IsValid() const noexcept;
    const GUID *Type() const noexcept { return &majortype; }
    void SetType(const GUID *ptype) noexcept { majortype = *ptype; }
    const GUID *Subtype() const noexcept { return &subtype; }
    void SetSubtype(const GUID *ptype) noexcept { subtype = *ptype; }
    const GUID *FormatType() const noexcept { return &formattype; }
    void SetFormatType(const GUID *pformattype) noexcept { formattype = *pformattype; }
    BOOL IsFixedSize() const noexcept { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const noexcept { return bTemporalCompression; }
    ULONG GetSampleSize() const noexcept;
    void SetSampleSize(ULONG sz) noexcept;
    void SetVariableSize() noexcept { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) noexcept { bTemporalCompression = bCompressed; }

    ULONG FormatLength() const noexcept { return cbFormat; }
    BYTE *Format() const noexcept { return pbFormat; }
    // Copies cb bytes into a new format block; FALSE when memory runs out.
    BOOL SetFormat(const BYTE *pformat, ULONG cb) noexcept;
    // Replaces the format block by an uninitialised one of length bytes.
    BYTE *AllocFormatBuffer(ULONG length) noexcept;
    // Grows or shrinks the block, keeping its leading bytes.
    BYTE *ReallocFormatBuffer(ULONG length) noexcept;
    void ResetFormatBuffer() noexcept;
    // Clears everything back to a default, fixed-size type.
    void InitMediaType() noexcept;

    // Whether this type fits the given partial one (GUID_NULL fields of the
    // partial type match anything).
    BOOL MatchesPartial(const CMediaType *ppartial) const noexcept;
    BOOL IsPartiallySpecified() const noexcept;
};
