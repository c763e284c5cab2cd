// ITRV7AudioLevelStatistics of the real module in a real Wine graph: files
// in integer, extensible and float layouts through File Source (Async) and
// the WAVE Parser, with figures known from the signal written.
#include <initguid.h>

#include "ComTestSupport.h"
#include "platform/win32/CComApartment.h"
#include "MeterGraph.h"
#include "MeterModule.h"
#include "WavFile.h"

#include "TRV7AudioLevelMeter.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

struct GraphFormat
{
    WavLayout layout;
    WORD validBits;  // 0: the whole container
    bool isFloat;

    WORD Valid() const { return validBits != 0 ? validBits : layout.bits; }
    double FullScale() const { return isFloat ? 1.0 : std::ldexp(1.0, Valid() - 1); }
    // The largest value the format holds, on full scale: 1.5 for floats
    // (beyond full scale, and clipped), the top code for integers.
    double Top() const { return isFloat ? 1.5 : (FullScale() - 1) / FullScale(); }
};

// Channel 0 a square of half scale; channel 1 at the top value every fourth
// frame of the file and at -0.25 otherwise.
double Signal(const GraphFormat &format, size_t frame, WORD channel)
{
    if (channel == 0)
        return frame % 2 == 0 ? 0.5 : -0.5;
    return frame % 4 == 0 ? format.Top() : -0.25;
}

void PutBytes(std::vector<BYTE> &out, uint64_t value, size_t bytes)
{
    for (size_t b = 0; b < bytes; ++b)
        out.push_back(static_cast<BYTE>(value >> (8 * b)));
}

std::vector<BYTE> SignalData(const GraphFormat &format)
{
    const WavLayout &layout = format.layout;
    const size_t bytes = layout.bits / 8;
    std::vector<BYTE> data;
    for (size_t f = 0; f < layout.frames; ++f) {
        for (WORD ch = 0; ch < layout.channels; ++ch) {
            const double value = Signal(format, f, ch);
            if (format.isFloat && bytes == 4) {
                const float single = static_cast<float>(value);
                uint32_t raw;
                std::memcpy(&raw, &single, sizeof raw);
                PutBytes(data, raw, 4);
            } else if (format.isFloat) {
                uint64_t raw;
                std::memcpy(&raw, &value, sizeof raw);
                PutBytes(data, raw, 8);
            } else {
                const auto code = static_cast<int64_t>(std::llround(value * format.FullScale()));
                uint64_t container = static_cast<uint64_t>(code) << (layout.bits - format.Valid());
                if (layout.bits == 8)
                    container += 128;
                PutBytes(data, container, bytes);
            }
        }
    }
    return data;
}

class StatisticsInGraph : public ::testing::TestWithParam<GraphFormat>
{
protected:
    void SetUp() override { ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, m_Filter), S_OK); }
    void TearDown() override
    {
        ASSERT_EQ(m_Filter.Reset(), 0u);
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    ComPtr<IBaseFilter> m_Filter;
};

TEST_P(StatisticsInGraph, MeasuresTheFileOnFullScale)
{
    const GraphFormat &format = GetParam();
    const WavLayout &layout = format.layout;
    const std::wstring path = WriteTestFile(std::wstring(layout.name, layout.name + strlen(layout.name)) + L".wav",
                                            MakeWavFile(layout, SignalData(format), format.validBits));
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
    const size_t blockAlign = layout.BlockAlign();
    size_t firstFrame = 0;  // the file's frame at the history's first byte
    for (size_t i = 0; i + kDepth < samples.size(); ++i)
        firstFrame += samples[i].bytes.size() / blockAlign;
    const int64_t chunkFrames = static_cast<int64_t>(samples.front().bytes.size() / blockAlign);
    const REFERENCE_TIME duration = chunkTime * static_cast<REFERENCE_TIME>(kDepth - 1);

    ComPtr<ITRV7AudioLevelStatistics> statistics;
    ASSERT_EQ(m_Filter.As(&statistics), S_OK);
    std::vector<TRV7ChannelStatistics> channels(layout.channels);
    ULONGLONG frames = 0;
    LONGLONG end = 0;
    WAVEFORMATEXTENSIBLE got;
    ULONG cbFormat = 0;
    ASSERT_EQ(statistics->GetStatistics(historyBegin, duration, layout.channels, channels.data(), &frames, &end,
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
    WORD connectionValid = layout.bits;
    if (block.size() >= sizeof got && reinterpret_cast<const WAVEFORMATEX *>(block.data())->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        connectionValid = reinterpret_cast<const WAVEFORMATEXTENSIBLE *>(block.data())->Samples.wValidBitsPerSample;
    const size_t clipped = format.isFloat || connectionValid == format.Valid() ? tops : 0;
    const double top = format.Top();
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

const GraphFormat kFormats[] = {
    {{"stats_pcm8", WAVE_FORMAT_PCM, 2, 22050, 8, false, 22050}, 0, false},
    {{"stats_pcm16", WAVE_FORMAT_PCM, 2, 44100, 16, false, 44100}, 0, false},
    {{"stats_pcm24", WAVE_FORMAT_PCM, 2, 48000, 24, false, 48000}, 0, false},
    {{"stats_pcm24_in_32", WAVE_FORMAT_PCM, 2, 48000, 32, true, 48000}, 24, false},
    {{"stats_pcm32_ext6", WAVE_FORMAT_PCM, 6, 48000, 32, true, 48000}, 0, false},
    {{"stats_float32", WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, false, 44100}, 0, true},
    {{"stats_float32_ext", WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, true, 48000}, 0, true},
    {{"stats_float64", WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 64, false, 44100}, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Files, StatisticsInGraph, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<GraphFormat> &info) {
                             return std::string(info.param.layout.name);
                         });

} // namespace
