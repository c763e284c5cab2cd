// meterhost's pieces on their own: the mirror of the meter's capture that
// plans each sample's windows, the totals, the file inspection, the command
// line, the display layout and the CSV.
#include "common/CJsonWriter.h"
#include "common/TextOutput.h"
#include "meterhost/CCaptureMirror.h"
#include "meterhost/CCsvWriter.h"
#include "meterhost/CHostOptions.h"
#include "meterhost/CLevelTotals.h"
#include "meterhost/CLoudnessPlot.h"
#include "meterhost/CMeterDisplay.h"
#include "meterhost/CRecentLevels.h"
#include "meterhost/LevelScale.h"
#include "meterhost/MeterLayout.h"
#include "meterhost/WavInspection.h"
#include "WaveFileWriter.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// The meter's history after a sample of the given geometry ended at `end`:
// kDepth chunks, byte p standing for end - span + p * span / bytes. Frame j's
// time, scaled by the history's bytes so that it stays whole.
struct History
{
    static constexpr int64_t kDepth = 8;
    int64_t end, chunkDuration, chunkBytes, blockAlign;

    int64_t Span() const { return kDepth * chunkDuration; }
    int64_t Bytes() const { return kDepth * chunkBytes; }
    int64_t Frames() const { return Bytes() / blockAlign; }
    // Frames j of the history whose time lies in [tStart, tStart + tDuration).
    std::vector<int64_t> FramesIn(int64_t tStart, int64_t tDuration) const
    {
        std::vector<int64_t> frames;
        for (int64_t j = 0; j < Frames(); ++j) {
            const int64_t scaled = (end - Span()) * Bytes() + j * blockAlign * Span();
            if (tStart * Bytes() <= scaled && scaled < (tStart + tDuration) * Bytes())
                frames.push_back(j);
        }
        return frames;
    }
};

struct Geometry
{
    const char *name;
    uint32_t blockAlign;
    int64_t chunkBytes;
    int64_t chunkDuration; // as the parser stamps it, rounded down
    uint64_t maxFrames;
};

// What Wine's WAVE Parser sends: 4096 bytes or 40 ms per sample.
const Geometry kGeometries[] = {
    {"8 kHz 8-bit mono", 1, 4096, 5120000, 400},
    {"11025 Hz 16-bit mono", 2, 4096, 1857596, 551},
    {"44.1 kHz 16-bit stereo", 4, 7056, 400000, 2205},
    {"192 kHz 32-bit stereo", 8, 61440, 400000, 9600},
};

} // namespace

TEST(CaptureMirror, EachSampleIsAskedForExactlyItsOwnFramesOfTheHistory)
{
    for (const Geometry &g : kGeometries) {
        SCOPED_TRACE(g.name);
        CCaptureMirror mirror(g.blockAlign, g.maxFrames);
        uint64_t nextFrame = 0;
        int64_t start = 0;
        // Full samples, then a short last one (a third of a chunk).
        for (int n = 0; n < 12; ++n) {
            const bool last = n == 11;
            const int64_t length = last ? (g.chunkBytes / g.blockAlign / 3) * g.blockAlign : g.chunkBytes;
            const int64_t duration = last ? g.chunkDuration / 3 : g.chunkDuration;
            const int64_t stop = start + duration;
            const CCaptureMirror::Plan plan = mirror.Follow(true, start, stop, static_cast<uint64_t>(length));
            EXPECT_EQ(plan.unmeasuredFrames, 0u);
            const History history{stop, g.chunkDuration, g.chunkBytes, g.blockAlign};
            // The sample's bytes end the newest chunk.
            int64_t expectedFrame = history.Frames() - length / g.blockAlign;
            uint64_t frames = 0;
            for (const CCaptureMirror::Window &w : plan.windows) {
                EXPECT_EQ(w.firstFrame, nextFrame + frames);
                EXPECT_LE(w.frames, g.maxFrames);
                EXPECT_GE(w.tStart, stop - history.Span()) << "inside the history";
                EXPECT_LE(w.tStart + w.tDuration, stop);
                const std::vector<int64_t> in = history.FramesIn(w.tStart, w.tDuration);
                ASSERT_EQ(in.size(), w.frames) << "sample " << n;
                EXPECT_EQ(in.front(), expectedFrame) << "sample " << n;
                expectedFrame += static_cast<int64_t>(w.frames);
                frames += w.frames;
            }
            EXPECT_EQ(frames, static_cast<uint64_t>(length / g.blockAlign)) << "sample " << n;
            nextFrame += frames;
            // Wine's parser stamps some samples one unit after the last one's end.
            start = stop + (n % 3 == 1 ? 1 : 0);
        }
        EXPECT_EQ(mirror.FramesSeen(), nextFrame);
    }
}

TEST(CaptureMirror, WhatTheMeterDoesNotKeepIsCountedAsUnmeasured)
{
    CCaptureMirror mirror(2, 1000);
    // The first sample fixes the chunk at 800 bytes (400 frames).
    CCaptureMirror::Plan plan = mirror.Follow(true, 0, 100000, 800);
    EXPECT_EQ(plan.unmeasuredFrames, 0u);
    ASSERT_EQ(plan.windows.size(), 1u);
    EXPECT_EQ(plan.windows[0].frames, 400u);

    // A longer one: its first chunk's bytes only.
    plan = mirror.Follow(true, 100000, 250000, 1200);
    EXPECT_EQ(plan.unmeasuredFrames, 200u);
    ASSERT_EQ(plan.windows.size(), 1u);
    EXPECT_EQ(plan.windows[0].firstFrame, 400u);
    EXPECT_EQ(plan.windows[0].frames, 400u);

    // Without times the meter skips it; the frames still pass.
    plan = mirror.Follow(false, 0, 0, 800);
    EXPECT_TRUE(plan.windows.empty());
    EXPECT_EQ(plan.unmeasuredFrames, 400u);

    // Nothing at all, half a frame, and bytes off the frame grid.
    EXPECT_TRUE(mirror.Follow(true, 250000, 250000, 0).windows.empty());
    plan = mirror.Follow(true, 350000, 350001, 1);
    EXPECT_TRUE(plan.windows.empty());
    EXPECT_EQ(plan.unmeasuredFrames, 0u);
    plan = mirror.Follow(true, 350000, 350001, 5);
    EXPECT_TRUE(plan.windows.empty());
    EXPECT_EQ(plan.unmeasuredFrames, 2u);

    plan = mirror.Follow(true, 350000, 450000, 800);
    ASSERT_EQ(plan.windows.size(), 1u);
    EXPECT_EQ(plan.windows[0].firstFrame, 1402u) << "frames count on over every sample";
    EXPECT_EQ(mirror.FramesSeen(), 1802u);
}

