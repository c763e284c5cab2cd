// meterhost with the real module, in Wine's real filter graph: square waves of
// known amplitude per channel must come back as those levels, in the CSV and
// in the summary.
#include "CProcessRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const wchar_t kModule[] = L"--module TRV7AudioLevelMeter.ax";

struct Row
{
    double time = 0, end = 0;
    std::vector<long long> levels;
    std::vector<std::string> dbfs;
};

std::vector<std::string> Split(const std::string &line, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!line.empty() && line.back() == separator)
        parts.emplace_back();
    return parts;
}

std::vector<std::string> ReadLines(const wchar_t *path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<Row> ParseRows(const std::vector<std::string> &lines, size_t channels)
{
    std::vector<Row> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Split(lines[i], ',');
        EXPECT_EQ(cells.size(), 2 + 2 * channels) << lines[i];
        if (cells.size() != 2 + 2 * channels)
            continue;
        Row row;
        row.time = std::stod(cells[0]);
        row.end = std::stod(cells[1]);
        for (size_t ch = 0; ch < channels; ++ch) {
            row.levels.push_back(std::stoll(cells[2 + ch]));
            row.dbfs.push_back(cells[2 + channels + ch]);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string Dbfs(double level, double fullScale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20 * std::log10(level / fullScale));
    return text;
}

std::string ExpectedHeader(size_t channels)
{
    std::string header = "time,end";
    for (size_t ch = 1; ch <= channels; ++ch)
        header += ",level" + std::to_string(ch);
    for (size_t ch = 1; ch <= channels; ++ch)
        header += ",dbfs" + std::to_string(ch);
    return header;
}

struct KnownSignal
{
    const char *name;
    const wchar_t *makewavArgs;
    double seconds;
    std::vector<long long> levels; // what the meter reports: 8-bit on the 16-bit scale
    double fullScale;
};

// Lengths are whole numbers of the WAVE Parser's samples, so that no window
// sees the silence the meter puts after a cut-off last sample.
const KnownSignal kSignals[] = {
    {"16-bit stereo", L"--rate 44100 --bits 16 --square 16384,1024 --seconds 2", 2.0, {16384, 1024}, 32768.0},
    {"8-bit mono", L"--rate 8000 --bits 8 --square 64 --seconds 2.048", 2.048, {64 * 256}, 32768.0},
    {"24-bit stereo", L"--rate 48000 --bits 24 --square 4194304,65536 --seconds 1", 1.0, {4194304, 65536},
     8388608.0},
    {"32-bit mono", L"--rate 48000 --bits 32 --square 1073741824 --seconds 1", 1.0, {1073741824}, 2147483648.0},
    // Beyond stereo the parser hands out WAVE_FORMAT_EXTENSIBLE.
    {"16-bit 6 channels", L"--rate 44100 --bits 16 --square 1000,2000,4000,8000,16000,32000 --seconds 1", 1.0,
     {1000, 2000, 4000, 8000, 16000, 32000}, 32768.0},
};

class MeterHostEndToEnd : public ::testing::Test
{
protected:
    void TearDown() override
    {
        DeleteFileW(L"e2e.wav");
        DeleteFileW(L"e2e.csv");
    }

    static void MakeWav(const std::wstring &args)
    {
        const auto run = CProcessRunner::Run(L"makewav.exe e2e.wav " + args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
    }
};

} // namespace

TEST_F(MeterHostEndToEnd, FastRunReportsTheKnownLevelsOfEveryFormat)
{
    for (const KnownSignal &signal : kSignals) {
        SCOPED_TRACE(signal.name);
        MakeWav(signal.makewavArgs);
        const auto run = CProcessRunner::Run(std::wstring(L"meterhost.exe e2e.wav --fast --csv e2e.csv ") + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_NE(run.out.find("into the Null Renderer, as fast as possible"), std::string::npos) << run.out;

        const size_t channels = signal.levels.size();
        const std::vector<std::string> lines = ReadLines(L"e2e.csv");
        ASSERT_GE(lines.size(), 2u) << "a header and at least the reading after the end";
        EXPECT_EQ(lines[0], ExpectedHeader(channels));
        const std::vector<Row> rows = ParseRows(lines, channels);
        for (const Row &row : rows) {
            EXPECT_GT(row.time, 0.0);
            EXPECT_LT(row.time, row.end);
            EXPECT_LE(row.end, signal.seconds + 1e-6);
            for (size_t ch = 0; ch < channels; ++ch) {
                // A full window is a whole number of frames of a square wave. One
                // clipped to the stream's start ends inside a frame, which then
                // counts whole: a little above the level, never below.
                const long long expected = signal.levels[ch];
                const bool clipped = row.time < 1e-6;
                EXPECT_GE(row.levels[ch], expected) << "channel " << ch + 1 << " at " << row.time;
                EXPECT_LE(row.levels[ch], clipped ? expected + expected / 100 + 1 : expected)
                    << "channel " << ch + 1 << " at " << row.time;
                EXPECT_NEAR(std::stod(row.dbfs[ch]), 20 * std::log10(row.levels[ch] / signal.fullScale), 0.006);
            }
        }
        EXPECT_NEAR(rows.back().end, signal.seconds, 1e-6) << "the last reading ends with the stream";

        const std::string summary = "summary: " + std::to_string(rows.size()) + " readings";
        EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
        for (size_t ch = 0; ch < channels; ++ch) {
            const std::string prefix = "ch " + std::to_string(ch + 1) + ": mean ";
            const size_t at = run.out.find(prefix);
            ASSERT_NE(at, std::string::npos) << run.out;
            double mean = 0, highest = 0;
            ASSERT_EQ(std::sscanf(run.out.c_str() + at + prefix.size(), "%lf dBFS, highest %lf dBFS", &mean, &highest), 2)
                << run.out;
            const double expected = std::stod(Dbfs(double(signal.levels[ch]), signal.fullScale));
            EXPECT_NEAR(mean, expected, 0.1) << "channel " << ch + 1;
            EXPECT_NEAR(highest, expected, 0.1) << "channel " << ch + 1;
            EXPECT_GE(highest, mean);
        }
    }
}

TEST_F(MeterHostEndToEnd, RealTimeRunPollsWhileItPlays)
{
    MakeWav(L"--rate 44100 --bits 16 --square 8192,0 --seconds 1.2");
    const DWORD begin = GetTickCount();
    const auto run = CProcessRunner::Run(std::wstring(L"meterhost.exe e2e.wav --csv e2e.csv ") + kModule);
    const DWORD elapsed = GetTickCount() - begin;
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find(", in real time"), std::string::npos) << run.out;
    EXPECT_GE(elapsed, 1000u) << "played by the clock, not as fast as possible";

    const std::vector<Row> rows = ParseRows(ReadLines(L"e2e.csv"), 2);
    // About 20 readings a second; a loaded machine may manage fewer.
    EXPECT_GE(rows.size(), 8u);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i].end, rows[i - 1].end) << "the history only moves on";
    for (const Row &row : rows) {
        const long long slack = row.time < 1e-6 ? 8192 / 100 + 1 : 0;
        EXPECT_GE(row.levels[0], 8192) << "at " << row.time;
        EXPECT_LE(row.levels[0], 8192 + slack) << "at " << row.time;
        EXPECT_EQ(row.levels[1], 0);
        EXPECT_EQ(row.dbfs[1], "-inf");
    }
    EXPECT_NE(run.out.find("ch 2: mean -inf dBFS, highest -inf dBFS"), std::string::npos) << run.out;
}

