#pragma once

#include "meterhost/CLevelReader.h"

#include <windows.h>

#include <string>
#include <vector>

// Shows the levels while the graph runs. On a console the bars and the
// progress line are redrawn in place; when the output goes to a file or a
// pipe each update is one plain line, a few per second at most.
class CMeterDisplay
{
public:
    CMeterDisplay();

    bool IsConsole() const { return m_console; }
    void Update(const LevelReading *reading, LONGLONG position, LONGLONG duration, double fullScale);
    // Ends the in-place block, so that what follows goes below it.
    void Finish();
    void Line(const std::wstring &text);

    // One bar of width cells for a dBFS value shown over -60 to 0 dBFS.
    static std::wstring Bar(double dbfs, size_t width);
    static std::wstring Progress(LONGLONG position, LONGLONG duration);

private:
    void DrawInPlace(const std::vector<std::wstring> &lines);
    void Write(const std::wstring &text);

    HANDLE m_out;
    bool m_console = false;
    bool m_drawn = false;
    SHORT m_originRow = 0;
    bool m_useAnsi = false;
    size_t m_lines = 0;
    DWORD m_lastPlain = 0;
    bool m_plainShown = false;
};
