// meterhost with the real module, in Wine's real filter graph: files of
// known content must come back measured frame by frame, once each, in the
// CSV and in the summary; files it cannot measure get their message and
// exit status.
#include "CProcessRunner.h"
#include "common/TextOutput.h"
#include "MeterHostRun.h"
#include "WaveFileWriter.h"
#include "meter/core/CLoudnessMeter.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::wstring kModule = L" --module TRV7AudioLevelMeter.ax";

double Dbfs(double ratio)
{
    return 20 * std::log10(ratio);
}

struct KnownSignal
{
    const char *name;
    const wchar_t *makewavArgs;
    unsigned rate, bits;
    unsigned long long frames;
    std::vector<double> levels;                // each channel's |A| / full scale: its mean, RMS and peak
    std::vector<unsigned long long> clipped;   // samples at an extreme code
};

// Squares of 100 Hz: every frame has the same magnitude, so every window
// reads the same figures. An amplitude at the largest code clips the
// positive half of every period.
const KnownSignal kSignals[] = {
    {"8 kHz 8-bit mono", L"--rate 8000 --bits 8 --square 64 --seconds 2", 8000, 8, 16000, {0.5}, {0}},
    {"8 kHz 8-bit clipped", L"--rate 8000 --bits 8 --square 127,32 --seconds 1", 8000, 8, 8000, {127.0 / 128, 0.25},
     {4000, 0}},
    {"11025 Hz 16-bit stereo", L"--rate 11025 --bits 16 --square 16384,1024 --seconds 2", 11025, 16, 22050,
     {0.5, 1.0 / 32}, {0, 0}},
    {"44.1 kHz 16-bit stereo", L"--rate 44100 --bits 16 --square 16384,1024 --seconds 2", 44100, 16, 88200,
     {0.5, 1.0 / 32}, {0, 0}},
    {"48 kHz 24-bit clipped", L"--rate 48000 --bits 24 --square 8388607,65536 --seconds 1", 48000, 24, 48000,
     {8388607.0 / 8388608, 1.0 / 128}, {24000, 0}},
    {"96 kHz 32-bit mono", L"--rate 96000 --bits 32 --square 1073741824 --seconds 1", 96000, 32, 96000, {0.5}, {0}},
    {"192 kHz 16-bit stereo", L"--rate 192000 --bits 16 --square 8192,32767 --seconds 1.5", 192000, 16, 288000,
     {0.25, 32767.0 / 32768}, {0, 144000}},
    // Beyond stereo the parser hands out WAVE_FORMAT_EXTENSIBLE.
    {"44.1 kHz 16-bit 6 channels", L"--rate 44100 --bits 16 --square 1000,2000,4000,8000,16000,32000 --seconds 1",
     44100, 16, 44100, {1000.0 / 32768, 2000.0 / 32768, 4000.0 / 32768, 8000.0 / 32768, 16000.0 / 32768, 32000.0 / 32768},
     {0, 0, 0, 0, 0, 0}},
};

class MeterHostEndToEnd : public ::testing::Test
{
protected:
    void TearDown() override
    {
        DeleteFileW(L"e2e.wav");
        DeleteFileW(L"e2e.csv");
        DeleteFileW(L"e2e2.csv");
        DeleteFileW(L"e2e.json");
        DeleteFileW(L"e2e.svg");
        DeleteFileW(L"e2e.txt");
        RemoveDirectoryW(L"e2e.dir");
    }

