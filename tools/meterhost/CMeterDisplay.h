#pragma once

#include "meterhost/MeterLayout.h"

#include <windows.h>

#include <string>
#include <vector>

// Shows the levels while the graph runs, on the given output (meterhost's
// standard error; null shows nothing). On a console the block is redrawn in
// place, sized to the console's window; when the output is a file or a pipe
// each update is one plain line, a few per second at most, and never the
// same line twice in a row.
class CMeterDisplay
{
public:
    explicit CMeterDisplay(HANDLE out);

    bool IsConsole() const { return m_console; }
    // force: show it even if a plain line was printed a moment ago.
    // loudness: the loudness line too (nothing of it when null).
    void Update(const std::wstring &position, const std::vector<ChannelView> &channels, bool force = false,
                const LoudnessView *loudness = nullptr);
    // Ends the in-place block, so that what follows goes below it.
    void Finish();
    void Line(const std::wstring &text);

    // "1.25 s / 2.00 s ( 62%)"; the duration is left out when unknown (0).
    static std::wstring Progress(LONGLONG position, LONGLONG duration);
    static std::wstring PlainLine(const std::wstring &position, const std::vector<ChannelView> &channels,
                                  const LoudnessView *loudness = nullptr);

private:
    void WindowSize(size_t &width, size_t &height) const;
    void DrawInPlace(const std::vector<std::wstring> &lines, size_t width);
    void Write(const std::wstring &text);

    HANDLE m_out;
    bool m_console = false;
    bool m_drawn = false;
    SHORT m_originRow = 0;
    bool m_useAnsi = false;
    size_t m_lines = 0;
    DWORD m_lastPlain = 0;
    std::wstring m_lastLine;
    bool m_plainShown = false;
};
