// ITRV7AudioLevelStatistics of the real module in a real Wine graph: files
// in integer, extensible and float layouts through File Source (Async) and
// the WAVE Parser, with figures known from the signal written; and the
// meter's input fed directly, for formats and times no file gives.
#include <initguid.h>

#include "ComTestSupport.h"
#include "DirectFeed.h"
#include "GraphFile.h"
#include "MeterFilterTest.h"
#include "MeterGraph.h"

#include "TRV7AudioLevelMeter.h"

#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

// Integer full scale, 2^(valid bits - 1); 1 for floats.
double FullScale(const TestFormat &format)
{
    return format.IsFloat() ? 1.0 : std::ldexp(1.0, format.ValidBits() - 1);
}

// The largest value the format holds, on full scale: 1.5 for floats
// (beyond full scale, and clipped), the top code for integers.
double Top(const TestFormat &format)
{
    return format.IsFloat() ? 1.5 : (FullScale(format) - 1) / FullScale(format);
}

// Channel 0 a square of half scale; channel 1 at the top value every fourth
// frame of the file and at -0.25 otherwise.
double Signal(const TestFormat &format, size_t frame, WORD channel)
{
    if (channel == 0)
        return frame % 2 == 0 ? 0.5 : -0.5;
    return frame % 4 == 0 ? Top(format) : -0.25;
}

void PutBytes(std::vector<BYTE> &out, uint64_t value, size_t bytes)
{
    for (size_t b = 0; b < bytes; ++b)
        out.push_back(static_cast<BYTE>(value >> (8 * b)));
}

std::vector<BYTE> SignalData(const GraphFile &file)
{
    const TestFormat &format = file.format;
    const size_t bytes = format.Bits() / 8;
    std::vector<BYTE> data;
    for (size_t f = 0; f < file.frames; ++f) {
        for (WORD ch = 0; ch < format.Channels(); ++ch) {
            const double value = Signal(format, f, ch);
            if (format.IsFloat() && bytes == 4) {
                const float single = static_cast<float>(value);
                uint32_t raw;
                std::memcpy(&raw, &single, sizeof raw);
                PutBytes(data, raw, 4);
            } else if (format.IsFloat()) {
                uint64_t raw;
                std::memcpy(&raw, &value, sizeof raw);
                PutBytes(data, raw, 8);
            } else {
                const auto code = static_cast<int64_t>(std::llround(value * FullScale(format)));
                uint64_t container = static_cast<uint64_t>(code) << (format.Bits() - format.ValidBits());
                if (format.Bits() == 8)
                    container += 128;
                PutBytes(data, container, bytes);
            }
        }
    }
    return data;
}

class StatisticsInGraph : public MeterFilterTest, public ::testing::WithParamInterface<GraphFile>
{
};