    static void MakeWav(const std::wstring &args)
    {
        const auto run = CProcessRunner::Run(L"makewav.exe e2e.wav " + args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
    }

    static void WriteFile(const std::vector<uint8_t> &bytes)
    {
        std::ofstream out("e2e.wav", std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// The JSON summary must parse and carry the text summary's figures, as
// printed: the frames, and each channel's mean, RMS and peak (null where
// the summary says -inf) and clipped samples.
void ExpectJsonLikeSummary(const std::string &text, const Summary &summary)
{
    JsonValue json;
    ASSERT_TRUE(ParseJson(text, json)) << text;
    ASSERT_TRUE(summary.found);
    EXPECT_EQ(json["frames"].text, std::to_string(summary.frames)) << text;
    const std::vector<JsonValue> &channels = json["channels"].items;
    ASSERT_EQ(channels.size(), summary.channels.size()) << text;
    const auto figure = [](const JsonValue &value) {
        return value.type == JsonValue::Type::Null ? -INFINITY : value.Number();
    };
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        SCOPED_TRACE("ch " + std::to_string(ch + 1));
        const SummaryChannel &expected = summary.channels[ch];
        EXPECT_EQ(channels[ch]["channel"].text, std::to_string(ch + 1));
        EXPECT_EQ(figure(channels[ch]["mean_dbfs"]), expected.mean);
        EXPECT_EQ(figure(channels[ch]["rms_dbfs"]), expected.rms);
        EXPECT_EQ(figure(channels[ch]["peak_dbfs"]), expected.peak);
        EXPECT_EQ(channels[ch]["clipped"].text, std::to_string(expected.clipped));
    }
}

// Standard error's lines, without their line ends.
std::vector<std::string> LinesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

// A file of 16-bit mono at 8 kHz in the given tag, whose data chunk states
// `declared` bytes and holds `present`.
std::vector<uint8_t> WaveBytes(uint16_t tag, uint32_t declared, uint32_t present, bool withData = true)
{
    std::vector<uint8_t> b = WaveFileHead(TestFormat(tag, 1, 16, 8000), declared, withData);
    if (withData) {
        for (uint32_t i = 0; i < present; ++i)
            b.push_back(uint8_t(i * 37));
    }
    return b;
}

} // namespace

TEST_F(MeterHostEndToEnd, FastRunMeasuresEveryFrameOnceAtEveryRate)
{
    for (const KnownSignal &signal : kSignals) {
        SCOPED_TRACE(signal.name);
        MakeWav(signal.makewavArgs);
        const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --csv e2e.csv --json e2e.json" + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_NE(run.err.find("into the Null Renderer, as fast as possible"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;

        const size_t channels = signal.levels.size();
        std::vector<CsvRow> rows;
        std::string problem;
        ASSERT_TRUE(ParseCsv(ReadWholeFile(L"e2e.csv"), channels, rows, problem)) << problem;
        ASSERT_FALSE(rows.empty());
        // Each reading starts where the one before ended: no frame twice, none left out.
        EXPECT_EQ(rows.front().start, 0.0);
        for (size_t i = 1; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].start, rows[i - 1].end) << "row " << i;
        EXPECT_NEAR(rows.back().end, double(signal.frames) / signal.rate, 1e-7);
        std::vector<unsigned long long> clipped(channels, 0);
        for (const CsvRow &row : rows) {
            EXPECT_GT(row.end, row.start);
            EXPECT_LE(row.end - row.start, 0.05 + 1e-7) << "at most 50 ms a reading";
            for (size_t ch = 0; ch < channels; ++ch) {
                const double expected = Dbfs(signal.levels[ch]);
                EXPECT_NEAR(row.channels[ch].mean, expected, 0.006) << "ch " << ch + 1 << " at " << row.start;
                EXPECT_NEAR(row.channels[ch].rms, expected, 0.006) << "ch " << ch + 1 << " at " << row.start;
                EXPECT_NEAR(row.channels[ch].peak, expected, 0.006) << "ch " << ch + 1 << " at " << row.start;
                clipped[ch] += row.channels[ch].clipped;
            }
        }
        const Summary summary = ParseSummary(run.out);
        ASSERT_TRUE(summary.found) << run.out;
        EXPECT_EQ(summary.frames, signal.frames);
        ASSERT_EQ(summary.channels.size(), channels) << run.out;
        for (size_t ch = 0; ch < channels; ++ch) {
            const double expected = Dbfs(signal.levels[ch]);
            EXPECT_NEAR(summary.channels[ch].mean, expected, 0.006) << "ch " << ch + 1;
            EXPECT_NEAR(summary.channels[ch].rms, expected, 0.006) << "ch " << ch + 1;
            EXPECT_NEAR(summary.channels[ch].peak, expected, 0.006) << "ch " << ch + 1;
            EXPECT_EQ(summary.channels[ch].clipped, signal.clipped[ch]) << "ch " << ch + 1;
            EXPECT_EQ(clipped[ch], signal.clipped[ch]) << "ch " << ch + 1 << " over the CSV";
        }
        ExpectJsonLikeSummary(ReadWholeFile(L"e2e.json"), summary);
        JsonValue json;
        ASSERT_TRUE(ParseJson(ReadWholeFile(L"e2e.json"), json));
        const JsonValue &format = json["format"];
        EXPECT_EQ(format["channels"].text, std::to_string(channels));
        EXPECT_EQ(format["rate"].text, std::to_string(signal.rate));
        EXPECT_EQ(format["bits"].text, std::to_string(signal.bits));
        EXPECT_EQ(format["block_align"].text, std::to_string(channels * signal.bits / 8));
        EXPECT_EQ(format["float"].type, JsonValue::Type::Boolean);
        EXPECT_FALSE(format["float"].boolean);
        EXPECT_EQ(json["file_frames"].text, std::to_string(signal.frames));
        EXPECT_EQ(json["unmeasured_frames"].text, "0");
        EXPECT_FALSE(json["interrupted"].boolean);
        if (channels > 2) {
            EXPECT_EQ(format["tag"].text, std::to_string(WAVE_FORMAT_EXTENSIBLE));
            EXPECT_EQ(format["valid_bits"].text, std::to_string(signal.bits));
            EXPECT_EQ(format["channel_mask"].type, JsonValue::Type::Number);
            EXPECT_EQ(format["subformat"].text, "{00000001-0000-0010-8000-00AA00389B71}");
        } else {
            EXPECT_EQ(format["tag"].text, "1");
            EXPECT_EQ(format["subformat"].type, JsonValue::Type::Null) << "only in an extensible format";
        }
    }
}

TEST_F(MeterHostEndToEnd, FastRunsWriteTheSameCsvEveryTime)
{
    MakeWav(L"--rate 22050 --bits 16 --channels 2 --seconds 3");
    const auto first = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --csv=e2e.csv" + kModule);
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    const std::string reference = ReadWholeFile(L"e2e.csv");
    EXPECT_GT(std::count(reference.begin(), reference.end(), '\n'), 50);
    for (int run = 0; run < 3; ++run) {
        const auto again = CProcessRunner::Run(L"meterhost.exe --csv e2e2.csv --fast" + kModule + L" e2e.wav");
        ASSERT_EQ(again.exitCode, 0u) << again.err;
        EXPECT_TRUE(ReadWholeFile(L"e2e2.csv") == reference) << "run " << run;
    }
    // To standard output: the CSV alone there, the rest on standard error.
    const auto out = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --csv -" + kModule);
    ASSERT_EQ(out.exitCode, 0u) << out.err;
    EXPECT_TRUE(out.out == reference) << out.out.substr(0, 400);
    EXPECT_NE(out.err.find("summary: 66150 frames"), std::string::npos) << out.err;

    // The JSON to standard output: it alone there, and it parses.
    const auto json = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --json - --csv e2e2.csv" + kModule);
    ASSERT_EQ(json.exitCode, 0u) << json.err;
    EXPECT_TRUE(ReadWholeFile(L"e2e2.csv") == reference);
    ExpectJsonLikeSummary(json.out, ParseSummary(json.err));
}

TEST_F(MeterHostEndToEnd, RealTimeRunMeasuresEveryFrameWhileItPlays)
{
    MakeWav(L"--rate 44100 --bits 16 --square 8192,0 --seconds 1.2");
    const DWORD begin = GetTickCount();
    const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --csv e2e.csv" + kModule);
    const DWORD elapsed = GetTickCount() - begin;
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.err.find(", in real time"), std::string::npos) << run.err;
    EXPECT_GE(elapsed, 1000u) << "played by the clock, not as fast as possible";
    // Progress lines on standard error, never one twice in a row, the last
    // at the end of the stream.
    const std::vector<std::string> lines = LinesOf(run.err);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]) << "line " << i << " of\n" << run.err;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("1.20 s / 1.20 s (100%)", 0), 0u) << run.err;
    EXPECT_EQ(run.out.rfind("summary: 52920 frames", 0), 0u) << "standard output carries the summary alone: " << run.out;

    std::vector<CsvRow> rows;
    std::string problem;
    ASSERT_TRUE(ParseCsv(ReadWholeFile(L"e2e.csv"), 2, rows, problem)) << problem;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().start, 0.0);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].start, rows[i - 1].end) << "row " << i;
    EXPECT_NEAR(rows.back().end, 1.2, 1e-7);
    for (const CsvRow &row : rows) {
        EXPECT_NEAR(row.channels[0].rms, Dbfs(0.25), 0.006);
        EXPECT_EQ(row.channels[1].peak, -INFINITY);
    }
    const Summary summary = ParseSummary(run.out);
    EXPECT_EQ(summary.frames, 52920u) << run.out;
    EXPECT_NE(run.out.find("ch 2: mean -inf dBFS, RMS -inf dBFS, peak -inf dBFS, 0 clipped"), std::string::npos)
        << run.out;
}

