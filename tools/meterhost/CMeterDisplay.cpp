#include "meterhost/CMeterDisplay.h"

#include "common/TextOutput.h"
#include "meterhost/LevelScale.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

constexpr double kFloorDbfs = -60.0;
constexpr size_t kBarWidth = 40;
constexpr size_t kLineWidth = 72;
constexpr DWORD kPlainIntervalMs = 250;

std::wstring Seconds(LONGLONG time)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%.2f s", double(time) / 1e7);
    return text;
}

} // namespace

CMeterDisplay::CMeterDisplay() : m_out(GetStdHandle(STD_OUTPUT_HANDLE))
{
    DWORD mode = 0;
    m_console = m_out && m_out != INVALID_HANDLE_VALUE && GetConsoleMode(m_out, &mode);
}

std::wstring CMeterDisplay::Bar(double dbfs, size_t width)
{
    double fraction = std::isfinite(dbfs) ? (dbfs - kFloorDbfs) / -kFloorDbfs : (dbfs > 0 ? 1.0 : 0.0);
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto filled = static_cast<size_t>(std::lround(fraction * double(width)));
    return std::wstring(filled, L'#') + std::wstring(width - filled, L'-');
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

void CMeterDisplay::Update(const LevelReading *reading, LONGLONG position, LONGLONG duration,
                           double fullScale)
{
    if (!m_console) {
        const DWORD now = GetTickCount();
        if (!reading || (m_plainShown && now - m_lastPlain < kPlainIntervalMs))
            return;
        std::wstring line = Progress(position, duration);
        for (size_t ch = 0; ch < reading->levels.size(); ++ch)
            line += L"  ch" + std::to_wstring(ch + 1) + L" " +
                    FormatDbfs(ToDbfs(reading->levels[ch], fullScale));
        Line(line + L" dBFS");
        m_lastPlain = now;
        m_plainShown = true;
        return;
    }
    std::vector<std::wstring> lines{L"position " + Progress(position, duration)};
    if (reading)
        for (size_t ch = 0; ch < reading->levels.size(); ++ch) {
            const double dbfs = ToDbfs(reading->levels[ch], fullScale);
            wchar_t label[16];
            std::swprintf(label, 16, L"ch %2zu ", ch + 1);
            lines.push_back(label + (L"[" + Bar(dbfs, kBarWidth) + L"] ") + FormatDbfs(dbfs) + L" dBFS");
        }
    DrawInPlace(lines);
}

void CMeterDisplay::DrawInPlace(const std::vector<std::wstring> &lines)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (m_drawn) {
        if (m_useAnsi)
            Write(L"\x1b[" + std::to_wstring(m_lines) + L"A\r");
        else
            SetConsoleCursorPosition(m_out, COORD{0, m_originRow});
    }
    std::wstring block;
    // A reading may add channel lines; lines the block had before are blanked.
    for (size_t i = 0; i < std::max(lines.size(), m_lines); ++i) {
        std::wstring line = i < lines.size() ? lines[i] : std::wstring();
        line.resize(std::max(line.size(), kLineWidth), L' ');
        block += line + L"\n";
    }
    Write(block);
    m_lines = std::max(lines.size(), m_lines);
    if (GetConsoleScreenBufferInfo(m_out, &info)) {
        // The buffer may have scrolled while the block was written.
        m_originRow = static_cast<SHORT>(std::max<int>(0, info.dwCursorPosition.Y - int(m_lines)));
    } else {
        m_useAnsi = true;
    }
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