TEST_P(StatisticsInGraph, MeasuresTheFileOnFullScale)
{
    const GraphFile &file = GetParam();
    const TestFormat &format = file.format;
    const std::wstring path = file.Write(SignalData(file));
    MeterGraph graph(m_Filter.Get());
    ASSERT_EQ(graph.LoadFile(path), S_OK);
    ASSERT_EQ(graph.ConnectMeter(), S_OK);
    AM_MEDIA_TYPE connection{};
    ASSERT_EQ(graph.MeterInput()->ConnectionMediaType(&connection), S_OK);
    std::vector<BYTE> block(connection.pbFormat, connection.pbFormat + connection.cbFormat);
    const GUID subtype = connection.subtype;
    CoTaskMemFree(connection.pbFormat);
    if (connection.pUnk)
        connection.pUnk->Release();
    ASSERT_EQ(graph.RunToEnd(false), S_OK);
    const std::vector<SeenSample> samples = graph.Samples();
    constexpr size_t kDepth = 8;  // the meter keeps the last eight samples
    ASSERT_GT(samples.size(), kDepth);

    // The seven oldest chunks of the history come from full samples; the
    // newest may be a short last one.
    const REFERENCE_TIME chunkTime = samples.front().stop - samples.front().start;
    const REFERENCE_TIME historyEnd = samples.back().stop;
    const REFERENCE_TIME historyBegin = historyEnd - chunkTime * static_cast<REFERENCE_TIME>(kDepth);
    const size_t blockAlign = format.BlockAlign();
    size_t firstFrame = 0;  // the file's frame at the history's first byte
    for (size_t i = 0; i + kDepth < samples.size(); ++i)
        firstFrame += samples[i].bytes.size() / blockAlign;
    const int64_t chunkFrames = static_cast<int64_t>(samples.front().bytes.size() / blockAlign);
    const REFERENCE_TIME duration = chunkTime * static_cast<REFERENCE_TIME>(kDepth - 1);

    ComPtr<ITRV7AudioLevelStatistics> statistics;
    ASSERT_EQ(m_Filter.As(&statistics), S_OK);
    std::vector<TRV7ChannelStatistics> channels(format.Channels());
    ULONGLONG frames = 0;
    LONGLONG end = 0;
    WAVEFORMATEXTENSIBLE got;
    ULONG cbFormat = 0;
    ASSERT_EQ(statistics->GetStatistics(historyBegin, duration, format.Channels(), channels.data(), &frames, &end,
                                        &got, &cbFormat),
              S_OK)
        << "subtype " << subtype.Data1 << ", format block of " << block.size() << " bytes";
    EXPECT_EQ(end, historyEnd);
    ASSERT_EQ(frames, static_cast<ULONGLONG>(7 * chunkFrames));
    EXPECT_EQ(cbFormat, std::min<size_t>(block.size(), sizeof got));
    EXPECT_EQ(std::memcmp(&got, block.data(), cbFormat), 0) << "the connection's own format";


    size_t tops = 0;
    for (size_t f = firstFrame; f < firstFrame + frames; ++f)
        tops += f % 4 == 0;
    // Wine's parser states 24 valid bits in 32 as plain 32-bit PCM: the top
    // code of 24 bits is then no extreme code of the connection's format.
    WORD connectionValid = format.Bits();
    if (block.size() >= sizeof got && reinterpret_cast<const WAVEFORMATEX *>(block.data())->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        connectionValid = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(block.data())->Samples.wValidBitsPerSample;
    const size_t clipped = format.IsFloat() || connectionValid == format.ValidBits() ? tops : 0;
    const double top = Top(format);
    const double quarter = 0.25;
    EXPECT_DOUBLE_EQ(channels[0].mean, 0.5);
    EXPECT_DOUBLE_EQ(channels[0].rms, 0.5);
    EXPECT_DOUBLE_EQ(channels[0].peak, 0.5);
    EXPECT_EQ(channels[0].clipped, 0u);
    EXPECT_DOUBLE_EQ(channels[1].peak, top);
    EXPECT_EQ(channels[1].clipped, clipped);
    EXPECT_NEAR(channels[1].mean, (tops * top + (frames - tops) * quarter) / frames, 1e-12);
    EXPECT_NEAR(channels[1].rms, std::sqrt((tops * top * top + (frames - tops) * quarter * quarter) / frames), 1e-12);
}

const GraphFile kFormats[] = {
    {"stats_pcm8", TestFormat::Pcm(2, 8, 22050), 22050},
    {"stats_pcm16", TestFormat::Pcm(2, 16, 44100), 44100},
    {"stats_pcm24", TestFormat::Pcm(2, 24, 48000), 48000},
    {"stats_pcm24_in_32", TestFormat::Pcm(2, 32, 48000).Extensible(24), 48000},
    {"stats_pcm32_ext6", TestFormat::Pcm(6, 32, 48000).Extensible(), 48000},
    {"stats_float32", TestFormat::Float(2, 32, 44100), 44100},
    {"stats_float32_ext", TestFormat::Float(2, 32, 48000).Extensible(), 48000},
    {"stats_float64", TestFormat::Float(2, 64, 44100), 44100},
};

INSTANTIATE_TEST_SUITE_P(Files, StatisticsInGraph, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<GraphFile> &info) {
                             return std::string(info.param.name);
                         });

// The meter's input fed by the test, one filter per connection.
class StatisticsFed : public MeterFilterTest
{
protected:
    struct Answer
    {
        HRESULT hr = E_FAIL;
        std::vector<TRV7ChannelStatistics> channels;
        ULONGLONG frames = 0;
        LONGLONG end = 0;
        WAVEFORMATEXTENSIBLE format;
        ULONG cbFormat = 0;
    };

    static Answer Ask(const ComPtr<IBaseFilter> &filter, LONGLONG start, LONGLONG duration, WORD channels)
    {
        Answer answer;
        answer.channels.resize(channels);
        std::memset(&answer.format, 0xA5, sizeof answer.format);
        ComPtr<ITRV7AudioLevelStatistics> statistics;
        EXPECT_EQ(filter.As(&statistics), S_OK);
        if (statistics)
            answer.hr = statistics->GetStatistics(start, duration, channels, answer.channels.data(), &answer.frames,
                                                  &answer.end, &answer.format, &answer.cbFormat);
        return answer;
    }

    static LONGLONG LevelsEnd(const ComPtr<IBaseFilter> &filter, LONGLONG start, LONGLONG duration,
                              std::vector<LONG> &levels)
    {
        ComPtr<ITRV7AudioLevelMeter> meter;
        EXPECT_EQ(filter.As(&meter), S_OK);
        LONGLONG end = -1;
        WAVEFORMATEX format{};
        if (meter) {
            EXPECT_EQ(meter->GetLevels(start, duration, &end, &format, levels.data()), S_OK);
        }
        return end;
    }
};