TEST_F(MeterHostEndToEnd, FloatAudioIsMeasuredToo)
{
    // 32-bit IEEE float, mono: +0.5 and -0.25 in turn.
    std::vector<uint8_t> samples;
    for (int i = 0; i < 8000; ++i) {
        const float value = i % 2 ? -0.25f : 0.5f;
        const auto *p = reinterpret_cast<const uint8_t *>(&value);
        samples.insert(samples.end(), p, p + 4);
    }
    const std::vector<uint8_t> bytes = WaveFileBytes(TestFormat::Float(1, 32, 8000), samples);
    WriteFile(bytes);
    const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + kModule);
    ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.err.find("32-bit float"), std::string::npos) << run.err;
    const Summary summary = ParseSummary(run.out);
    ASSERT_EQ(summary.channels.size(), 1u) << run.out;
    EXPECT_EQ(summary.frames, 8000u);
    EXPECT_NEAR(summary.channels[0].mean, Dbfs(0.375), 0.006);
    EXPECT_NEAR(summary.channels[0].rms, Dbfs(std::sqrt((0.25 + 0.0625) / 2)), 0.006);
    EXPECT_NEAR(summary.channels[0].peak, Dbfs(0.5), 0.006);
}

TEST_F(MeterHostEndToEnd, FilesItCannotMeasureGetTheirMessageAndStatus)
{
    std::vector<uint8_t> flac{'f', 'L', 'a', 'C', 0, 0, 0, 34};
    flac.resize(4096, 0);
    std::vector<uint8_t> mp3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (int frame = 0; frame < 20; ++frame) {
        const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
        mp3.insert(mp3.end(), header, header + 4);
        mp3.resize(mp3.size() + 413, 0);
    }
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        DWORD exitCode;
        const char *message;
        bool summary;
    } cases[] = {
        {"text", std::vector<uint8_t>(4096, 'x'), 3, "is not a WAV file", false},
        {"FLAC", flac, 3, "is FLAC audio; meterhost measures PCM WAV files: convert it", false},
        {"MP3", mp3, 3, "is MP3 audio; meterhost measures PCM WAV files: convert it", false},
        {"ADPCM in WAV", WaveBytes(2, 1000, 1000), 3, "holds compressed audio (format 0x0002, Microsoft ADPCM)",
         false},
        {"no data chunk", WaveBytes(1, 0, 0, false), 7, "has no audio data", false},
        {"0 seconds", WaveBytes(1, 0, 0), 7, "holds no audio: 0 seconds", false},
        // What the file holds is measured, and the status says it was cut short.
        {"cut short", WaveBytes(1, 64000, 16000), 8, "is cut short: its header promises 64000 bytes of audio, "
                                                     "the file holds 16000",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + kModule);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("summary"), c.summary ? run.out.find("summary") : std::string::npos) << run.out;
        // Diagnostics go to standard error only.
        EXPECT_EQ(run.out.find("meterhost:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
        if (c.summary) {
            EXPECT_EQ(ParseSummary(run.out).frames, 8000u) << run.out;
        }
    }
}

