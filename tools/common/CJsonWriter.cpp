/*
 * Appends JSON to one string while a stack keeps a flag for each open object or array. Keys and
 * values pass through BeginValue, which places the commas, line breaks and indentation. A key
 * leaves a flag behind so that its value follows on the same line. The caller has to pair the
 * begin and end calls and give a key before each member of an object.
 */
#include "common/CJsonWriter.h"

#include "common/TextOutput.h"


namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// Prepares the place for a key or value. For the second element of an outermost array it appends a
// comma, a line break and two spaces.
void CJsonWriter::BeginValue()
{
    // The key has already written the comma and the indentation for this member.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // The outermost value has no container, so it needs no separator.
    if (m_filled.empty())
        return;
    if (m_filled.back())
        m_text += ',';
    m_filled.back() = true;
    m_text += '\n';
    m_text.append(2 * m_filled.size(), ' ');
}

void CJsonWriter::Open(char bracket)
{
    BeginValue();
    m_text += bracket;
    // Pushed only after BeginValue, which must mark and indent by the parent's level, not the new
    // one.
    m_filled.push_back(false);
}

void CJsonWriter::Close(char bracket)
{
    if (m_filled.empty())
        return;
    const bool filled = m_filled.back();
    // Popped before indenting, so that the bracket lines up with the line that opened it. An empty
    // container skips the line break and closes as "[]" or "{}".
    m_filled.pop_back();
    if (filled) {
        m_text += '\n';
        m_text.append(2 * m_filled.size(), ' ');
    }
    m_text += bracket;
}

void CJsonWriter::BeginObject()
{
    Open('{');
}

void CJsonWriter::EndObject()
{
    Close('}');
}

void CJsonWriter::BeginArray()
{
    Open('[');
}

void CJsonWriter::EndArray()
{
    Close(']');
}

void CJsonWriter::Key(const std::wstring &name)
{
    BeginValue();
    m_text += Quoted(name) + ": ";
    // Set after BeginValue, which would otherwise clear the flag at once.
    m_afterKey = true;
}

void CJsonWriter::String(const std::wstring &value)
{
    BeginValue();
    m_text += Quoted(value);
}

void CJsonWriter::Number(const std::wstring &text)
{
    // Tested before BeginValue, because Null calls it too; starting the value twice would add a
    // stray comma.
    if (!IsJsonNumber(text)) {
        Null();
        return;
    }
    BeginValue();
    m_text += ToUtf8(text);
}

void CJsonWriter::Integer(uint64_t value)
{
    BeginValue();
    m_text += std::to_string(value);
}

void CJsonWriter::Boolean(bool value)
{
    BeginValue();
    m_text += value ? "true" : "false";
}

void CJsonWriter::Null()
{
    BeginValue();
    m_text += "null";
}

std::string CJsonWriter::Text() const
{
    return m_text + "\n";
}

bool CJsonWriter::IsJsonNumber(const std::wstring &text)
{
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == L'-')
        ++i;
    // A leading zero must stand alone: in "012" the scan stops at the 1, and the final comparison
    // refuses the text.
    if (i < n && text[i] == L'0') {
        ++i;
    } else if (i < n && IsDigit(text[i])) {
        while (i < n && IsDigit(text[i]))
            ++i;
    } else {
        return false;
    }
    if (i < n && text[i] == L'.') {
        // Remembers where the digits should begin. In "1." the index does not move past this
        // point, so the text is refused.
        const size_t digits = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == digits)
            return false;
    }
    if (i < n && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        if (i < n && (text[i] == L'+' || text[i] == L'-'))
            ++i;
        const size_t digits = i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == digits)
            return false;
    }
    return i == n;
}

std::string CJsonWriter::Quoted(const std::wstring &text)
{
    // Escaping works on wide text and converts to UTF-8 once at the end, so both halves of a
    // surrogate pair are converted together.
    std::wstring escaped = L"\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A lone surrogate half (possible in a Windows file name) has no
        // UTF-8 form: it becomes U+FFFD, so the text stays valid.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            escaped += c;
            // Steps over the low half, which the next turn would otherwise take for a lone one.
            escaped += text[++i];
            continue;
        }
        if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            escaped += wchar_t(0xFFFD);
            continue;
        }
        switch (c) {
        case L'"':
            escaped += L"\\\"";
            break;
        case L'\\':
            escaped += L"\\\\";
            break;
        case L'\n':
            escaped += L"\\n";
            break;
        case L'\r':
            escaped += L"\\r";
            break;
        case L'\t':
            escaped += L"\\t";
            break;
        case L'\b':
            escaped += L"\\b";
            break;
        case L'\f':
            escaped += L"\\f";
            break;
        default:
            if (c < 0x20) {
                const wchar_t digits[] = L"0123456789abcdef";
                escaped += L"\\u00";
                escaped += digits[c >> 4];
                escaped += digits[c & 0xF];
            } else {
                escaped += c;
            }
        }
    }
    return ToUtf8(escaped + L"\"");
}