// 48 kHz stereo 16-bit: 1,920 bytes (480 frames) for 100,000 units; every
// third frame begins at a whole unit, 625 units apart.
const GraphFile kFedLayout{"fed", TestFormat::Pcm(2, 16, 48000), 48000 / 2};
constexpr LONGLONG kFedSampleTime = 100000;
constexpr size_t kFedFrames = 480;

WAVEFORMATEX FedFormat()
{
    return kFedLayout.format.Ex();
}

// Stream frame g holds g + 1 in channel 0 and -2 (g + 1) in channel 1.
std::vector<BYTE> RampFrames(size_t firstFrame)
{
    std::vector<BYTE> bytes;
    for (size_t f = firstFrame; f < firstFrame + kFedFrames; ++f) {
        const auto value = static_cast<int64_t>(f) + 1;
        PutBytes(bytes, static_cast<uint64_t>(value), 2);
        PutBytes(bytes, static_cast<uint64_t>(-2 * value), 2);
    }
    return bytes;
}

TEST_F(StatisticsFed, AHistoryThatBeginsBelowTheRangeOfTimesIsMeasuredWhereverAWindowLiesInside)
{
    // Samples stamped from INT64_MIN in steps of 100,000: until the eighth,
    // the history begins below INT64_MIN. After each of the first seven,
    // every window on the 625-unit grid from INT64_MIN that ends before the
    // history's end is measured by both queries, over the same frames: 3m
    // frames from stream frame 3i for [INT64_MIN + 625 i, + 625 m).
    constexpr LONGLONG kMin = std::numeric_limits<LONGLONG>::min();
    const WAVEFORMATEX format = FedFormat();
    DirectFeed feed(m_Filter.Get(), kFedLayout.format, kFedLayout.frames);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);
    size_t windows = 0, statisticsMeasured = 0, levelsMeasured = 0;
    std::string firstMiss;
    for (LONGLONG k = 0; k < 7; ++k) {
        ASSERT_EQ(feed.SendBytes(RampFrames(static_cast<size_t>(k) * kFedFrames), kMin + k * kFedSampleTime,
                                 kMin + (k + 1) * kFedSampleTime),
                  S_OK);
        const LONGLONG end = kMin + (k + 1) * kFedSampleTime;
        for (const int64_t m : {1, 4, 33}) {
            for (int64_t i = 0; kMin + 625 * (i + m) < end; ++i) {
                ++windows;
                const LONGLONG start = kMin + 625 * i;
                const int64_t frames = 3 * m;
                int64_t sum = 0;  // of channel 0; channel 1 is -2 times it
                for (int64_t g = 3 * i; g < 3 * i + frames; ++g)
                    sum += g + 1;
                const Answer stats = Ask(m_Filter, start, 625 * m, 2);
                std::vector<LONG> levels(2, -1);
                const LONGLONG levelsEnd = LevelsEnd(m_Filter, start, 625 * m, levels);
                const bool statsRight = stats.hr == S_OK && stats.end == end &&
                                        stats.frames == static_cast<ULONGLONG>(frames) &&
                                        stats.channels[0].mean == static_cast<double>(sum) / frames / 32768 &&
                                        stats.channels[1].mean == 2.0 * sum / frames / 32768 &&
                                        stats.channels[0].peak == static_cast<double>(3 * i + frames) / 32768;
                const bool levelsRight = levelsEnd == end && levels[0] == sum / frames && levels[1] == 2 * sum / frames;
                statisticsMeasured += statsRight;
                levelsMeasured += levelsRight;
                if ((!statsRight || !levelsRight) && firstMiss.empty())
                    firstMiss = "after sample " + std::to_string(k) + ": [INT64_MIN + " + std::to_string(625 * i) +
                                ", + " + std::to_string(625 * m) + "): statistics " + std::to_string(stats.hr) +
                                " with " + std::to_string(stats.frames) + " frames, levels " +
                                std::to_string(levels[0]);
            }
        }
    }
    EXPECT_EQ(statisticsMeasured, windows) << firstMiss;
    EXPECT_EQ(levelsMeasured, windows) << firstMiss;
}