TEST_F(MeterHostEndToEnd, FilesTheGraphCannotMeasureAreRefused)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        DWORD exitCode;
        const char *message;
    } cases[] = {
        {"text", std::vector<uint8_t>(4096, 'x'), 3, "is not a WAV file the WAVE Parser can read"},
        // A valid header of 32-bit IEEE float audio: audio, but not PCM.
        {"float",
         {'R', 'I', 'F', 'F', 36 + 64, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 3, 0, 1, 0,
          0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0, 4, 0, 32, 0, 'd', 'a', 't', 'a', 64, 0, 0, 0},
         3, "is not PCM audio"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() < 4096)
            c.bytes.resize(c.bytes.size() + 64, 0);
        {
            std::ofstream out("e2e.wav", std::ios::binary);
            out.write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        const auto run = CProcessRunner::Run(std::wstring(L"meterhost.exe e2e.wav --fast ") + kModule);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("summary"), std::string::npos) << run.out;
    }
}

TEST_F(MeterHostEndToEnd, UnwritableCsvStopsBeforePlayback)
{
    MakeWav(L"--seconds 0.2");
    const auto run = CProcessRunner::Run(std::wstring(L"meterhost.exe e2e.wav --fast --csv Z:\\no\\such\\dir\\x.csv ") +
                                         kModule);
    EXPECT_EQ(run.exitCode, 6u) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot write Z:\\no\\such\\dir\\x.csv"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("summary"), std::string::npos) << run.out;
}
