#include "meterhost/CLoudnessPlot.h"

#include "common/TextOutput.h"
#include "meterhost/LevelScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kWidth = 1000, kHeight = 420;
constexpr double kLeft = 60, kRight = 20, kTop = 30, kBottom = 50;
constexpr double kPlotWidth = kWidth - kLeft - kRight, kPlotHeight = kHeight - kTop - kBottom;

std::string Number(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Never "-0.00".
    const std::string shown = text;
    return shown.find_first_not_of("-0.") == std::string::npos ? shown.substr(shown[0] == '-' ? 1 : 0) : shown;
}

double Drawn(double lufs)
{
    return std::max(lufs, CLoudnessPlot::kFloorLufs);
}

std::string Escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The time between ticks: at most ten ticks over the stream.
int64_t TickSeconds(double seconds)
{
    static const int64_t steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (int64_t step : steps)
        if (seconds / double(step) <= 10.0)
            return step;
    return static_cast<int64_t>(std::ceil(seconds / 10.0 / 3600.0)) * 3600;
}

} // namespace

void CLoudnessPlot::Add(const LevelReading &reading, uint32_t rate)
{
    if (reading.loudness.present)
        m_points.push_back({FrameTime(reading.firstFrame + reading.frames, rate), reading.loudness});
}

std::wstring CLoudnessPlot::MinutesSeconds(int64_t seconds)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string CLoudnessPlot::Svg(const std::wstring &title, double integrated, double target) const
{
    const double seconds = m_points.empty() ? 1.0 : std::max(double(m_points.back().end) / 1e7, 0.001);
    const double sx = kPlotWidth / seconds, sy = kPlotHeight / -kFloorLufs;
    const auto x = [&](double t) { return kLeft + t * sx; };
    const auto y = [&](double lufs) { return kTop - Drawn(lufs) * sy; };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth, 0) + "\" height=\"" +
                      Number(kHeight, 0) + "\" viewBox=\"0 0 " + Number(kWidth, 0) + " " + Number(kHeight, 0) +
                      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Number(kLeft, 0) + "\" y=\"18\">" + Escaped(ToUtf8(title)) + "</text>\n";
    // Loudness grid every 10 LU.
    for (int lufs = 0; lufs >= int(kFloorLufs); lufs -= 10) {
        const std::string at = Number(y(lufs), 2);
        svg += "<line x1=\"" + Number(kLeft, 0) + "\" y1=\"" + at + "\" x2=\"" + Number(kLeft + kPlotWidth, 0) +
               "\" y2=\"" + at + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + Number(kLeft - 6, 0) + "\" y=\"" + Number(y(lufs) + 4, 2) + "\" text-anchor=\"end\">" +
               std::to_string(lufs) + "</text>\n";
    }
    svg += "<text x=\"14\" y=\"" + Number(kTop + kPlotHeight / 2, 0) + "\" transform=\"rotate(-90 14 " +
           Number(kTop + kPlotHeight / 2, 0) + ")\" text-anchor=\"middle\">LUFS</text>\n";
    // Time axis in minutes and seconds.
    const int64_t tick = TickSeconds(seconds);
    const std::string axisY = Number(kTop + kPlotHeight, 0);
    svg += "<line x1=\"" + Number(kLeft, 0) + "\" y1=\"" + axisY + "\" x2=\"" + Number(kLeft + kPlotWidth, 0) +
           "\" y2=\"" + axisY + "\" stroke=\"black\"/>\n";
    for (int64_t t = 0; double(t) <= seconds; t += tick) {
        const std::string at = Number(x(double(t)), 2);
        svg += "<line class=\"tick\" x1=\"" + at + "\" y1=\"" + axisY + "\" x2=\"" + at + "\" y2=\"" +
               Number(kTop + kPlotHeight + 5, 0) + "\" stroke=\"black\"/>\n";
        svg += "<text class=\"tick\" x=\"" + at + "\" y=\"" + Number(kTop + kPlotHeight + 18, 0) +
               "\" text-anchor=\"middle\">" + ToUtf8(MinutesSeconds(t)) + "</text>\n";
    }
    svg += "<text x=\"" + Number(kLeft + kPlotWidth, 0) + "\" y=\"" + Number(kTop + kPlotHeight + 32, 0) +
           "\" text-anchor=\"end\">time (m:ss)</text>\n";
    // The curves in seconds and LUFS.
    svg += "<g id=\"curves\" transform=\"translate(" + Number(kLeft, 0) + " " + Number(kTop, 0) + ") scale(" +
           Number(sx, 6) + " " + Number(-sy, 6) + ")\" fill=\"none\">\n";
    const auto line = [&](const char *id, const char *colour, const char *dash, double lufs) {
        svg += std::string("<line id=\"") + id + "\" x1=\"0\" y1=\"" + Number(Drawn(lufs), 2) + "\" x2=\"" +
               Number(seconds, 7) + "\" y2=\"" + Number(Drawn(lufs), 2) + "\" stroke=\"" + colour +
               "\" stroke-width=\"1.5\" stroke-dasharray=\"" + dash + "\" vector-effect=\"non-scaling-stroke\"/>\n";
    };
    line("target", "#2a2", "6 4", target);
    if (!std::isnan(integrated) && integrated > -200.0)
        line("integrated", "#a0a", "none", integrated);
    for (const Point &point : m_points)
        if (!std::isnan(point.loudness.truePeak) && point.loudness.truePeak > kOverDbtp) {
            const std::string at = Number(double(point.end) / 1e7, 7);
            svg += "<line class=\"over\" x1=\"" + at + "\" y1=\"" + Number(kFloorLufs, 2) + "\" x2=\"" + at +
                   "\" y2=\"0\" stroke=\"#e22\" stroke-opacity=\"0.5\" vector-effect=\"non-scaling-stroke\"/>\n";
        }
    const auto curve = [&](const char *id, const char *colour, double LoudnessReading::*figure) {
        svg += std::string("<polyline id=\"") + id + "\" stroke=\"" + colour +
               "\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" points=\"";
        bool first = true;
        for (const Point &point : m_points) {
            const double lufs = point.loudness.*figure;
            if (std::isnan(lufs))
                continue;
            svg += (first ? "" : " ") + Number(double(point.end) / 1e7, 7) + "," + Number(Drawn(lufs), 2);
            first = false;
        }
        svg += "\"/>\n";
    };
    curve("momentary", "#48c", &LoudnessReading::momentary);
    curve("short-term", "#c60", &LoudnessReading::shortTerm);
    svg += "</g>\n";
    // The legend.
    const std::string legendY = Number(kHeight - 4, 0);
    svg += "<text x=\"" + Number(kLeft, 0) + "\" y=\"" + legendY + "\"><tspan fill=\"#48c\">momentary</tspan> " +
           "<tspan fill=\"#c60\">short-term</tspan> <tspan fill=\"#a0a\">integrated</tspan> <tspan fill=\"#2a2\">target " +
           Number(target, 1) + " LUFS</tspan> <tspan fill=\"#e22\">true peak above " + Number(kOverDbtp, 0) +
           " dBTP</tspan></text>\n";
    svg += "</svg>\n";
    return svg;
}
