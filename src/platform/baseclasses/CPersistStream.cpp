/*
 * Writes and reads the persisted form of a filter's state: a fixed-width decimal version number,
 * then the derived class's data. Save goes through WriteInt, which sends FormatHeader's text in
 * one write, and then WriteToStream. Load goes through ReadInt, which takes one character at a
 * time, and then ReadFromStream. Both must run in that order on the same stream, since each part
 * starts where the one before it ended.
 */
#include "platform/baseclasses/CPersistStream.h"

#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"

#include <vfwmsgs.h>

#include <array>
#include <climits>

namespace {

constexpr size_t kHeaderChars = 12;
constexpr ULONG kHeaderBytes = kHeaderChars * sizeof(WCHAR);

// "%011d " without the C library: a sign takes the place of one digit.
std::array<WCHAR, kHeaderChars> FormatHeader(int n) noexcept
{
    // The magnitude is negated as unsigned because INT_MIN has no positive int. Digits fill
    // indexes 10 down to 0, so -5 first gives 00000000005 and the sign then replaces the leading
    // zero: -0000000005 and a blank. No int has more than ten digits, so the sign never overwrites
    // a significant one.
    std::array<WCHAR, kHeaderChars> text = {};
    unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    text[kHeaderChars - 1] = L' ';
    for (size_t i = kHeaderChars - 1; i-- > 0;) {
        text[i] = static_cast<WCHAR>(L'0' + magnitude % 10);
        magnitude /= 10;
    }
    if (n < 0)
        text[0] = L'-';
    return text;
}

bool IsTerminator(WCHAR c) noexcept
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\0';
}

HRESULT ReadChar(IStream *stream, WCHAR &c) noexcept
{
    ULONG read = 0;
    // A stream can succeed and still deliver fewer bytes at its end, so the count is checked as
    // well.
    RETURN_IF_FAILED(stream->Read(&c, sizeof(c), &read));
    return read == sizeof(c) ? S_OK : E_FAIL;
}

} // namespace

HRESULT WriteInt(IStream *pIStream, int n)
{
    if (!pIStream)
        return E_POINTER;
    const auto text = FormatHeader(n);
    ULONG written = 0;
    RETURN_IF_FAILED(pIStream->Write(text.data(), kHeaderBytes, &written));
    return written == kHeaderBytes ? S_OK : E_FAIL;
}

// Leading zeros are harmless, and a terminator with no digits before it reads as 0. The result
// counts only when hr is S_OK, as every failure returns 0 too.
int ReadInt(IStream *pIStream, HRESULT &hr)
{
    if (!pIStream) {
        hr = E_POINTER;
        return 0;
    }
    WCHAR c = 0;
    hr = ReadChar(pIStream, c);
    if (FAILED(hr))
        return 0;
    const bool negative = c == L'-';
    if (negative) {
        hr = ReadChar(pIStream, c);
        if (FAILED(hr))
            return 0;
    }
    // Accumulated as a magnitude so that INT_MIN reads back and an
    // overlong number is caught before it overflows.
    const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(INT_MIN)
                                              : static_cast<unsigned long long>(INT_MAX);
    unsigned long long magnitude = 0;
    while (c >= L'0' && c <= L'9') {
        magnitude = magnitude * 10 + static_cast<unsigned>(c - L'0');
        // Checked after each digit, so magnitude never grows past ten times the limit plus nine,
        // which fits 64 bits. 2147483648 passes after a minus sign and is refused without one.
        if (magnitude > limit) {
            hr = VFW_E_INVALID_FILE_FORMAT;
            return 0;
        }
        hr = ReadChar(pIStream, c);
        if (FAILED(hr))
            return 0;
    }
    if (!IsTerminator(c)) {
        hr = VFW_E_INVALID_FILE_FORMAT;
        return 0;
    }
    hr = S_OK;
    return negative ? static_cast<int>(0ll - static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
}

CPersistStream::CPersistStream(IUnknown *, HRESULT *) noexcept : m_dwFileVersion(0), m_fDirty(FALSE)
{
}

HRESULT CPersistStream::SetDirty(BOOL fDirty) noexcept
{
    m_fDirty = fDirty;
    return S_OK;
}

STDMETHODIMP CPersistStream::IsDirty()
{
    return m_fDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CPersistStream::Load(LPSTREAM pStm)
{
    if (!pStm)
        return E_POINTER;
    return CallAtComBoundary([&] {
        HRESULT hr = S_OK;
        const int version = ReadInt(pStm, hr);
        RETURN_IF_FAILED(hr);
        // Set before ReadFromStream, so the derived class can choose its layout by version. A
        // version above INT_MAX is saved as a negative number and this cast restores it.
        m_dwFileVersion = static_cast<DWORD>(version);
        return ReadFromStream(pStm);
    });
}

STDMETHODIMP CPersistStream::Save(LPSTREAM pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    return CallAtComBoundary([&] {
        RETURN_IF_FAILED(WriteInt(pStm, static_cast<int>(GetSoftwareVersion())));
        RETURN_IF_FAILED(WriteToStream(pStm));
        // Reached only when both writes succeeded; a failed save leaves the flag as it was.
        m_fDirty = !fClearDirty;
        return S_OK;
    });
}

STDMETHODIMP CPersistStream::GetSizeMax(ULARGE_INTEGER *pcbSize)
{
    if (!pcbSize)
        return E_POINTER;
    return CallAtComBoundary([&] {
        const int own = SizeMax();
        // The header takes 24 bytes, so a SizeMax of 100 gives 124. A negative SizeMax counts as
        // 0.
        pcbSize->QuadPart = kHeaderBytes + static_cast<ULONGLONG>(own > 0 ? own : 0);
        return S_OK;
    });
}

// A class that overrides none of these defaults saves the header alone, with version 0.
HRESULT CPersistStream::WriteToStream(IStream *)
{
    return S_OK;
}

HRESULT CPersistStream::ReadFromStream(IStream *)
{
    return S_OK;
}

int CPersistStream::SizeMax()
{
    return 0;
}

DWORD CPersistStream::GetSoftwareVersion()
{
    return 0;
}
