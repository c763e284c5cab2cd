/*
 * Converts wide text to UTF-8, describes error codes and prints lines to the standard streams. An
 * error's text is looked up in a small table first, then asked of the system, and falls back to
 * the bare hexadecimal code. Printing checks whether the stream is a console, which takes wide
 * text directly; a file or pipe gets UTF-8 bytes.
 */
#include "common/TextOutput.h"

#include <vfwmsgs.h>

#include <cwchar>

std::string ToUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so the size counts no
    // terminating null and the result carries none.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

namespace {

struct KnownError
{
    HRESULT hr;
    const wchar_t *text;
};

// Codes the system describes poorly or not at all (Wine's DirectShow and COM
// messages among them).
const KnownError kKnownErrors[] = {
    {VFW_E_NO_ACCEPTABLE_TYPES, L"The pins have no media type in common"},
    {VFW_E_INVALID_FILE_FORMAT, L"The file format is invalid"},
    {VFW_E_TYPE_NOT_ACCEPTED, L"The media type was not accepted"},
    {VFW_E_UNSUPPORTED_STREAM, L"The file has no stream that can be played"},
    {VFW_E_CANNOT_CONNECT, L"No combination of filters connects the pins"},
    {VFW_E_NOT_FOUND, L"No free pin was found"},
    {REGDB_E_CLASSNOTREG, L"Class not registered"},
    {CLASS_E_CLASSNOTAVAILABLE, L"The module does not provide this class"},
};

std::wstring KnownText(HRESULT hr)
{
    for (const KnownError &known : kKnownErrors)
        if (known.hr == hr)
            return known.text;
    return {};
}

} // namespace

std::wstring ErrorText(HRESULT hr)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    // The table goes before the system's message: REGDB_E_CLASSNOTREG gives "Class not registered
    // (0x80040154)".
    if (std::wstring known = KnownText(hr); !known.empty())
        return known + L" (" + code + L")";
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as
    // there are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    // System messages usually end in a full stop and a line break, which would separate the text
    // from the code appended to it.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return text.empty() ? std::wstring(code) : text + L" (" + code + L")";
}

namespace {

void PrintLine(DWORD handle, const std::wstring &text)
{
    const HANDLE out = GetStdHandle(handle);
    const std::wstring line = text + L"\n";
    DWORD mode = 0, written = 0;
    // GetConsoleMode fails for a file or a pipe, which is how redirected output is recognised. A
    // process without this stream gets a null handle, and nothing is written.
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(line);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

void PrintError(const std::wstring &text)
{
    PrintLine(STD_ERROR_HANDLE, text);
}

void PrintOutput(const std::wstring &text)
{
    PrintLine(STD_OUTPUT_HANDLE, text);
}