TEST_F(MeterHostEndToEnd, WhatTheParserCannotDeliverIsSaid)
{
    // More channels than Wine's WAVE Parser hands out.
    MakeWav(L"--channels 12 --seconds 0.2");
    const auto wide = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + kModule);
    EXPECT_EQ(wide.exitCode, 3u) << wide.out << wide.err;
    EXPECT_NE(wide.err.find("the file has 12 channels"), std::string::npos) << wide.err;

    // A data chunk of an odd number of bytes: Wine's parser plays nothing of
    // it. Whatever a parser delivers is measured; a shortfall is told, with
    // its own status.
    MakeWav(L"--rate 22050 --bits 8 --channels 1 --seconds 1.3");
    const auto odd = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + kModule);
    const Summary summary = ParseSummary(odd.out);
    ASSERT_TRUE(summary.found) << odd.out << odd.err;
    if (summary.frames == 28665u) {
        EXPECT_EQ(odd.exitCode, 0u) << odd.out;
    } else {
        EXPECT_EQ(odd.exitCode, 9u) << odd.out;
        EXPECT_NE(odd.err.find("meterhost: warning: the WAVE Parser delivered " + std::to_string(summary.frames) +
                               " of the file's 28665 frames"),
                  std::string::npos)
            << odd.err;
        EXPECT_EQ(odd.out.find("warning"), std::string::npos) << "a diagnostic on standard output: " << odd.out;
    }
}

