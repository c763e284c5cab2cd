#include "MeterHostRun.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

double Number(const std::string &text)
{
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return std::stod(text);
}

std::vector<std::string> Split(const std::string &line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::stringstream in(line);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!line.empty() && line.back() == separator)
        parts.emplace_back();
    return parts;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

Summary ParseSummary(const std::string &out)
{
    Summary summary;
    for (const std::string &line : Lines(out)) {
        unsigned long long frames = 0;
        if (std::sscanf(line.c_str(), "summary: %llu frames", &frames) == 1) {
            summary = Summary();
            summary.found = true;
            summary.frames = frames;
            continue;
        }
        unsigned channel = 0;
        char mean[32], rms[32], peak[32];
        unsigned long long clipped = 0;
        if (summary.found &&
            std::sscanf(line.c_str(), "  ch %u: mean %31s dBFS, RMS %31s dBFS, peak %31s dBFS, %llu clipped", &channel,
                        mean, rms, peak, &clipped) == 5 &&
            channel == summary.channels.size() + 1)
            summary.channels.push_back({Number(mean), Number(rms), Number(peak), clipped});
    }
    return summary;
}

bool ParseCsv(const std::string &text, size_t channels, std::vector<CsvRow> &rows, std::string &problem)
{
    const std::vector<std::string> lines = Lines(text);
    std::string header = "start,end";
    for (size_t ch = 1; ch <= channels; ++ch) {
        const std::string c = ",ch" + std::to_string(ch);
        header += c + "_mean_dbfs" + c + "_rms_dbfs" + c + "_peak_dbfs" + c + "_clipped";
    }
    if (lines.empty() || lines[0] != header) {
        problem = "header: " + (lines.empty() ? std::string("(none)") : lines[0]);
        return false;
    }
    rows.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Split(lines[i], ',');
        if (cells.size() != 2 + 4 * channels) {
            problem = "row: " + lines[i];
            return false;
        }
        CsvRow row;
        row.start = std::stod(cells[0]);
        row.end = std::stod(cells[1]);
        for (size_t ch = 0; ch < channels; ++ch)
            row.channels.push_back({Number(cells[2 + 4 * ch]), Number(cells[3 + 4 * ch]), Number(cells[4 + 4 * ch]),
                                    std::stoull(cells[5 + 4 * ch])});
        rows.push_back(row);
    }
    return true;
}

std::string ReadWholeFile(const wchar_t *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