TEST_F(StatisticsFed, AHistoryOfNoSpanAnswersOnlyTheEmptyWindowAtItsEnd)
{
    // Every sample stamped [t, t]: the history stands for t alone.
    constexpr LONGLONG kT = 500000;
    const WAVEFORMATEX format = FedFormat();
    DirectFeed feed(m_Filter.Get(), kFedLayout.format, kFedLayout.frames);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);
    for (size_t k = 0; k < 3; ++k)
        ASSERT_EQ(feed.SendBytes(RampFrames(k * kFedFrames), kT, kT), S_OK);

    const Answer empty = Ask(m_Filter, kT, 0, 2);
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_EQ(empty.frames, 0u);
    EXPECT_EQ(empty.end, kT);
    EXPECT_EQ(empty.channels[0].mean, 0.0);
    EXPECT_EQ(empty.channels[1].peak, 0.0);
    EXPECT_EQ(empty.cbFormat, sizeof format);
    EXPECT_EQ(std::memcmp(&empty.format, &format, sizeof format), 0);

    const LONGLONG missing[][2] = {{kT, 1}, {kT - 1, 1}, {kT - 1, 0}, {kT + 1, 0}, {kT - 100000, 200000}};
    for (const auto &w : missing) {
        const Answer none = Ask(m_Filter, w[0], w[1], 2);
        EXPECT_EQ(none.hr, S_FALSE) << "[" << w[0] << ", + " << w[1] << ")";
        EXPECT_EQ(none.end, 0);
    }
    // The levels' windows begin strictly inside: there is no such time.
    for (const auto &w : missing) {
        std::vector<LONG> levels(2, -1);
        EXPECT_EQ(LevelsEnd(m_Filter, w[0], w[1], levels), 0) << "[" << w[0] << ", + " << w[1] << ")";
        EXPECT_EQ(levels[0], -1);
    }
}

TEST_F(StatisticsFed, AShortFormatBlockIsAnsweredAtItsOwnLength)
{
    // A 16-byte PCMWAVEFORMAT: the format's size is the block's 16 bytes;
    // the 40 bytes written are those 16, then zeros (cbSize reads 0).
    WAVEFORMATEX format = FedFormat();
    format.cbSize = 0xEEEE;  // beyond the 16 bytes handed over
    DirectFeed feed(m_Filter.Get(), kFedLayout.format, kFedLayout.frames);
    ASSERT_EQ(feed.Start(&format, 16), S_OK);
    for (LONGLONG k = 0; k < 8; ++k)
        ASSERT_EQ(feed.SendBytes(RampFrames(static_cast<size_t>(k) * kFedFrames), k * kFedSampleTime,
                                 (k + 1) * kFedSampleTime),
                  S_OK);
    const Answer answer = Ask(m_Filter, 0, 8 * kFedSampleTime, 2);
    ASSERT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.frames, 8 * kFedFrames);
    EXPECT_EQ(answer.cbFormat, 16u);
    EXPECT_EQ(std::memcmp(&answer.format, &format, 16), 0);
    const std::vector<BYTE> zeros(sizeof answer.format - 16, 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE *>(&answer.format) + 16, zeros.data(), zeros.size()), 0);
    const double frames = 8 * kFedFrames;
    EXPECT_DOUBLE_EQ(answer.channels[0].mean, (frames + 1) / 2 / 32768);
}

TEST_F(StatisticsFed, OneValidBitClipsEverySampleAndWiderWidthsOnlyTheirExtremes)
{
    // Extensible mono PCM: 2,000 frames of one container in one sample.
    struct Case
    {
        WORD bits, validBits;
        uint32_t container;
        bool clipped;
    } cases[] = {
        {8, 1, 0x00, true},         {8, 1, 0x80, true},         {8, 1, 0x7F, true},
        {8, 2, 0x40, false},        {8, 2, 0xC0, true},         {8, 2, 0x3F, true},
        {32, 1, 0x80000000, true},  {32, 1, 0x00000000, true},  {32, 1, 0x7FFFFFFF, true},
        {16, 3, 0x2000, false},     {16, 3, 0x6000, true},      {16, 3, 0x8000, true},
    };
    constexpr size_t kFrames = 2000;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.validBits) + " valid bits in " + std::to_string(c.bits) + ", container " +
                     std::to_string(c.container));
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
        const WAVEFORMATEXTENSIBLE format =
            TestFormat::Pcm(1, c.bits, 20000).Extensible(c.validBits).ChannelMask(SPEAKER_FRONT_CENTER).Ext();
        {
            DirectFeed feed(filter.Get(), kFedLayout.format, kFedLayout.frames);
            ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);
            std::vector<BYTE> bytes;
            for (size_t f = 0; f < kFrames; ++f)
                PutBytes(bytes, c.container, c.bits / 8);
            ASSERT_EQ(feed.SendBytes(bytes, 0, 1000000), S_OK);
        }
        const Answer answer = Ask(filter, 0, 1000000, 1);
        ASSERT_EQ(answer.hr, S_OK);
        EXPECT_EQ(answer.frames, kFrames);
        EXPECT_EQ(answer.channels[0].clipped, c.clipped ? kFrames : 0u);
        EXPECT_EQ(answer.cbFormat, 40u);
        EXPECT_EQ(filter.Reset(), 0u);
    }
}

} // namespace