TEST_F(MeterHostEndToEnd, UnwritableCsvOrJsonStopsBeforePlayback)
{
    MakeWav(L"--seconds 0.2");
    for (const wchar_t *option : {L" --csv ", L" --json ", L" --plot "}) {
        const auto run =
            CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + std::wstring(option) + L"Z:\\no\\such\\dir\\x.out" + kModule);
        EXPECT_EQ(run.exitCode, 6u) << run.out << run.err;
        EXPECT_NE(run.err.find("cannot write Z:\\no\\such\\dir\\x.out"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("summary"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("into the"), std::string::npos) << "no playback: " << run.err;
    }
}

TEST_F(MeterHostEndToEnd, QuietPrintsTheSummaryWarningsAndErrorsOnly)
{
    MakeWav(L"--rate 8000 --bits 16 --square 8192,1024 --seconds 0.6");
    for (const wchar_t *mode : {L" --fast", L""}) {
        SCOPED_TRACE(ToUtf8(mode));
        const auto run = CProcessRunner::Run(L"meterhost.exe --quiet e2e.wav --json e2e.json" + std::wstring(mode) + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        // No display, no progress (Wine's sound drivers may say something
        // of their own there in real time).
        for (const std::string &line : LinesOf(run.err))
            EXPECT_TRUE(line.find("meterhost") == std::string::npos && line.find("dBFS") == std::string::npos) << line;
        const std::vector<std::string> lines = LinesOf(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0].rfind("summary: 4800 frames", 0), 0u) << run.out;
        EXPECT_EQ(lines[1], "  ch 1: mean -12.04 dBFS, RMS -12.04 dBFS, peak -12.04 dBFS, 0 clipped");
        ExpectJsonLikeSummary(ReadWholeFile(L"e2e.json"), ParseSummary(run.out));
    }
    // A file cut short: quiet or not, its warning is said, on standard error.
    WriteFile(WaveBytes(1, 64000, 16000));
    const auto cut = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --quiet" + kModule);
    EXPECT_EQ(cut.exitCode, 8u) << cut.out << cut.err;
    EXPECT_EQ(cut.err.rfind("meterhost: warning: ", 0), 0u) << cut.err;
    EXPECT_EQ(LinesOf(cut.err).size(), 1u) << cut.err;
    EXPECT_EQ(ParseSummary(cut.out).frames, 8000u) << cut.out;
}

TEST_F(MeterHostEndToEnd, FileChecksHoldWhereverTheChunksLie)
{
    const TestFormat mono16 = TestFormat::Pcm(1, 16, 8000);
    const TestFormat mono8 = TestFormat::Pcm(1, 8, 8000);
    const std::vector<uint8_t> fmt = WaveFormatChunk(mono16);
    const std::vector<uint8_t> audio = WaveBytes(1, 16000, 16000);
    const std::vector<uint8_t> samples(audio.end() - 16000, audio.end()); // 8000 frames
    const std::vector<uint8_t> odd(samples.begin(), samples.begin() + 8001); // 8001 frames of 8 bits
    const std::vector<uint8_t> junk = RiffChunk("JUNK", std::vector<uint8_t>(100000, 0));
    std::vector<uint8_t> ds64;
    for (uint64_t value : {uint64_t{0}, uint64_t{16000}, uint64_t{8000}})
        for (int i = 0; i < 8; ++i)
            ds64.push_back(uint8_t(value >> (8 * i)));
    ds64.resize(28, 0);
    std::vector<uint8_t> fmt14(fmt.begin() + 8, fmt.end() - 2);
    std::vector<uint8_t> stray = RiffWaveFile({fmt, RiffChunk("data", samples)});
    stray.insert(stray.end(), {1, 2, 3});

    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        DWORD exitCode;
        const char *message;  // on either stream
        long long frames;     // in the summary; -1: no summary
    } cases[] = {
        {"cut short behind a 100 kB JUNK chunk", RiffWaveFile({fmt, junk, RiffChunk("data", samples, 64000)}), 8,
         "is cut short: its header promises 64000 bytes of audio, the file holds 16000", 8000},
        {"odd data behind a 100 kB JUNK chunk", RiffWaveFile({WaveFormatChunk(mono8), junk, RiffChunk("data", odd)}), 9,
         "delivered 0 of the file's 8001 frames (its data chunk has an odd number of bytes and the pad byte after it "
         "ends the file",
         0},
        {"data before fmt behind a 100 kB JUNK chunk", RiffWaveFile({junk, RiffChunk("data", samples), fmt}), 9,
         "delivered 0 of the file's 8000 frames (its data chunk comes before its format chunk", 0},
        {"stray bytes after the data", stray, 9, "(the file ends in 3 bytes after its audio data", 0},
        // Streams: sizes that mean "to the end of the file", every frame measured.
        {"stream, sizes 0xFFFFFFFF", RiffWaveFile({fmt, RiffChunk("data", samples, 0xFFFFFFFF)}, 0xFFFFFFFF), 0,
         "summary: 8000 frames", 8000},
        {"stream, sizes 0", RiffWaveFile({fmt, RiffChunk("data", samples, 0)}, 0), 0, "summary: 8000 frames", 8000},
        {"sox's pipe placeholder", RiffWaveFile({fmt, RiffChunk("data", samples, 0x7FFFF000)}, 0x7FFFF024), 0,
         "summary: 8000 frames", 8000},
        // What the parser does not read.
        {"RF64", RiffWaveFile({RiffChunk("ds64", ds64), fmt, RiffChunk("data", samples, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"),
         3, "(it is an RF64 file, which Wine's WAVE Parser does not read", -1},
        {"14-byte fmt", RiffWaveFile({RiffChunk("fmt ", fmt14), RiffChunk("data", samples)}), 3,
         "has a format chunk of 14 bytes, too short for a wave format", -1},
        {"9 channels, plain", RiffWaveFile({WaveFormatChunk(TestFormat::Pcm(9, 16, 8000)),
                                            RiffChunk("data", std::vector<uint8_t>(18 * 800, 0))}),
         3, "(the file has 9 channels in a plain format chunk", -1},
        {"10 channels, extensible", RiffWaveFile({WaveFormatChunk(TestFormat::Pcm(10, 16, 8000).Extensible()),
                                                  RiffChunk("data", std::vector<uint8_t>(20 * 800, 0))}),
         0, "ch 10: mean -inf dBFS", 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast" + kModule);
        const std::string all = run.out + run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << all;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        const Summary summary = ParseSummary(all);
        EXPECT_EQ(summary.found, c.frames >= 0) << all;
        if (c.frames >= 0) {
            EXPECT_EQ(summary.frames, static_cast<unsigned long long>(c.frames)) << all;
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(all.find("warning"), std::string::npos) << all;
        }
    }
}

TEST_F(MeterHostEndToEnd, MessagesNameTheFileAsItsUserKnowsIt)
{
    // The convert hint is a command for the user's shell: under Wine, the
    // Unix path, even when the file was given as its drive Z: path.
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(L"e2e.wav", MAX_PATH, full, nullptr);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::wstring windowsPath(full, length);
    if (windowsPath.rfind(L"Z:\\", 0) != 0)
        GTEST_SKIP() << "the build tree is not on drive Z:";
    std::string unixPath = "/";
    for (wchar_t ch : windowsPath.substr(3))
        unixPath += ch == L'\\' ? '/' : char(ch);

    std::vector<uint8_t> flac{'f', 'L', 'a', 'C', 0, 0, 0, 34};
    flac.resize(4096, 0);
    WriteFile(flac);
    const auto hint = CProcessRunner::Run(L"meterhost.exe \"" + windowsPath + L"\" --fast" + kModule);
    EXPECT_EQ(hint.exitCode, 3u) << hint.err;
    EXPECT_NE(hint.err.find(unixPath + " is FLAC audio"), std::string::npos) << hint.err;
    EXPECT_NE(hint.err.find("`sox \"" + unixPath + "\" -b 16 out.wav`"), std::string::npos) << hint.err;
    EXPECT_EQ(hint.err.find("Z:\\"), std::string::npos) << hint.err;

    // A directory, as the file and as the module; a module that is no module.
    ASSERT_TRUE(CreateDirectoryW(L"e2e.dir", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    MakeWav(L"--seconds 0.2");
    ASSERT_TRUE(WriteFileBytes(L"e2e.txt", {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L'}));
    const struct
    {
        const wchar_t *args;
        DWORD exitCode;
        const char *message;
    } cases[] = {
        {L"meterhost.exe e2e.dir --fast --module TRV7AudioLevelMeter.ax", 2, "e2e.dir is a directory, not a WAV file"},
        {L"meterhost.exe e2e.wav --fast --module e2e.dir", 4, "e2e.dir: it is a directory"},
        {L"meterhost.exe e2e.wav --fast --module e2e.txt", 4, "e2e.txt: it is not a Windows module (DLL)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ToUtf8(c.args));
        const auto run = CProcessRunner::Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("%1"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Access denied"), std::string::npos) << run.err;
    }
}

namespace {

// What the loudness meter makes of a canonical 16-bit PCM file (makewav's,
// a 44-byte header) fed as the parser feeds it, from stream time 0.
struct CoreLoudness
{
    TRV7LoudnessFigures figures{};
    std::vector<double> truePeaks, samplePeaks;
};

bool MeasureWithTheCore(const std::string &file, unsigned channels, uint32_t rate, CoreLoudness &out)
{
    if (file.size() <= 44)
        return false;
    CLoudnessMeter meter;
    if (!meter.Start(CSampleLayout::Make(SampleEncoding::Integer, static_cast<uint16_t>(channels), 2, 16), rate, 0))
        return false;
    const auto *data = reinterpret_cast<const uint8_t *>(file.data()) + 44;
    const size_t bytes = file.size() - 44;
    for (size_t at = 0; at < bytes; at += 4096)
        meter.Capture(0, 0, data + at, std::min<size_t>(4096, bytes - at));
    out.truePeaks.assign(channels, 0);
    out.samplePeaks.assign(channels, 0);
    return meter.WholeStream(&out.figures, out.truePeaks.data(), out.samplePeaks.data(), channels) ==
           LoudnessResult::Measured;
}

// A JSON figure; the floor for null (silence).
double Figure(const JsonValue &value)
{
    return value.type == JsonValue::Type::Null ? -200.0 : value.Number();
}

} // namespace

// --loudness: the whole stream's loudness in the summary and the JSON, as
// the loudness meter itself measures the file's samples (rounded as
// printed: loudness to 0.1, peaks to 0.01); the LFE of a 5.1 file is left
// out, so silence on every other channel reads as no loudness at all.
TEST_F(MeterHostEndToEnd, LoudnessIsTheMetersOwnOverTheWholeFile)
{
    struct Case
    {
        const char *name;
        const wchar_t *makewavArgs;
        unsigned channels;
        uint32_t rate;
    };
    const Case cases[] = {
        {"48 kHz stereo", L"--rate 48000 --bits 16 --square 2300,4000 --freq 1000 --seconds 5", 2, 48000},
        {"44.1 kHz mono", L"--rate 44100 --bits 16 --square 12000 --freq 997 --seconds 4", 1, 44100},
        {"44.1 kHz 5.1", L"--rate 44100 --bits 16 --square 3000,3000,2000,9000,1000,1000 --freq 500 --seconds 4", 6,
         44100},
        {"5.1 with only its LFE", L"--rate 48000 --bits 16 --square 0,0,0,9000,0,0 --freq 60 --seconds 4", 6, 48000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeWav(c.makewavArgs);
        const auto run =
            CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --quiet --loudness --json e2e.json" + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        CoreLoudness core;
        ASSERT_TRUE(MeasureWithTheCore(ReadWholeFile(L"e2e.wav"), c.channels, c.rate, core));

        JsonValue json;
        ASSERT_TRUE(ParseJson(ReadWholeFile(L"e2e.json"), json));
        const JsonValue &loudness = json["loudness"];
        ASSERT_EQ(loudness.type, JsonValue::Type::Object) << run.out;
        EXPECT_NEAR(Figure(loudness["integrated_lufs"]), core.figures.integrated, 0.05 + 1e-9);
        EXPECT_NEAR(Figure(loudness["range_lu"]), core.figures.range, 0.05 + 1e-9);
        EXPECT_NEAR(Figure(loudness["max_momentary_lufs"]), core.figures.maxMomentary, 0.05 + 1e-9);
        EXPECT_NEAR(Figure(loudness["max_short_term_lufs"]), core.figures.maxShortTerm, 0.05 + 1e-9);
        const std::vector<JsonValue> &channels = loudness["channels"].items;
        ASSERT_EQ(channels.size(), c.channels);
        for (size_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(channels[ch]["channel"].text, std::to_string(ch + 1));
            EXPECT_NEAR(Figure(channels[ch]["true_peak_dbtp"]), core.truePeaks[ch], 0.005 + 1e-9) << ch;
            EXPECT_NEAR(Figure(channels[ch]["sample_peak_dbfs"]), core.samplePeaks[ch], 0.005 + 1e-9) << ch;
        }
        if (core.figures.integrated == -200.0) {
            EXPECT_EQ(loudness["integrated_lufs"].type, JsonValue::Type::Null);
            EXPECT_NE(run.out.find("loudness: integrated -inf LUFS"), std::string::npos) << run.out;
        }

        // The text carries the JSON's figures, -inf where it has null.
        const auto printed = [](const JsonValue &value) {
            return value.type == JsonValue::Type::Null ? std::string("-inf") : value.text;
        };
        const std::string line = "loudness: integrated " + printed(loudness["integrated_lufs"]) + " LUFS, range " +
                                 printed(loudness["range_lu"]) + " LU, momentary max " +
                                 printed(loudness["max_momentary_lufs"]) + " LUFS, short-term max " +
                                 printed(loudness["max_short_term_lufs"]) + " LUFS";
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        for (size_t ch = 0; ch < c.channels; ++ch)
            EXPECT_NE(run.out.find("  ch " + std::to_string(ch + 1) + ": true peak " +
                                   printed(channels[ch]["true_peak_dbtp"]) + " dBTP, sample peak " +
                                   printed(channels[ch]["sample_peak_dbfs"]) + " dBFS"),
                      std::string::npos)
                << run.out;
    }

    // Without the option neither the lines nor the member.
    const auto plain = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --quiet --json e2e.json" + kModule);
    ASSERT_EQ(plain.exitCode, 0u) << plain.err;
    EXPECT_EQ(plain.out.find("loudness"), std::string::npos) << plain.out;
    JsonValue json;
    ASSERT_TRUE(ParseJson(ReadWholeFile(L"e2e.json"), json));
    EXPECT_TRUE(json.members.end() == std::find_if(json.members.begin(), json.members.end(),
                                                   [](const auto &m) { return m.first == "loudness"; }));
}

namespace {

// A figure of the loudness columns: empty (no figure yet), -inf or a number.
struct LoudnessCsvRow
{
    double end = 0;
    std::string momentary, shortTerm, integrated, truePeak;
};

std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t comma = line.find(',', begin);
        fields.push_back(line.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos)
            return fields;
        begin = comma + 1;
    }
}

// The loudness columns, found by their names in the header.
bool ParseLoudnessCsv(const std::string &text, std::vector<LoudnessCsvRow> &rows, std::string &problem)
{
    const std::vector<std::string> lines = LinesOf(text);
    if (lines.empty()) {
        problem = "no header";
        return false;
    }
    const std::vector<std::string> header = Fields(lines[0]);
    const auto column = [&](const char *name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t m = column("momentary_lufs"), st = column("short_term_lufs"), i = column("integrated_lufs"),
                 tp = column("true_peak_dbtp");
    if (std::max({m, st, i, tp}) >= header.size() || header[1] != "end") {
        problem = "no loudness columns in " + lines[0];
        return false;
    }
    for (size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].empty())
            continue;
        const std::vector<std::string> f = Fields(lines[n]);
        if (f.size() != header.size()) {
            problem = "row " + std::to_string(n) + " does not fit the header: " + lines[n];
            return false;
        }
        rows.push_back({std::stod(f[1]), f[m], f[st], f[i], f[tp]});
    }
    return true;
}

// The meter's floor, -200, for "-inf".
double CsvFigure(const std::string &field)
{
    return field == "-inf" ? -200.0 : std::stod(field);
}

// The core's figure as the CSV gives it: empty without one.
void ExpectFigure(const std::string &field, LoudnessResult result, double expected, const std::string &what)
{
    if (result != LoudnessResult::Measured) {
        EXPECT_EQ(field, "") << what;
        return;
    }
    ASSERT_FALSE(field.empty()) << what;
    EXPECT_NEAR(CsvFigure(field), std::max(expected, -200.0), 0.005 + 1e-9) << what;
}

// A number of attribute `name` in the element that starts at `at`.
std::string Attribute(const std::string &svg, size_t at, const std::string &name)
{
    const size_t end = svg.find('>', at);
    const size_t found = svg.find(" " + name + "=\"", at);
    if (found == std::string::npos || found > end)
        return {};
    const size_t begin = found + name.size() + 3;
    return svg.substr(begin, svg.find('"', begin) - begin);
}

// The points of the polyline with that id, "x,y x,y ...".
std::vector<std::pair<double, double>> Polyline(const std::string &svg, const std::string &id)
{
    std::vector<std::pair<double, double>> points;
    const size_t at = svg.find("<polyline id=\"" + id + "\"");
    if (at == std::string::npos)
        return points;
    const std::string text = Attribute(svg, at, "points");
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(' ', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(begin, end - begin);
        const size_t comma = pair.find(',');
        points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
        begin = end + 1;
    }
    return points;
}

const wchar_t *const kLoudnessSignals[] = {
    // Channels that swing in loudness: the curves move, momentary apart from short-term.
    L"--rate 44100 --bits 16 --channels 2 --seconds 7",
    // Squares near full scale: the true peak goes above -1 dBTP all along.
    L"--rate 48000 --bits 16 --square 31000 --freq 997 --seconds 3.5",
};

} // namespace

// --loudness: every CSV row carries the loudness the meter measures of the
// file at the row's end (the last 100 ms step boundary at or before it):
// the momentary and short-term loudness ending there, the integrated
// loudness from the start up to there, and the highest true peak of the
// step before it; empty until there is audio enough for each. Without the
// option the CSV has no such columns.
TEST_F(MeterHostEndToEnd, CsvLoudnessColumnsAreTheMetersOwnAtEachRowsEnd)
{
    for (const wchar_t *signal : kLoudnessSignals) {
        SCOPED_TRACE(ToUtf8(signal));
        MakeWav(signal);
        const auto run = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --quiet --loudness --csv e2e.csv" + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        std::vector<LoudnessCsvRow> rows;
        std::string problem;
        ASSERT_TRUE(ParseLoudnessCsv(ReadWholeFile(L"e2e.csv"), rows, problem)) << problem;
        ASSERT_FALSE(rows.empty());

        const std::string file = ReadWholeFile(L"e2e.wav");
        CLoudnessMeter meter;
        const uint16_t channels = static_cast<uint16_t>(file[22] | (file[23] << 8));
        const uint32_t rate = static_cast<uint8_t>(file[24]) | static_cast<uint8_t>(file[25]) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(file[26])) << 16;
        ASSERT_TRUE(meter.Start(CSampleLayout::Make(SampleEncoding::Integer, channels, 2, 16), rate, 0));
        const auto *data = reinterpret_cast<const uint8_t *>(file.data()) + 44;
        for (size_t at = 0; at < file.size() - 44; at += 4096)
            meter.Capture(0, 0, data + at, std::min<size_t>(4096, file.size() - 44 - at));

        constexpr int64_t kStep = 1000000;
        bool sawShortTerm = false;
        for (const LoudnessCsvRow &row : rows) {
            const std::string where = "row ending at " + std::to_string(row.end);
            const int64_t boundary = std::llround(row.end * 1e7) / kStep * kStep;
            double momentary = 0, shortTerm = 0;
            const LoudnessResult momentaryResult = meter.MomentaryAt(boundary, &momentary);
            ExpectFigure(row.momentary, momentaryResult, momentary, where + ": momentary");
            const LoudnessResult shortTermResult = meter.ShortTermAt(boundary, &shortTerm);
            ExpectFigure(row.shortTerm, shortTermResult, shortTerm, where + ": short-term");
            sawShortTerm = sawShortTerm || shortTermResult == LoudnessResult::Measured;
            TRV7LoudnessFigures figures{};
            std::vector<double> truePeaks(channels), samplePeaks(channels);
            const LoudnessResult whole = boundary >= 4 * kStep ? meter.QueryWindow(0, boundary, &figures, nullptr, nullptr, 0)
                                                         : LoudnessResult::NoData;
            ExpectFigure(row.integrated, whole, figures.integrated, where + ": integrated");
            const LoudnessResult step =
                boundary >= kStep ? meter.QueryWindow(boundary - kStep, kStep, &figures, truePeaks.data(),
                                                      samplePeaks.data(), channels)
                                  : LoudnessResult::NoData;
            ExpectFigure(row.truePeak, step, *std::max_element(truePeaks.begin(), truePeaks.end()),
                         where + ": true peak");
        }
        EXPECT_TRUE(sawShortTerm) << "the file is long enough for a short-term figure";
    }

    const auto plain = CProcessRunner::Run(L"meterhost.exe e2e.wav --fast --quiet --csv e2e.csv" + kModule);
    ASSERT_EQ(plain.exitCode, 0u) << plain.err;
    EXPECT_EQ(ReadWholeFile(L"e2e.csv").find("lufs"), std::string::npos);
}

// --plot: the picture's curves are the CSV's figures of the same run, point
// by point (each reading's end in seconds and its loudness, the floor of
// the picture for anything quieter); the true-peak overs are the readings
// above -1 dBTP; the target and the integrated loudness are level lines;
// the time axis counts minutes and seconds.
TEST_F(MeterHostEndToEnd, PlotDrawsTheCsvsLoudness)
{
    for (const wchar_t *signal : kLoudnessSignals) {
        SCOPED_TRACE(ToUtf8(signal));
        MakeWav(signal);
        const auto run = CProcessRunner::Run(
            L"meterhost.exe e2e.wav --fast --quiet --csv e2e.csv --plot e2e.svg --target -18.5" + kModule);
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_NE(run.out.find("loudness: integrated"), std::string::npos) << "--plot implies --loudness: " << run.out;
        std::vector<LoudnessCsvRow> rows;
        std::string problem;
        ASSERT_TRUE(ParseLoudnessCsv(ReadWholeFile(L"e2e.csv"), rows, problem)) << problem;
        const std::string svg = ReadWholeFile(L"e2e.svg");
        ASSERT_EQ(svg.rfind("<?xml", 0), 0u);
        ASSERT_NE(svg.find("</svg>"), std::string::npos);

        using Figure = std::string LoudnessCsvRow::*;
        for (const auto &[id, figure] : {std::pair<const char *, Figure>{"momentary", &LoudnessCsvRow::momentary},
                                         std::pair<const char *, Figure>{"short-term", &LoudnessCsvRow::shortTerm}}) {
            SCOPED_TRACE(id);
            std::vector<std::pair<double, double>> expected;
            for (const LoudnessCsvRow &row : rows)
                if (!(row.*figure).empty())
                    expected.emplace_back(row.end, std::max(CsvFigure(row.*figure), -70.0));
            const std::vector<std::pair<double, double>> drawn = Polyline(svg, id);
            ASSERT_FALSE(expected.empty());
            ASSERT_EQ(drawn.size(), expected.size());
            for (size_t n = 0; n < drawn.size(); ++n) {
                EXPECT_NEAR(drawn[n].first, expected[n].first, 1e-9) << n;
                EXPECT_NEAR(drawn[n].second, expected[n].second, 0.005 + 1e-9) << n;
            }
        }

        std::vector<double> overs;
        for (const LoudnessCsvRow &row : rows)
            if (!row.truePeak.empty() && CsvFigure(row.truePeak) > -1.0)
                overs.push_back(row.end);
        std::vector<double> marked;
        for (size_t at = svg.find("<line class=\"over\""); at != std::string::npos;
             at = svg.find("<line class=\"over\"", at + 1))
            marked.push_back(std::stod(Attribute(svg, at, "x1")));
        EXPECT_EQ(marked, overs);

        const size_t target = svg.find("<line id=\"target\"");
        ASSERT_NE(target, std::string::npos);
        EXPECT_EQ(Attribute(svg, target, "y1"), "-18.50");
        const size_t integrated = svg.find("<line id=\"integrated\"");
        ASSERT_NE(integrated, std::string::npos);
        const size_t printed = run.out.find("loudness: integrated ");
        ASSERT_NE(printed, std::string::npos);
        EXPECT_NEAR(std::stod(Attribute(svg, integrated, "y1")), std::stod(run.out.substr(printed + 21)), 0.05 + 1e-9);
        for (const char *tick : {">0:00<", ">0:01<", ">0:03<"})
            EXPECT_NE(svg.find(tick), std::string::npos) << tick;
    }
}
