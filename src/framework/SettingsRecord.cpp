/*
 * Writes and reads single length-prefixed settings records on a stream, working in a buffer lent
 * by the caller. The writer formats length field and text together and sends them in one write.
 * The reader needs two steps, because only the parsed length tells how much payload to ask for.
 * Both steps share the buffer, so the length must be taken out before the buffer is prepared for
 * the payload.
 */
#include "framework/SettingsRecord.h"

#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"
#include "support/BoundedFormat.h"

#include <cwchar>

namespace dsf {

namespace {

constexpr ULONG kLengthDigits = kRecordLengthField / sizeof(wchar_t);

// The length field is exactly six decimal digits; anything else is a damaged
// record.
bool ParseRecordLength(const wchar_t *field, ULONG &cbPayload) noexcept
{
    ULONG value = 0;
    for (ULONG i = 0; i < kLengthDigits; ++i) {
        if (field[i] < L'0' || field[i] > L'9')
            return false;
        value = value * 10 + static_cast<ULONG>(field[i] - L'0');
    }
    cbPayload = value;
    return true;
}

HRESULT PrepareBuffer(CDSFSimpleBuffer &buffer, ULONG cb) noexcept
{
    RETURN_IF_FAILED(buffer.Reserve(cb));
    buffer.ZeroFill();
    return S_OK;
}

enum class ReadOutcome { Complete, Short, Failed };

// Success codes are not told apart; the byte count alone decides between Short and Complete.
ReadOutcome ReadBytes(IStream *stream, BYTE *data, ULONG cb) noexcept
{
    ULONG cbRead = 0;
    if (FAILED(stream->Read(data, cb, &cbRead)))
        return ReadOutcome::Failed;
    return cbRead < cb ? ReadOutcome::Short : ReadOutcome::Complete;
}

} // namespace

HRESULT WriteSettingsRecord(IStream *stream, CDSFSimpleBuffer &buffer, ULONG cbMaxRecord,
                            const wchar_t *text) noexcept
{
    if (!stream)
        return E_POINTER;
    const size_t chars = text ? std::wcslen(text) : 0;
    if (chars == 0)
        return E_INVALIDARG;
    // The limit leaves room for the NUL: 499998 characters make a payload of 999998 bytes, which
    // still fits six digits.
    if (chars > kMaxRecordPayload / sizeof(wchar_t) - 1)
        return E_OUTOFMEMORY;
    // For "abc" the payload is (3 + 1) * 2 = 8 bytes and the record 20, written as "000008abc" and
    // its NUL.
    const ULONG cbPayload = static_cast<ULONG>((chars + 1) * sizeof(wchar_t));
    const ULONG cbTotal = kRecordLengthField + cbPayload;
    if (cbTotal > cbMaxRecord)
        return E_OUTOFMEMORY;

    RETURN_IF_FAILED(PrepareBuffer(buffer, cbTotal));
    RETURN_IF_FAILED(StringCbPrintfW(reinterpret_cast<wchar_t *>(buffer.Data()), buffer.Capacity(),
                                     L"%06d%s", static_cast<int>(cbPayload), text));

    ULONG cbWritten = 0;
    RETURN_IF_FAILED(stream->Write(buffer.Data(), cbTotal, &cbWritten));
    return cbWritten < cbTotal ? E_FAIL : S_OK;
}

HRESULT ReadSettingsRecord(IStream *stream, CDSFSimpleBuffer &buffer, ULONG cbMaxRecord,
                           std::wstring &text) noexcept
{
    if (!stream)
        return E_POINTER;
    text.clear();

    RETURN_IF_FAILED(PrepareBuffer(buffer, kRecordLengthField + sizeof(wchar_t)));
    switch (ReadBytes(stream, buffer.Data(), kRecordLengthField)) {
    case ReadOutcome::Failed:
        return S_FALSE;
    case ReadOutcome::Short:
        return E_FAIL;
    case ReadOutcome::Complete:
        break;
    }

    ULONG cbPayload = 0;
    // The size is checked before the buffer is reserved, so a damaged length cannot ask for more
    // than cbMaxRecord.
    if (!ParseRecordLength(reinterpret_cast<const wchar_t *>(buffer.Data()), cbPayload) ||
        cbPayload > cbMaxRecord)
        return E_INVALIDARG;

    RETURN_IF_FAILED(PrepareBuffer(buffer, cbPayload));
    if (cbPayload > 0 && ReadBytes(stream, buffer.Data(), cbPayload) != ReadOutcome::Complete)
        return S_FALSE;

    // An odd last byte is half a character and is dropped.
    const auto *chars = reinterpret_cast<const wchar_t *>(buffer.Data());
    // The scan stops at the payload's end, so a text without a NUL is accepted too.
    const size_t cchPayload = cbPayload / sizeof(wchar_t);
    size_t length = 0;
    while (length < cchPayload && chars[length] != L'\0')
        ++length;
    // The assignment may throw on allocation, and no exception may leave this noexcept function.
    return CallAtComBoundary([&] {
        text.assign(chars, length);
        return S_OK;
    });
}

} // namespace dsf
