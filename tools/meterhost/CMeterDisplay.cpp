#include "meterhost/CMeterDisplay.h"

#include "common/TextOutput.h"
#include "meterhost/LevelScale.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr DWORD kPlainIntervalMs = 250;
constexpr size_t kDefaultWidth = 80, kDefaultHeight = 24;

std::wstring Seconds(LONGLONG time)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%.2f s", double(time) / 1e7);
    return text;
}

} // namespace

CMeterDisplay::CMeterDisplay(HANDLE out) : m_out(out)
{
    DWORD mode = 0;
    m_console = m_out && m_out != INVALID_HANDLE_VALUE && GetConsoleMode(m_out, &mode);
}

std::wstring CMeterDisplay::Progress(LONGLONG position, LONGLONG duration)
{
    // The clock runs on a little past the last sample.
    if (duration > 0)
        position = std::min(position, duration);
    std::wstring text = Seconds(position);
    if (duration > 0) {
        const double percent = std::clamp(100.0 * double(position) / double(duration), 0.0, 100.0);
        wchar_t part[32];
        std::swprintf(part, 32, L" (%3.0f%%)", percent);
        text += L" / " + Seconds(duration) + part;
    }
    return text;
}

std::wstring CMeterDisplay::PlainLine(const std::wstring &position, const std::vector<ChannelView> &channels,
                                      const LoudnessView *loudness)
{
    std::wstring line = position;
    for (size_t ch = 0; ch < channels.size(); ++ch)
        line += L"  ch" + std::to_wstring(ch + 1) + L" " + FormatDbfs(channels[ch].rmsDbfs) + L" pk " +
                FormatDbfs(channels[ch].peakDbfs) + (channels[ch].clipping ? L" CLIP" : L"");
    line += channels.empty() ? L"" : L" dBFS";
    if (loudness)
        line += L"  " + LoudnessFigures(*loudness);
    return line;
}

void CMeterDisplay::Update(const std::wstring &position, const std::vector<ChannelView> &channels, bool force,
                           const LoudnessView *loudness)
{
    if (!m_console) {
        const DWORD now = GetTickCount();
        if (channels.empty() || (!force && m_plainShown && now - m_lastPlain < kPlainIntervalMs))
            return;
        // Nothing new since the last line (the last update of a run, often):
        // a line again would only repeat it.
        std::wstring line = PlainLine(position, channels, loudness);
        if (m_plainShown && line == m_lastLine)
            return;
        Line(line);
        m_lastLine = std::move(line);
        m_lastPlain = now;
        m_plainShown = true;
        return;
    }
    size_t width = 0, height = 0;
    WindowSize(width, height);
    // The last column and the last row stay free: writing into them would
    // wrap or scroll the block out of its place.
    const std::wstring labelled = L"position " + position;
    // The loudness line takes a row from the channels, under the position.
    const size_t rows = loudness && height > 3 ? height - 2 : height - 1;
    std::vector<std::wstring> lines =
        LayoutMeter(labelled.size() < width ? labelled : position, channels, width - 1, rows);
    if (loudness && rows != height - 1)
        lines.insert(lines.begin() + (lines.empty() ? 0 : 1), LoudnessLine(*loudness, width - 1));
    DrawInPlace(lines, width - 1);
}

void CMeterDisplay::WindowSize(size_t &width, size_t &height) const
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    width = kDefaultWidth;
    height = kDefaultHeight;
    if (GetConsoleScreenBufferInfo(m_out, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        if (columns >= 2)
            width = static_cast<size_t>(columns);
        if (rows >= 2)
            height = static_cast<size_t>(rows);
    }
}

void CMeterDisplay::DrawInPlace(const std::vector<std::wstring> &lines, size_t width)
{
    if (m_drawn) {
        if (m_useAnsi)
            Write(L"\x1b[" + std::to_wstring(m_lines) + L"A\r");
        else
            SetConsoleCursorPosition(m_out, COORD{0, m_originRow});
    }
    std::wstring block;
    // Lines the block had before and no longer has are blanked.
    const size_t count = std::max(lines.size(), m_lines);
    for (size_t i = 0; i < count; ++i) {
        std::wstring line = i < lines.size() ? lines[i] : std::wstring();
        line.resize(width, L' ');
        block += line + L"\n";
    }
    Write(block);
    m_lines = count;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(m_out, &info))
        // The buffer may have scrolled while the block was written.
        m_originRow = static_cast<SHORT>(std::max<int>(0, info.dwCursorPosition.Y - int(m_lines)));
    else
        m_useAnsi = true;
    m_drawn = true;
}

void CMeterDisplay::Finish()
{
    m_drawn = false;
    m_lines = 0;
}

void CMeterDisplay::Line(const std::wstring &text)
{
    Write(text + L"\n");
}

void CMeterDisplay::Write(const std::wstring &text)
{
    DWORD written = 0;
    if (m_console) {
        WriteConsoleW(m_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    if (m_out && m_out != INVALID_HANDLE_VALUE)
        WriteFile(m_out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
