// One settings record of a filter's stream data: the payload size as six
// decimal digits, then the settings text with its terminating NUL, all in
// UTF-16LE ("%06d%s").
#pragma once

#include "support/CDSFSimpleBuffer.h"

#include <objidl.h>

#include <string>

namespace dsf {

// Six length digits: the largest payload a record can carry.
constexpr ULONG kMaxRecordPayload = 999999;
constexpr ULONG kRecordLengthField = 12;

// E_POINTER for a null stream, E_INVALIDARG for an empty text, E_OUTOFMEMORY
// for a record above cbMaxRecord or above six length digits, E_FAIL for a
// short write; otherwise the buffer's, the formatter's or the write's code.
HRESULT WriteSettingsRecord(IStream *stream, CDSFSimpleBuffer &buffer, ULONG cbMaxRecord,
                            const wchar_t *text) noexcept;

// S_OK with the record's text; S_FALSE when the length field cannot be read
// or the payload is missing or short; E_FAIL when fewer than twelve bytes of
// length field arrive; E_INVALIDARG for a length field that is not six
// digits or a payload above cbMaxRecord.
HRESULT ReadSettingsRecord(IStream *stream, CDSFSimpleBuffer &buffer, ULONG cbMaxRecord,
                           std::wstring &text) noexcept;

} // namespace dsf
