#include "meterhost/MeterLayout.h"

#include "meterhost/LevelScale.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <limits>

namespace {

constexpr size_t kMinBarCells = 10;
constexpr size_t kMaxBarCells = 60;

double Fraction(double dbfs)
{
    return std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
}

bool Shown(double dbfs)
{
    return !std::isnan(dbfs) && dbfs > kFloorDbfs;
}

std::wstring Fit(std::wstring line, size_t width)
{
    if (line.size() > width)
        line.resize(width);
    return line;
}

std::wstring Figure(double dbfs)
{
    wchar_t text[16];
    if (std::isfinite(dbfs))
        std::swprintf(text, 16, L"%6.1f", dbfs);
    else
        std::swprintf(text, 16, L"%6ls", FormatDbfs(dbfs).c_str());
    return text;
}

std::wstring Label(size_t channel, size_t digits)
{
    std::wstring number = std::to_wstring(channel + 1);
    return L"ch" + std::wstring(digits - std::min(digits, number.size()) + 1, L' ') + number + L" ";
}

// One channel's cell: label, bar, RMS, peak, clip mark. Without bar cells,
// the figures alone.
std::wstring ChannelCell(size_t channel, const ChannelView &view, size_t digits, size_t barCells)
{
    std::wstring cell = Label(channel, digits);
    if (barCells > 0)
        cell += L"[" + MeterBar(view.rmsDbfs, view.peakDbfs, barCells) + L"]";
    cell += Figure(view.rmsDbfs) + L" pk" + Figure(view.peakDbfs);
    cell += view.clipping ? L" CLIP" : L"     ";
    return cell;
}

size_t Digits(size_t channels)
{
    return std::to_wstring(std::max<size_t>(channels, 1)).size();
}

// Width of a cell without its bar.
size_t FixedCellWidth(size_t digits)
{
    return ChannelCell(0, ChannelView{0, 0, false}, digits, 0).size();
}

} // namespace

std::wstring MeterBar(double rmsDbfs, double peakDbfs, size_t cells)
{
    std::wstring bar(cells, L'.');
    if (Shown(rmsDbfs)) {
        const auto filled = static_cast<size_t>(std::lround(Fraction(rmsDbfs) * double(cells)));
        std::fill(bar.begin(), bar.begin() + static_cast<long>(std::min(filled, cells)), L'#');
    }
    if (Shown(peakDbfs) && cells > 0) {
        // The cell whose span holds the peak.
        const double reach = std::ceil(Fraction(peakDbfs) * double(cells) - 1e-9);
        bar[std::min(static_cast<size_t>(std::max(reach, 1.0)) - 1, cells - 1)] = L'|';
    }
    return bar;
}

std::wstring MeterScale(size_t cells)
{
    std::wstring scale(cells, L' ');
    // A label every 10 dB where it fits, the floor and 0 always.
    const int step = cells >= 36 ? 10 : cells >= 18 ? 20 : 60;
    size_t freeFrom = 0;
    for (int db = static_cast<int>(kFloorDbfs); db <= 0; db += step) {
        const std::wstring text = std::to_wstring(db);
        const size_t cell = static_cast<size_t>(std::lround((db - kFloorDbfs) / -kFloorDbfs * double(cells - 1)));
        size_t at = db == 0 ? cells - std::min(cells, text.size()) : cell;
        if (at < freeFrom || at + text.size() > cells)
            continue;
        scale.replace(at, text.size(), text);
        freeFrom = at + text.size() + 1;
    }
    return scale;
}

std::vector<std::wstring> LayoutMeter(const std::wstring &position, const std::vector<ChannelView> &channels,
                                      size_t width, size_t height)
{
    std::vector<std::wstring> lines;
    if (width == 0 || height == 0)
        return lines;
    lines.push_back(Fit(position, width));
    if (channels.empty() || height < 2)
        return lines;

    const size_t digits = Digits(channels.size());
    const size_t fixed = FixedCellWidth(digits);
    // Rows for channels: what is left after the position and the scale line.
    const size_t rowsWithScale = height >= 3 ? height - 2 : 0;
    size_t rows = 0, columns = 1, barCells = 0;
    for (columns = 1; columns <= channels.size(); ++columns) {
        rows = (channels.size() + columns - 1) / columns;
        const size_t cellWidth = (width + 1) / columns; // one space between columns
        if (rows <= rowsWithScale && cellWidth >= fixed + 2 + kMinBarCells + 1) {
            barCells = std::min(cellWidth - fixed - 2 - 1, kMaxBarCells);
            break;
        }
    }
    if (barCells == 0) {
        // Figures only: as many columns as the width takes, as few rows as that allows.
        const size_t cellWidth = fixed + 1;
        columns = std::max<size_t>(1, (width + 1) / cellWidth);
        rows = (channels.size() + columns - 1) / columns;
        rows = std::min(rows, height - 1);
    }
    for (size_t row = 0; row < rows; ++row) {
        std::wstring line;
        for (size_t column = 0; column < columns; ++column) {
            const size_t channel = column * rows + row;
            if (channel >= channels.size())
                break;
            if (column > 0)
                line += L" ";
            line += ChannelCell(channel, channels[channel], digits, barCells);
        }
        lines.push_back(Fit(line, width));
    }
    // Channels that found no room are at least counted.
    if (rows * columns < channels.size() && rows > 0)
        lines.back() = Fit(L"+" + std::to_wstring(channels.size() - rows * columns) + L" more " + lines.back(), width);
    if (barCells > 0) {
        const size_t indent = Label(0, digits).size() + 1;
        lines.push_back(Fit(std::wstring(indent, L' ') + MeterScale(barCells) + L" dBFS", width));
    }
    return lines;
}

namespace {

std::wstring LoudnessFigure(double lufs)
{
    if (std::isnan(lufs))
        return L"   ---";
    return Figure(lufs <= -200.0 ? -std::numeric_limits<double>::infinity() : lufs);
}

} // namespace

std::wstring LoudnessFigures(const LoudnessView &view)
{
    return L"M" + LoudnessFigure(view.momentary) + L" S" + LoudnessFigure(view.shortTerm) + L" I" +
           LoudnessFigure(view.integrated) + L" LUFS TP" + LoudnessFigure(view.truePeak) + L" dBTP";
}

std::wstring LoudnessLine(const LoudnessView &view, size_t width)
{
    std::wstring figures = LoudnessFigures(view);
    wchar_t target[48];
    if (std::isnan(view.integrated) || view.integrated <= -200.0)
        std::swprintf(target, 48, L" target %.1f", view.target);
    else
        std::swprintf(target, 48, L" target %.1f (I %+.1f LU)", view.target, view.integrated - view.target);
    const std::wstring label = L"LUFS ";
    const size_t text = label.size() + 2 + figures.size() + std::wcslen(target);
    const size_t cells = width > text + kMinBarCells ? std::min(width - text, kMaxBarCells) : 0;
    std::wstring line = label;
    if (cells > 0) {
        std::wstring bar(cells, L'.');
        const double momentary = std::isnan(view.momentary) ? kFloorDbfs : view.momentary;
        const size_t filled = static_cast<size_t>(std::lround(Fraction(momentary) * double(cells)));
        std::fill(bar.begin(), bar.begin() + static_cast<std::ptrdiff_t>(std::min(filled, cells)), L'#');
        const size_t mark = std::min(cells - 1, static_cast<size_t>(std::lround(Fraction(view.target) * double(cells - 1))));
        bar[mark] = L'T';
        line += L"[" + bar + L"]";
    }
    return Fit(line + figures + target, width);
}