TEST(CaptureMirror, AFirstSampleWithoutDurationLeavesEverythingUnmeasured)
{
    // The meter takes its geometry from that sample and can answer nothing.
    CCaptureMirror mirror(4, 100);
    EXPECT_EQ(mirror.Follow(true, 500, 500, 400).unmeasuredFrames, 100u);
    const CCaptureMirror::Plan later = mirror.Follow(true, 500, 90000, 400);
    EXPECT_TRUE(later.windows.empty());
    EXPECT_EQ(later.unmeasuredFrames, 100u);

    CCaptureMirror huge(4, 100);
    const CCaptureMirror::Plan wrapped = huge.Follow(true, INT64_MIN, INT64_MAX, 400);
    EXPECT_TRUE(wrapped.windows.empty());
    EXPECT_EQ(wrapped.unmeasuredFrames, 100u);
}

TEST(LevelTotals, ReadingsCountByTheirFrames)
{
    LevelReading a{0, 100, {{0.5, 0.5, 0.5, 0}, {0.1, 0.2, 0.9, 3}}};
    LevelReading b{100, 300, {{0.25, 0.25, 0.25, 0}, {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 2}}};
    CLevelTotals totals;
    EXPECT_EQ(totals.Frames(), 0u);
    totals.Add(a);
    totals.Add(b);
    ASSERT_EQ(totals.Channels(), 2u);
    EXPECT_EQ(totals.Frames(), 400u);
    EXPECT_DOUBLE_EQ(totals.Mean(0), (0.5 * 100 + 0.25 * 300) / 400);
    EXPECT_DOUBLE_EQ(totals.Rms(0), std::sqrt((0.25 * 100 + 0.0625 * 300) / 400));
    EXPECT_DOUBLE_EQ(totals.Peak(0), 0.5);
    EXPECT_DOUBLE_EQ(totals.Peak(1), 0.9) << "a NaN peak does not stick";
    EXPECT_EQ(totals.Clipped(1), 5u);

    CLevelTotals sum;
    sum.Add(totals);
    sum.Add(totals);
    EXPECT_EQ(sum.Frames(), 800u);
    EXPECT_DOUBLE_EQ(sum.Mean(0), totals.Mean(0));
    EXPECT_EQ(sum.Clipped(1), 10u);
    sum.Clear();
    EXPECT_EQ(sum.Frames(), 0u);
    EXPECT_EQ(sum.Mean(0), 0.0);
    EXPECT_EQ(sum.Clipped(1), 0u);
}

TEST(RecentLevels, BarMarkerAndClipSignLookBackDifferentlyFar)
{
    CRecentLevels recent(1000); // 1000 frames a second: a frame is a millisecond
    EXPECT_TRUE(recent.Empty());
    recent.Add({0, 100, {{1.0, 1.0, 1.0, 7}}});        // 0 - 0.1 s: clipped
    recent.Add({100, 800, {{0.5, 0.5, 0.9, 0}}});      // 0.1 - 0.9 s
    recent.Add({900, 900, {{0.01, 0.01, 0.01, 0}}});   // 0.9 - 1.8 s
    recent.Add({1800, 200, {{0.1, 0.1, 0.1, 0}}});     // 1.8 - 2.0 s
    const std::vector<ChannelView> views = recent.Views();
    ASSERT_EQ(views.size(), 1u);
    // RMS: the last 300 ms reach into the third reading.
    const double rms = std::sqrt((0.01 * 0.01 * 900 + 0.1 * 0.1 * 200) / 1100);
    EXPECT_NEAR(views[0].rmsDbfs, 20 * std::log10(rms), 1e-9);
    EXPECT_NEAR(views[0].peakDbfs, 20 * std::log10(0.1), 1e-9) << "the last second: readings 3 and 4";
    EXPECT_TRUE(views[0].clipping) << "the first reading ends within two seconds of the last";
    recent.Add({2000, 200, {{0.1, 0.1, 0.1, 0}}});
    EXPECT_FALSE(recent.Views()[0].clipping);
}

namespace {

using Bytes = std::vector<uint8_t>;

// A file of the given bytes, as long as fileBytes says (what lies beyond the
// bytes given is never read: it is audio). Counts what the inspection reads.
struct MemoryFile
{
    Bytes bytes;
    uint64_t fileBytes;
    uint64_t bytesRead = 0;
    uint32_t failAt = UINT32_MAX; // a read at or past this offset fails

    WavInspection Inspect()
    {
        return InspectWav(
            [this](uint64_t offset, uint8_t *buffer, size_t size, size_t &read) -> uint32_t {
                read = 0;
                if (offset >= failAt)
                    return ERROR_READ_FAULT;
                if (offset >= bytes.size())
                    return 0;
                read = static_cast<size_t>(std::min<uint64_t>(size, bytes.size() - offset));
                std::memcpy(buffer, bytes.data() + offset, read);
                bytesRead += read;
                return 0;
            },
            fileBytes);
    }
};

Bytes Audio(size_t bytes)
{
    Bytes audio(bytes);
    for (size_t i = 0; i < bytes; ++i)
        audio[i] = uint8_t(i * 37);
    return audio;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}


} // namespace

