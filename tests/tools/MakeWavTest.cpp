#include "makewav/CMakeWavOptions.h"
#include "makewav/CSignalGenerator.h"
#include "makewav/CWavEncoder.h"
#include "WaveFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

uint32_t ReadLe32(const std::vector<uint8_t> &bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

struct ParseCase
{
    std::vector<const wchar_t *> args;
    bool ok;
};

bool Parse(std::vector<const wchar_t *> args, CMakeWavOptions &options, std::wstring &error)
{
    std::vector<wchar_t *> argv{const_cast<wchar_t *>(L"makewav")};
    for (const wchar_t *arg : args)
        argv.push_back(const_cast<wchar_t *>(arg));
    return options.Parse(static_cast<int>(argv.size()), argv.data(), error);
}

} // namespace

TEST(MakeWav, HeaderIsCanonicalPcm)
{
    const CWavEncoder encoder({48000, 24, 2});
    const std::vector<uint8_t> header = encoder.Header(1001);
    ASSERT_EQ(header.size(), CWavEncoder::kHeaderBytes);
    // The test writer's head of that file: a 16-byte PCM format chunk, the
    // data chunk's size, and a RIFF size that counts the odd chunk's pad byte.
    EXPECT_EQ(header, WaveFileHead(TestFormat::Pcm(2, 24, 48000), 1001));
    EXPECT_EQ(ReadLe32(header, 4), 36u + 1001u + 1u) << "an odd data chunk is padded";
}

TEST(MakeWav, SamplesAreEncodedAndClampedPerWidth)
{
    struct Case
    {
        uint16_t bits;
        int64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {8, 0, {0x80}},
        {8, 64, {0xC0}},
        {8, -128, {0x00}},
        {8, 500, {0xFF}},
        {16, -2, {0xFE, 0xFF}},
        {16, 40000, {0xFF, 0x7F}},
        {16, -40000, {0x00, 0x80}},
        {24, 0x123456, {0x56, 0x34, 0x12}},
        {24, -1, {0xFF, 0xFF, 0xFF}},
        {24, 1 << 24, {0xFF, 0xFF, 0x7F}},
        {32, -2147483648LL, {0x00, 0x00, 0x00, 0x80}},
        {32, 1LL << 40, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        CWavEncoder({8000, c.bits, 1}).AppendSample(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.bits << "-bit value " << c.value;
    }
}

TEST(MakeWav, SquareWaveHasExactlyItsAmplitudeAsMeanAbsoluteValue)
{
    const WavFormat format{48000, 16, 3};
    const CSignalGenerator square = CSignalGenerator::Square(format, {16384, 1000, 0}, 100.0);
    const int64_t expected[] = {16384, 1000, 0};
    for (uint16_t ch = 0; ch < 3; ++ch) {
        int64_t sum = 0, positives = 0;
        for (uint64_t frame = 0; frame < 48000; ++frame) {
            const int64_t value = square.Sample(frame, ch);
            ASSERT_EQ(std::llabs(value), expected[ch]);
            sum += std::llabs(value);
            positives += value > 0;
        }
        EXPECT_EQ(sum, expected[ch] * 48000);
        if (expected[ch] != 0) {
            EXPECT_EQ(positives, 24000) << "100 Hz at 48000 Hz: half the frames positive";
        }
    }
}

TEST(MakeWav, SweepStaysInRangeAndItsChannelsMoveApart)
{
    const WavFormat format{8000, 8, 2};
    const CSignalGenerator sweep = CSignalGenerator::Sweep(format, 4.0);
    int64_t loudest = 0;
    int64_t firstSecond[2] = {}, secondSecond[2] = {};
    for (uint64_t frame = 0; frame < 16000; ++frame)
        for (uint16_t ch = 0; ch < 2; ++ch) {
            const int64_t value = sweep.Sample(frame, ch);
            loudest = std::max(loudest, std::llabs(value));
            (frame < 8000 ? firstSecond : secondSecond)[ch] += std::llabs(value);
        }
    EXPECT_LE(loudest, 127);
    EXPECT_GT(loudest, 100);
    // Each channel's loudness swings, a quarter turn apart: they differ and change.
    EXPECT_NE(firstSecond[0] / 1000, firstSecond[1] / 1000);
    EXPECT_NE(firstSecond[0] / 1000, secondSecond[0] / 1000);
}

TEST(MakeWav, OptionsAreCheckedBeforeAnythingIsWritten)
{
    const ParseCase cases[] = {
        {{L"out.wav"}, true},
        {{L"out.wav", L"--square", L"100,127", L"--bits", L"8"}, true},
        {{L"out.wav", L"--bits", L"24", L"--rate", L"96000", L"--seconds", L"0.5"}, true},
        {{}, false},
        {{L"a.wav", L"b.wav"}, false},
        {{L"out.wav", L"--bits", L"12"}, false},
        {{L"out.wav", L"--bits"}, false},
        {{L"out.wav", L"--rate", L"0"}, false},
        {{L"out.wav", L"--rate", L"44k"}, false},
        {{L"out.wav", L"--seconds", L"nan"}, false},
        {{L"out.wav", L"--square", L"100,,200"}, false},
        {{L"out.wav", L"--square", L"200", L"--bits", L"8"}, false},
        {{L"out.wav", L"--square", L"1,2", L"--channels", L"3"}, false},
        {{L"out.wav", L"--seconds", L"3600", L"--rate", L"1000000", L"--bits", L"32", L"--channels", L"2"}, false},
        {{L"out.wav", L"--loud"}, false},
        {{L"out.wav", L"--channels", L"65"}, false},
    };
    for (const ParseCase &c : cases) {
        CMakeWavOptions options;
        std::wstring error;
        const bool ok = Parse(c.args, options, error);
        std::wstring line;
        for (const wchar_t *arg : c.args)
            line += std::wstring(arg) + L" ";
        EXPECT_EQ(ok, c.ok) << "args: " << std::string(line.begin(), line.end());
        EXPECT_EQ(error.empty(), c.ok);
    }
}

// The list sets the channel count too, so it obeys the same limit: a 16-bit
// block alignment would otherwise wrap and the header lie about its data.
TEST(MakeWav, SquareListObeysTheChannelLimit)
{
    const auto squareOf = [](size_t channels) {
        std::wstring list = L"1";
        for (size_t ch = 1; ch < channels; ++ch)
            list += L",1";
        return list;
    };
    struct Case
    {
        size_t channels;
        const wchar_t *bits;
        bool ok;
    };
    const Case cases[] = {{64, L"32", true}, {65, L"8", false}, {16385, L"32", false}};
    for (const Case &c : cases) {
        const std::wstring list = squareOf(c.channels);
        CMakeWavOptions options;
        std::wstring error;
        EXPECT_EQ(Parse({L"out.wav", L"--bits", c.bits, L"--square", list.c_str()}, options, error), c.ok)
            << c.channels << " amplitudes";
        if (c.ok)
            EXPECT_EQ(options.format.channels, c.channels);
        else
            EXPECT_NE(error.find(L"at most 64 channels"), std::wstring::npos);
    }
}

TEST(MakeWav, SquareAmplitudesSetTheChannelCount)
{
    CMakeWavOptions options;
    std::wstring error;
    ASSERT_TRUE(Parse({L"out.wav", L"--square", L"1,2,3", L"--rate", L"8000", L"--seconds", L"2"}, options, error));
    EXPECT_EQ(options.format.channels, 3u);
    EXPECT_EQ(options.amplitudes, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(options.Frames(), 16000u);
}