TEST(WavInspection, FilesMeterhostMustTurnAwayOrWarnAbout)
{
    using Kind = WavInspection::Kind;
    const TestFormat stereo16 = TestFormat::Pcm(2, 16, 44100);
    const TestFormat float32 = TestFormat::Float(2, 32, 44100);
    const TestFormat mono8 = TestFormat::Pcm(1, 8, 22050);
    const Bytes fmt = WaveFormatChunk(stereo16);
    const Bytes audio = Audio(400);
    const Bytes odd = Audio(401);
    const Bytes junk = RiffChunk("JUNK", Bytes(100000, 0));
    const Bytes list = RiffChunk("LIST", {'I', 'N', 'F', 'O', 'a', 'b', 'c', 'd'});
    const uint64_t big = 5ull << 30; // past what 32-bit sizes hold
    const Bytes fmt14 = RiffChunk("fmt ", Bytes(fmt.begin() + 8, fmt.end() - 2)); // no bits per sample
    const Bytes onlyFormat = RiffWaveFile({fmt});
    struct Case
    {
        const char *name;
        Bytes bytes;
        uint64_t extraFileBytes; // the file is longer than the bytes given
        Kind kind;
        bool truncated;
        uint64_t presentBytes;   // of the data chunk
        uint64_t brokenTailBytes;
        bool dataBeforeFormat;
        bool openEnded;
    } cases[] = {
        {"PCM", RiffWaveFile({fmt, RiffChunk("data", audio)}), 0, Kind::Measurable, false, 400, 0, false, false},
        {"float after a LIST chunk", RiffWaveFile({RiffChunk("LIST", {1, 2, 3}), WaveFormatChunk(float32), RiffChunk("data", audio)}), 0,
         Kind::Measurable, false, 400, 0, false, false},
        {"extensible PCM", RiffWaveFile({WaveFormatChunk(TestFormat::Pcm(2, 16, 44100).Extensible()), RiffChunk("data", audio)}), 0,
         Kind::Measurable, false, 400, 0, false, false},
        {"extensible float", RiffWaveFile({WaveFormatChunk(TestFormat::Float(2, 32, 44100).Extensible()), RiffChunk("data", audio)}),
         0, Kind::Measurable, false, 400, 0, false, false},
        {"extensible MP3", RiffWaveFile({WaveFormatChunk(TestFormat(0x55, 2, 16, 44100).Extensible()), RiffChunk("data", audio)}), 0,
         Kind::Compressed, false, 400, 0, false, false},
        {"MP3 in WAV", RiffWaveFile({WaveFormatChunk(TestFormat(0x55, 1, 8, 44100)), RiffChunk("data", audio)}), 0, Kind::Compressed,
         false, 400, 0, false, false},
        {"ADPCM", RiffWaveFile({WaveFormatChunk(TestFormat(2, 2, 4, 44100)), RiffChunk("data", audio)}), 0, Kind::Compressed, false,
         400, 0, false, false},
        {"FLAC", {'f', 'L', 'a', 'C', 0, 0, 0, 34}, 0, Kind::Flac, false, 0, 0, false, false},
        {"MP3 with ID3", {'I', 'D', '3', 3, 0}, 0, Kind::Mp3, false, 0, 0, false, false},
        {"MP3 frames", {0xFF, 0xFB, 0x90, 0x64}, 0, Kind::Mp3, false, 0, 0, false, false},
        {"Ogg", {'O', 'g', 'g', 'S', 0}, 0, Kind::Ogg, false, 0, 0, false, false},
        {"text", Bytes(100, 'x'), 0, Kind::NotWav, false, 0, 0, false, false},
        {"nothing", {}, 0, Kind::NotWav, false, 0, 0, false, false},
        {"no format", RiffWaveFile({RiffChunk("data", audio)}), 0, Kind::NoFormat, false, 400, 0, true, false},
        {"no data chunk", RiffWaveFile({fmt}), 0, Kind::NoData, false, 0, 0, false, false},
        {"0 seconds", RiffWaveFile({fmt, RiffChunk("data", {})}), 0, Kind::Empty, false, 0, 0, false, true},
        {"less than a frame", RiffWaveFile({fmt, RiffChunk("data", {1, 2})}), 0, Kind::Empty, false, 2, 0, false, false},
        {"header promises more", RiffWaveFile({fmt, RiffChunk("data", audio, 4000)}), 0, Kind::Measurable, true, 400, 0, false,
         false},
        {"header promises, nothing there", RiffWaveFile({fmt, RiffChunk("data", {}, 4000)}), 0, Kind::Empty, true, 0, 0, false,
         false},
        // Wherever the chunks lie.
        {"data after a 100 kB JUNK chunk", RiffWaveFile({fmt, junk, RiffChunk("data", audio)}), 0, Kind::Measurable, false, 400,
         0, false, false},
        {"cut short after a 100 kB JUNK chunk", RiffWaveFile({fmt, junk, RiffChunk("data", audio, 4000)}), 0, Kind::Measurable,
         true, 400, 0, false, false},
        {"no data chunk after a 100 kB JUNK chunk", RiffWaveFile({fmt, junk}), 0, Kind::NoData, false, 0, 0, false, false},
        {"data before fmt", RiffWaveFile({RiffChunk("data", audio), fmt}), 0, Kind::Measurable, false, 400, 0, true, false},
        {"data before fmt, after a 100 kB JUNK chunk", RiffWaveFile({junk, RiffChunk("data", audio), list, fmt}), 0,
         Kind::Measurable, false, 400, 0, true, false},
        // What follows the data: the parser plays nothing when the file ends
        // inside a chunk header counted from the data's last byte.
        {"odd data, its pad byte ends the file", RiffWaveFile({WaveFormatChunk(mono8), RiffChunk("data", odd)}), 0,
         Kind::Measurable, false, 401, 1, false, false},
        {"odd data after a 100 kB JUNK chunk, its pad byte ends the file",
         RiffWaveFile({WaveFormatChunk(mono8), junk, RiffChunk("data", odd)}), 0, Kind::Measurable, false, 401, 1, false, false},
        {"odd data without its pad byte", RiffWaveFile({WaveFormatChunk(mono8), RiffChunk("data", odd, {}, false)}), 0,
         Kind::Measurable, false, 401, 0, false, false},
        {"odd data and a LIST chunk", RiffWaveFile({WaveFormatChunk(mono8), RiffChunk("data", odd), list}), 0, Kind::Measurable,
         false, 401, 0, false, false},
        {"odd data, pad byte and 7 bytes", Cat({RiffWaveFile({WaveFormatChunk(mono8), RiffChunk("data", odd)}), Bytes(7, 0)}), 0,
         Kind::Measurable, false, 401, 0, false, false},
        {"even data and 3 stray bytes", Cat({RiffWaveFile({fmt, RiffChunk("data", audio)}), {1, 2, 3}}), 0, Kind::Measurable,
         false, 400, 3, false, false},
        {"even data, a JUNK chunk and 3 stray bytes",
         Cat({RiffWaveFile({fmt, RiffChunk("data", audio), RiffChunk("JUNK", {1, 2, 3, 4})}), {1, 2, 3}}), 0, Kind::Measurable,
         false, 400, 15, false, false},
        {"even data and a JUNK chunk of an odd size", RiffWaveFile({fmt, RiffChunk("data", audio), RiffChunk("JUNK", {1, 2, 3})}),
         0, Kind::Measurable, false, 400, 0, false, false},
        // Sizes that a writer which cannot seek back leaves: to the end of the file.
        {"stream, sizes 0xFFFFFFFF", RiffWaveFile({fmt, RiffChunk("data", audio, 0xFFFFFFFF)}, 0xFFFFFFFF), 0, Kind::Measurable,
         false, 400, 0, false, true},
        {"stream, sizes 0", RiffWaveFile({fmt, RiffChunk("data", audio, 0)}, 0), 0, Kind::Measurable, false, 400, 0, false, true},
        {"sox's pipe placeholder", RiffWaveFile({fmt, RiffChunk("data", audio, 0x7FFFF000)}, 0x7FFFF024), 0, Kind::Measurable,
         false, 400, 0, false, true},
        // RF64: the sizes are in the ds64 chunk.
        {"RF64", RiffWaveFile({Ds64Chunk(0, 400, 100), fmt, RiffChunk("data", audio, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"), 0,
         Kind::Measurable, false, 400, 0, false, false},
        {"RF64 over 4 GiB", RiffWaveFile({Ds64Chunk(0, big, big / 4), fmt, RiffChunk("data", {}, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"),
         big, Kind::Measurable, false, big, 0, false, false},
        {"RF64 cut short", RiffWaveFile({Ds64Chunk(0, big, big / 4), fmt, RiffChunk("data", audio, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"),
         0, Kind::Measurable, true, 400, 0, false, false},
        {"RF64 without ds64", RiffWaveFile({fmt, RiffChunk("data", audio, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"), 0, Kind::Measurable,
         false, 400, 0, false, true},
        // Format chunks too short for a wave format.
        {"14-byte fmt", RiffWaveFile({fmt14, RiffChunk("data", audio)}), 0, Kind::ShortFormat, false, 0, 0, false, false},
        {"empty fmt", RiffWaveFile({RiffChunk("fmt ", {}), RiffChunk("data", audio)}), 0, Kind::ShortFormat, false, 0, 0, false,
         false},
        {"the file ends inside fmt", Bytes(onlyFormat.begin(), onlyFormat.begin() + 30), 0,
         Kind::ShortFormat, false, 0, 0, false, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file{c.bytes, c.bytes.size() + c.extraFileBytes};
        const WavInspection wav = file.Inspect();
        EXPECT_EQ(wav.kind, c.kind);
        EXPECT_EQ(wav.Truncated(), c.truncated);
        EXPECT_EQ(wav.presentBytes, c.presentBytes);
        EXPECT_EQ(wav.brokenTailBytes, c.brokenTailBytes);
        EXPECT_EQ(wav.dataBeforeFormat, c.dataBeforeFormat);
        EXPECT_EQ(wav.openEnded, c.openEnded);
        EXPECT_LT(file.bytesRead, 200u) << "chunk headers and the format, never the audio";
    }

    MemoryFile cut{RiffWaveFile({fmt, junk, RiffChunk("data", audio, 4000)}), 0};
    cut.fileBytes = cut.bytes.size();
    WavInspection wav = cut.Inspect();
    EXPECT_EQ(wav.declaredBytes, 4000u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.blockAlign, 4u);

    MemoryFile compressed{RiffWaveFile({WaveFormatChunk(TestFormat(0x55, 2, 16, 44100).Extensible()), RiffChunk("data", audio)}), 0};
    compressed.fileBytes = compressed.bytes.size();
    EXPECT_EQ(compressed.Inspect().formatTag, 0x55u) << "the extensible format's subformat";
    MemoryFile adpcm{RiffWaveFile({WaveFormatChunk(TestFormat(2, 2, 4, 44100)), RiffChunk("data", audio)}), 0};
    adpcm.fileBytes = adpcm.bytes.size();
    EXPECT_EQ(adpcm.Inspect().formatTag, 2u);

    MemoryFile shortFormat{RiffWaveFile({fmt14, RiffChunk("data", audio)}), 0};
    shortFormat.fileBytes = shortFormat.bytes.size();
    EXPECT_EQ(shortFormat.Inspect().formatBytes, 14u);
    MemoryFile rf64{RiffWaveFile({Ds64Chunk(0, 400, 100), fmt, RiffChunk("data", audio, 0xFFFFFFFF)}, 0xFFFFFFFF, "RF64"), 0};
    rf64.fileBytes = rf64.bytes.size();
    EXPECT_TRUE(rf64.Inspect().rf64);

    // Twelve channels, plain and extensible: the parser takes only the latter.
    MemoryFile plain12{RiffWaveFile({WaveFormatChunk(TestFormat::Pcm(12, 16, 8000)), RiffChunk("data", Audio(240))}), 0};
    plain12.fileBytes = plain12.bytes.size();
    wav = plain12.Inspect();
    EXPECT_EQ(wav.channels, 12u);
    EXPECT_FALSE(wav.extensible);
    MemoryFile extensible12{RiffWaveFile({WaveFormatChunk(TestFormat::Pcm(12, 16, 8000).Extensible()), RiffChunk("data", Audio(240))}),
                            0};
    extensible12.fileBytes = extensible12.bytes.size();
    EXPECT_TRUE(extensible12.Inspect().extensible);

    // A read that fails, at the start or behind a chunk, reports its code.
    for (uint32_t failAt : {0u, 100000u}) {
        MemoryFile failing{RiffWaveFile({fmt, junk, RiffChunk("data", audio)}), 0, 0, failAt};
        failing.fileBytes = failing.bytes.size();
        wav = failing.Inspect();
        EXPECT_EQ(wav.kind, Kind::Unreadable) << failAt;
        EXPECT_EQ(wav.readError, uint32_t{ERROR_READ_FAULT}) << failAt;
    }
    EXPECT_EQ(FormatTagName(0x55), L"MPEG Layer 3");
    EXPECT_EQ(FormatTagName(0x1234), L"");
}

namespace {

// The arguments as meterhost gets them, after its own name.
bool ParseArgs(const std::vector<const wchar_t *> &args, CHostOptions &options, std::wstring &error)
{
    std::vector<wchar_t *> argv{const_cast<wchar_t *>(L"meterhost")};
    for (const wchar_t *arg : args)
        argv.push_back(const_cast<wchar_t *>(arg));
    return options.Parse(static_cast<int>(argv.size()), argv.data(), error);
}

std::wstring CommandLine(const std::vector<const wchar_t *> &args)
{
    std::wstring line;
    for (const wchar_t *arg : args)
        line += std::wstring(arg) + L" ";
    return line;
}

} // namespace

TEST(HostOptions, CommandLinesAsUsersWriteThem)
{
    using Action = CHostOptions::Action;
    struct Case
    {
        std::vector<const wchar_t *> args;
        bool ok;
        Action action = Action::Run;
        const wchar_t *file = L"", *module = L"", *csv = L"";
        bool fast = false, nullRenderer = false;
        const wchar_t *json = L"";
        bool quiet = false;
    } cases[] = {
        {{L"a.wav"}, true, Action::Run, L"a.wav"},
        {{L"--fast", L"--csv", L"o.csv", L"a.wav", L"--module", L"m.ax"}, true, Action::Run, L"a.wav", L"m.ax", L"o.csv", true},
        {{L"--csv=o.csv", L"--module=m.ax", L"a.wav", L"--null-renderer"}, true, Action::Run, L"a.wav", L"m.ax", L"o.csv",
         false, true},
        {{L"a.wav", L"--csv", L"-"}, true, Action::Run, L"a.wav", L"", L"-"},
        {{L"--csv=-", L"a.wav"}, true, Action::Run, L"a.wav", L"", L"-"},
        {{L"--", L"--odd name.wav"}, true, Action::Run, L"--odd name.wav"},
        {{L"-"}, true, Action::Run, L"-"},
        {{L"--help"}, true, Action::Help},
        {{L"a.wav", L"-h"}, true, Action::Help},
        {{L"--version", L"whatever"}, true, Action::Version},
        // Help wins wherever it stands, over mistakes and over --version.
        {{L"--bogus", L"--help"}, true, Action::Help},
        {{L"a.wav", L"--csv", L"--help"}, true, Action::Help},
        {{L"--version", L"-h"}, true, Action::Help},
        {{L"a.wav", L"b.wav", L"--version"}, true, Action::Version},
        {{L"--", L"--help"}, true, Action::Run, L"--help"},
        {{L"--quiet", L"a.wav", L"--json", L"s.json"}, true, Action::Run, L"a.wav", L"", L"", false, false, L"s.json", true},
        {{L"a.wav", L"--json=-", L"--csv", L"o.csv"}, true, Action::Run, L"a.wav", L"", L"o.csv", false, false, L"-"},
        {{L"a.wav", L"--csv", L"-", L"--json", L"-"}, false},
        {{L"a.wav", L"--json"}, false},
        {{L"a.wav", L"--quiet=1"}, false},
        {{}, false},
        {{L"--fast"}, false},
        {{L"a.wav", L"b.wav"}, false},
        {{L"a.wav", L"--module"}, false},
        {{L"a.wav", L"--csv", L""}, false},
        {{L"a.wav", L"--csv="}, false},
        {{L"a.wav", L"--csv", L"--fast"}, false},
        {{L"a.wav", L"--fast=yes"}, false},
        {{L"a.wav", L"--slow"}, false},
        {{L"a.wav", L"-x"}, false},
    };
    for (const auto &c : cases) {
        const std::wstring line = CommandLine(c.args);
        SCOPED_TRACE(ToUtf8(line));
        CHostOptions options;
        std::wstring error;
        const bool ok = ParseArgs(c.args, options, error);
        ASSERT_EQ(ok, c.ok);
        EXPECT_EQ(error.empty(), ok);
        if (!ok)
            continue;
        EXPECT_EQ(options.action, c.action);
        if (c.action != Action::Run)
            continue;
        EXPECT_EQ(options.file, c.file);
        EXPECT_EQ(options.module, c.module);
        EXPECT_EQ(options.csv, c.csv);
        EXPECT_EQ(options.fast, c.fast);
        EXPECT_EQ(options.nullRenderer, c.nullRenderer);
        EXPECT_EQ(options.json, c.json);
        EXPECT_EQ(options.quiet, c.quiet);
    }
    EXPECT_NE(std::wstring(CHostOptions::Usage()).find(L"--csv FILE"), std::wstring::npos);
    EXPECT_EQ(CHostOptions::VersionText().rfind(L"meterhost 1.", 0), 0u);
}

// --target takes a loudness in LUFS from -70 to 0 and, like --plot, turns
// the loudness on; anything else is refused with a message that names the
// option and the value.
TEST(HostOptions, TargetAndPlotTakeTheirValuesAndImplyLoudness)
{
    struct Case
    {
        std::vector<const wchar_t *> args;
        bool ok;
        double target = -23.0;
        const wchar_t *plot = L"";
        bool loudness = true;
    } cases[] = {
        {{L"a.wav"}, true, -23.0, L"", false},
        {{L"a.wav", L"--loudness"}, true},
        {{L"a.wav", L"--target", L"-16"}, true, -16.0},
        {{L"--target=-24.5", L"a.wav"}, true, -24.5},
        {{L"a.wav", L"--target", L"0"}, true, 0.0},
        {{L"a.wav", L"--target", L"-70"}, true, -70.0},
        {{L"a.wav", L"--plot", L"p.svg"}, true, -23.0, L"p.svg"},
        {{L"--plot=p.svg", L"--target=-18", L"a.wav"}, true, -18.0, L"p.svg"},
        {{L"a.wav", L"--target"}, false},
        {{L"a.wav", L"--target="}, false},
        {{L"a.wav", L"--target", L"--fast"}, false},
        {{L"a.wav", L"--target", L"loud"}, false},
        {{L"a.wav", L"--target", L"-23LUFS"}, false},
        {{L"a.wav", L"--target", L" -23"}, false},
        {{L"a.wav", L"--target", L"3"}, false},
        {{L"a.wav", L"--target", L"-70.1"}, false},
        {{L"a.wav", L"--target", L"nan"}, false},
        {{L"a.wav", L"--target", L"-inf"}, false},
        {{L"a.wav", L"--plot"}, false},
        {{L"a.wav", L"--plot="}, false},
        {{L"a.wav", L"--plot", L"--fast"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ToUtf8(CommandLine(c.args)));
        CHostOptions options;
        std::wstring error;
        ASSERT_EQ(ParseArgs(c.args, options, error), c.ok) << ToUtf8(error);
        if (!c.ok) {
            const bool aboutPlot = CommandLine(c.args).find(L"--plot") != std::wstring::npos;
            EXPECT_EQ(error.rfind(aboutPlot ? L"--plot needs" : L"--target needs a loudness in LUFS from -70 to 0", 0), 0u)
                << ToUtf8(error);
            continue;
        }
        EXPECT_EQ(options.target, c.target);
        EXPECT_EQ(options.plot, c.plot);
        EXPECT_EQ(options.loudness, c.loudness);
    }
}

// The loudness line: the figures (--- before the meter has one, -inf at its
// floor), 'T' at the target on the bar, and the integrated loudness against
// the target; it always fits its width. The plot's time axis reads m:ss.
TEST(MeterLayout, TheLoudnessLineMarksTheTargetAndThePlotCountsMinutes)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    const LoudnessView loud{-20.0, -21.04, -22.96, -0.5, -23.0};
    EXPECT_EQ(LoudnessFigures(loud), L"M -20.0 S -21.0 I -23.0 LUFS TP  -0.5 dBTP");
    EXPECT_EQ(LoudnessFigures({none, none, -200.0, none, -23.0}), L"M   --- S   --- I  -inf LUFS TP   --- dBTP");

    const std::wstring line = LoudnessLine(loud, 120);
    ASSERT_EQ(line.rfind(L"LUFS [", 0), 0u) << ToUtf8(line);
    const size_t open = line.find(L'['), close = line.find(L']');
    const std::wstring bar = line.substr(open + 1, close - open - 1);
    ASSERT_GE(bar.size(), 10u);
    // -60 .. 0 LUFS: the target at 37/60 of the bar, the momentary
    // loudness filled up to 40/60 of it.
    EXPECT_EQ(bar.find(L'T'), static_cast<size_t>(std::lround(37.0 / 60.0 * double(bar.size() - 1))));
    EXPECT_EQ(bar.find(L'.'), static_cast<size_t>(std::lround(40.0 / 60.0 * double(bar.size()))));
    EXPECT_NE(line.find(L"target -23.0 (I +0.0 LU)"), std::wstring::npos) << ToUtf8(line);
    for (size_t width : {0u, 10u, 40u, 79u, 200u})
        EXPECT_LE(LoudnessLine(loud, width).size(), width);
    EXPECT_EQ(LoudnessLine({none, none, none, none, -16.0}, 200).find(L"(I "), std::wstring::npos);

    EXPECT_EQ(CLoudnessPlot::MinutesSeconds(0), L"0:00");
    EXPECT_EQ(CLoudnessPlot::MinutesSeconds(65), L"1:05");
    EXPECT_EQ(CLoudnessPlot::MinutesSeconds(3600), L"60:00");

    // The plain line carries the figures only when given.
    const std::vector<ChannelView> channels{{-20.0, -6.0, false}};
    EXPECT_EQ(CMeterDisplay::PlainLine(L"1.00 s", channels), L"1.00 s  ch1 -20.00 pk -6.00 dBFS");
    EXPECT_EQ(CMeterDisplay::PlainLine(L"1.00 s", channels, &loud),
              L"1.00 s  ch1 -20.00 pk -6.00 dBFS  " + LoudnessFigures(loud));
}

TEST(RecentLevels, ThePositionShownIsWhereTheShownReadingsEnd)
{
    // 40 ms readings at 8 kHz, each louder than the one before; the clock
    // is 0.15 s, in the middle of the fourth.
    const uint32_t rate = 8000;
    std::deque<LevelReading> pending;
    for (uint64_t i = 0; i < 6; ++i) {
        const double level = 0.1 * double(i + 1);
        pending.push_back({i * 320, 320, {{level, level, level, 0}}});
    }
    CRecentLevels recent(rate);
    EXPECT_EQ(recent.EndTime(), 0);
    recent.TakeHeard(pending, 1500000);
    ASSERT_EQ(pending.size(), 3u) << "the readings the clock has not reached wait";
    EXPECT_EQ(recent.EndTime(), 1200000) << "the end of the third reading, not the clock";
    const std::vector<ChannelView> views = recent.Views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_DOUBLE_EQ(views[0].peakDbfs, ToDbfs(0.3)) << "the bars show up to the third reading";
    EXPECT_EQ(CMeterDisplay::Progress(recent.EndTime(), 2400000), L"0.12 s / 0.24 s ( 50%)");

    // A clock past the end (the renderer runs on): the position still moves
    // with the readings, one by one, and stops at the last one's end.
    recent.TakeHeard(pending, 1600000);
    EXPECT_EQ(recent.EndTime(), 1600000);
    recent.TakeHeard(pending, 0);
    EXPECT_TRUE(pending.empty()) << "no clock: everything";
    EXPECT_EQ(recent.EndTime(), 2400000);
    EXPECT_DOUBLE_EQ(recent.Views()[0].peakDbfs, ToDbfs(0.6));
}

TEST(MeterDisplay, PlainLinesNeverRepeatTheLineBefore)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    ASSERT_NE(GetTempFileNameW(dir, L"dsp", 0, path), 0u);
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        CMeterDisplay display(file);
        EXPECT_FALSE(display.IsConsole());
        const std::vector<ChannelView> quiet{{-20.0, -6.0, false}}, loud{{-3.0, -1.0, true}};
        display.Update(L"0.50 s", quiet, true);
        // The last update of a run, forced, with nothing new: no second line.
        display.Update(L"0.50 s", quiet, true);
        display.Update(L"1.00 s", loud, true);
        display.Line(L"between");
        display.Update(L"1.00 s", loud, true);
        // Nothing to show at all (--quiet) must not fail either.
        CMeterDisplay none(nullptr);
        none.Update(L"1.00 s", loud, true);
        none.Line(L"never seen");
    }
    CloseHandle(file);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(path);
    EXPECT_EQ(text, "0.50 s  ch1 -20.00 pk -6.00 dBFS\n"
                    "1.00 s  ch1 -3.00 pk -1.00 CLIP dBFS\n"
                    "between\n");
}

TEST(JsonWriter, EscapesTextAndWritesNullWhereJsonHasNoNumber)
{
    CJsonWriter json;
    json.BeginObject();
    json.Key(L"file");
    json.String(L"C:\\a \"b\"\tc\n\x01\u00e9\xD800");
    json.Key(L"figures");
    json.BeginArray();
    json.Number(FormatDbfs(ToDbfs(0.5)));
    json.Number(FormatDbfs(ToDbfs(0.0)));
    json.Number(FormatDbfs(ToDbfs(NAN)));
    json.Number(FormatDbfs(std::numeric_limits<double>::infinity()));
    json.Number(FormatSeconds(123456789));
    json.Integer(UINT64_MAX);
    json.EndArray();
    json.Key(L"empty");
    json.BeginObject();
    json.EndObject();
    json.Key(L"none");
    json.BeginArray();
    json.EndArray();
    json.Key(L"done");
    json.Boolean(true);
    json.Key(L"nothing");
    json.Null();
    json.EndObject();
    EXPECT_EQ(json.Text(), "{\n"
                           "  \"file\": \"C:\\\\a \\\"b\\\"\\tc\\n\\u0001\xC3\xA9\xEF\xBF\xBD\",\n"
                           "  \"figures\": [\n"
                           "    -6.02,\n"
                           "    null,\n"
                           "    null,\n"
                           "    null,\n"
                           "    12.3456789,\n"
                           "    18446744073709551615\n"
                           "  ],\n"
                           "  \"empty\": {},\n"
                           "  \"none\": [],\n"
                           "  \"done\": true,\n"
                           "  \"nothing\": null\n"
                           "}\n");

    for (const wchar_t *number : {L"0", L"-0.00", L"12.3456789", L"-60.25", L"1e5", L"2.5E-3"})
        EXPECT_TRUE(CJsonWriter::IsJsonNumber(number)) << ToUtf8(number);
    for (const wchar_t *other : {L"", L"-", L"-inf", L"inf", L"nan", L"01", L"1.", L".5", L"+1", L"1e", L"0x10", L"1 "})
        EXPECT_FALSE(CJsonWriter::IsJsonNumber(other)) << ToUtf8(other);
}

TEST(MeterLayout, BarsMarkersAndTheScale)
{
    EXPECT_EQ(MeterBar(0.0, 0.0, 10), L"#########|");
    EXPECT_EQ(MeterBar(-30.0, -6.0, 10), L"#####...|.");
    EXPECT_EQ(MeterBar(-61.0, -61.0, 10), L"..........") << "below the floor";
    EXPECT_EQ(MeterBar(-INFINITY, -INFINITY, 4), L"....");
    EXPECT_EQ(MeterBar(NAN, NAN, 4), L"....");
    EXPECT_EQ(MeterBar(-30.0, -INFINITY, 4), L"##..");
    EXPECT_EQ(MeterBar(-59.0, -59.0, 10), L"|.........") << "a level just above the floor shows";
    EXPECT_EQ(MeterScale(40).size(), 40u);
    EXPECT_EQ(MeterScale(40).rfind(L"-60", 0), 0u) << "the floor at the left";
    EXPECT_EQ(MeterScale(40).back(), L'0');
    EXPECT_NE(MeterScale(40).find(L"-30"), std::wstring::npos);
    EXPECT_EQ(MeterScale(10), L"-60      0");
}

TEST(MeterLayout, EveryBlockFitsItsConsole)
{
    const std::vector<ChannelView> one{{-12.5, -3.24, true}};
    const std::wstring position = L"position 1.25 s / 2.00 s ( 62%)";
    for (size_t channels : {1, 2, 6, 40, 64}) {
        const std::vector<ChannelView> views(channels, ChannelView{-20.0, -6.0, false});
        for (size_t width : {1, 8, 20, 39, 40, 60, 79, 120, 200}) {
            for (size_t height : {1, 2, 3, 5, 10, 23, 50}) {
                const std::vector<std::wstring> lines = LayoutMeter(position, views, width, height);
                SCOPED_TRACE(std::to_string(channels) + " channels in " + std::to_string(width) + "x" +
                             std::to_string(height));
                ASSERT_FALSE(lines.empty());
                EXPECT_LE(lines.size(), height);
                EXPECT_EQ(lines[0], position.substr(0, width)) << "the position line always comes first";
                for (const std::wstring &line : lines)
                    EXPECT_LE(line.size(), width);
            }
        }
    }
    // 40 channels in an 80 x 23 console: all there, in columns with bars, under the position.
    const std::vector<ChannelView> forty(40, ChannelView{-20.0, -6.0, false});
    const std::vector<std::wstring> lines = LayoutMeter(position, forty, 79, 23);
    EXPECT_LE(lines.size(), 23u);
    std::wstring all;
    for (const std::wstring &line : lines)
        all += line + L"\n";
    for (int ch = 1; ch <= 40; ++ch)
        EXPECT_NE(all.find(L"ch " + std::wstring(ch < 10 ? L" " : L"") + std::to_wstring(ch) + L" ["),
                  std::wstring::npos) << "channel " << ch;
    EXPECT_NE(lines.back().find(L"dBFS"), std::wstring::npos) << "the scale closes the block";

    // Too many for the console: the ones left out are counted.
    const std::vector<std::wstring> crowded = LayoutMeter(position, std::vector<ChannelView>(64, {-20, -6, false}), 30, 5);
    EXPECT_EQ(crowded.back().rfind(L"+", 0), 0u) << ToUtf8(crowded.back());
    EXPECT_NE(crowded.back().find(L" more "), std::wstring::npos) << ToUtf8(crowded.back());

    // One channel, wide: bar, figures, clip sign, scale.
    const std::vector<std::wstring> wide = LayoutMeter(position, one, 79, 23);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_NE(wide[1].find(L"ch 1 ["), std::wstring::npos) << ToUtf8(wide[1]);
    EXPECT_NE(wide[1].find(L"-12.5 pk  -3.2 CLIP"), std::wstring::npos) << ToUtf8(wide[1]);
    EXPECT_NE(wide[2].find(L"-60"), std::wstring::npos);
    // Narrow: the figures alone, no bar to break.
    const std::vector<std::wstring> narrow = LayoutMeter(position, one, 30, 23);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[1].find(L'['), std::wstring::npos) << ToUtf8(narrow[1]);
    EXPECT_NE(narrow[1].find(L"-12.5"), std::wstring::npos) << ToUtf8(narrow[1]);
}

TEST(LevelScale, DbfsTextsAndTimes)
{
    EXPECT_DOUBLE_EQ(ToDbfs(1.0), 0.0);
    EXPECT_NEAR(ToDbfs(0.5), -6.0206, 1e-4);
    EXPECT_TRUE(std::isinf(ToDbfs(0.0)) && ToDbfs(0.0) < 0);
    EXPECT_TRUE(std::isinf(ToDbfs(-1.0)) && ToDbfs(-1.0) < 0);
    EXPECT_TRUE(std::isnan(ToDbfs(NAN)));
    EXPECT_NEAR(ToDbfs(2.0), 6.0206, 1e-4) << "float audio beyond full scale";
    EXPECT_EQ(FormatDbfs(ToDbfs(0.0)), L"-inf");
    EXPECT_EQ(FormatDbfs(NAN), L"nan");
    EXPECT_EQ(FormatDbfs(-6.0206), L"-6.02");
    EXPECT_EQ(FormatDbfs(-0.001), L"0.00");
    EXPECT_EQ(FormatSeconds(0), L"0.0000000");
    EXPECT_EQ(FormatSeconds(123456789), L"12.3456789");
    EXPECT_EQ(FormatSeconds(-5000000), L"-0.5000000");
    EXPECT_EQ(FormatSeconds(INT64_MIN), L"-922337203685.4775808");
    EXPECT_EQ(FrameTime(44100, 44100), 10000000);
    EXPECT_EQ(FrameTime(1, 44100), 226);
    EXPECT_EQ(FrameTime(UINT64_MAX / 2, 1), int64_t((UINT64_MAX / 2) * 10000000u));
    EXPECT_EQ(FrameTime(5, 0), 0);
}

TEST(CsvWriter, OneRowPerReadingUnderAFixedHeader)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    ASSERT_NE(GetTempFileNameW(dir, L"csv", 0, path), 0u);
    {
        CCsvWriter csv;
        ASSERT_EQ(csv.Open(path), 0u);
        EXPECT_EQ(csv.Write({0, 2205, {{0.5, 0.5, 0.5, 0}, {0.0, 0.0, 0.0, 0}}}, 44100), 0u);
        // More channels than the header names, then fewer.
        EXPECT_EQ(csv.Write({2205, 2205, {{1.0, 1.0, 1.0, 12}, {0.25, 0.5, 1.0, 1}, {1, 1, 1, 1}}}, 44100), 0u);
        EXPECT_EQ(csv.Write({4410, 10, {{0.1, 0.1, 0.1, 0}}}, 44100), 0u);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(path);
    EXPECT_EQ(text, "start,end,ch1_mean_dbfs,ch1_rms_dbfs,ch1_peak_dbfs,ch1_clipped,"
                    "ch2_mean_dbfs,ch2_rms_dbfs,ch2_peak_dbfs,ch2_clipped\r\n"
                    "0.0000000,0.0500000,-6.02,-6.02,-6.02,0,-inf,-inf,-inf,0\r\n"
                    "0.0500000,0.1000000,0.00,0.00,0.00,12,-12.04,-6.02,0.00,1\r\n"
                    "0.1000000,0.1002267,-20.00,-20.00,-20.00,0,,,,\r\n");
}

TEST(CsvWriter, UnwritablePathReportsTheSystemError)
{
    CCsvWriter csv;
    EXPECT_EQ(csv.Open(L"Z:\\no\\such\\directory\\levels.csv"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(csv.IsOpen());
}
