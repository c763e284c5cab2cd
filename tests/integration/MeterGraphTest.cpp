// The meter from the real module in a real Wine graph: File Source (Async),
// WAVE Parser, the meter, Sample Grabber and Null Renderer, on generated
// wave files. Levels are checked against a model built from the samples.
#include <initguid.h>

#include "ComTestSupport.h"
#include "platform/win32/CComApartment.h"
#include "LevelModel.h"
#include "MeterGraph.h"
#include "MeterModule.h"
#include "WavFile.h"

#include "TRV7AudioLevelMeter.h"

#include <cguid.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

WAVEFORMATEX ExpectedFormat(const WavLayout &layout)
{
    WAVEFORMATEX format{};
    format.wFormatTag = layout.extensible ? WAVE_FORMAT_EXTENSIBLE : layout.formatTag;
    format.nChannels = layout.channels;
    format.nSamplesPerSec = layout.rate;
    format.nAvgBytesPerSec = layout.AvgBytesPerSec();
    format.nBlockAlign = layout.BlockAlign();
    format.wBitsPerSample = layout.bits;
    format.cbSize = layout.extensible ? 22 : 0;
    return format;
}

std::vector<BYTE> Concatenate(const std::vector<SeenSample> &samples)
{
    std::vector<BYTE> all;
    for (const SeenSample &sample : samples)
        all.insert(all.end(), sample.bytes.begin(), sample.bytes.end());
    return all;
}

struct Answer
{
    HRESULT hr;
    LONGLONG end;
    WAVEFORMATEX format;
    std::vector<LONG> levels;
};

constexpr LONG kUntouched = 0x5A5A5A5A;

// Levels get room for more channels than the format has, to catch writes
// past the channel count.
Answer Ask(ITRV7AudioLevelMeter *meter, REFERENCE_TIME start, REFERENCE_TIME duration, WORD channels)
{
    Answer answer{};
    answer.end = -1;
    std::memset(&answer.format, 0xA5, sizeof answer.format);
    answer.levels.assign(channels + 4u, kUntouched);
    answer.hr = meter->GetLevels(start, duration, &answer.end, &answer.format, answer.levels.data());
    return answer;
}

void ExpectMatches(const Answer &answer, const HistoryModel &model, const ExpectedLevels &expected,
                   const WAVEFORMATEX &format, const char *what)
{
    EXPECT_EQ(answer.hr, S_OK) << what;
    if (expected.noData) {
        EXPECT_EQ(answer.end, 0) << what;
        return;
    }
    EXPECT_EQ(answer.end, model.End()) << what;
    EXPECT_EQ(std::memcmp(&answer.format, &format, sizeof format), 0) << what;
    for (size_t ch = 0; ch < answer.levels.size(); ++ch) {
        const LONG want = ch < expected.levels.size() ? expected.levels[ch] : kUntouched;
        EXPECT_EQ(answer.levels[ch], want) << what << ", channel " << ch;
    }
}

class MeterInGraph : public ::testing::TestWithParam<WavLayout>
{
protected:
    void SetUp() override { ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, m_Filter), S_OK); }

    void TearDown() override
    {
        ASSERT_EQ(m_Filter.Reset(), 0u);
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
    }

    ComPtr<ITRV7AudioLevelMeter> Meter()
    {
        ComPtr<ITRV7AudioLevelMeter> meter;
        EXPECT_EQ(m_Filter.As(&meter), S_OK);
        return meter;
    }

    // Plays a file through the meter as fast as the graph can.
    std::vector<SeenSample> Play(const WavLayout &layout, const std::vector<BYTE> &data)
    {
        const std::wstring path = WriteTestFile(std::wstring(layout.name, layout.name + strlen(layout.name)) + L".wav",
                                                MakeWavFile(layout, data));
        MeterGraph graph(m_Filter.Get());
        EXPECT_EQ(graph.LoadFile(path), S_OK);
        EXPECT_EQ(graph.ConnectMeter(), S_OK);
        EXPECT_EQ(graph.RunToEnd(false), S_OK);
        return graph.Samples();
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    ComPtr<IBaseFilter> m_Filter;
};

TEST_P(MeterInGraph, PassesTheFileUnchangedAndMeasuresIt)
{
    const WavLayout layout = GetParam();
    const std::vector<BYTE> data = MakeWavData(layout);
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), static_cast<size_t>(HistoryModel::Depth));
    EXPECT_TRUE(Concatenate(samples) == data) << "the sink gets the file's bytes";

    const HistoryModel model(samples, samples.size() - 1);
    const WAVEFORMATEX format = ExpectedFormat(layout);
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    const int64_t chunk = model.Bytes() / HistoryModel::Depth;
    // Windows in the chunks that full samples wrote, on and off frame
    // boundaries, short and long.
    struct Window
    {
        int64_t first, count;
    };
    const Window windows[] = {
        {chunk + 3 * format.nBlockAlign, chunk / 4},
        {2 * chunk + chunk / 3, chunk / 2},
        {3 * chunk - 7, chunk / 5 + 3},
        {5 * chunk + format.nBlockAlign, chunk / 8},
        {6 * chunk - chunk / 2, chunk / 3},
    };
    int measured = 0;
    for (const Window &w : windows) {
        const TimeWindow time = WindowForBytes(model, w.first, w.count);
        const std::optional<ExpectedLevels> expected = model.Query(time.start, time.duration, format);
        ASSERT_TRUE(expected.has_value()) << "window at " << w.first;
        const std::string what = std::string(layout.name) + ", bytes " + std::to_string(w.first) + "+" +
                                 std::to_string(w.count);
        ExpectMatches(Ask(meter.Get(), time.start, time.duration, format.nChannels), model, *expected, format,
                      what.c_str());
        measured += expected->noData ? 0 : 1;
    }
    EXPECT_EQ(measured, static_cast<int>(std::size(windows)));

    // Windows that do not begin strictly inside the history, or reach its end.
    const REFERENCE_TIME noData[][2] = {
        {model.End(), 1000},
        {model.Begin(), 1000},
        {0, 1000},
        {model.Begin() + model.Span() / 2, model.Span() / 2},
    };
    for (const auto &w : noData) {
        const Answer answer = Ask(meter.Get(), w[0], w[1], format.nChannels);
        EXPECT_EQ(answer.hr, S_OK);
        EXPECT_EQ(answer.end, 0) << "start " << w[0] << ", duration " << w[1];
        EXPECT_EQ(answer.levels[0], kUntouched);
    }
}

const WavLayout kLayouts[] = {
    {"mono8", WAVE_FORMAT_PCM, 1, 22050, 8, false, 22050 * 2},
    {"stereo16_44k", WAVE_FORMAT_PCM, 2, 44100, 16, false, 44100},
    {"stereo16_48k", WAVE_FORMAT_PCM, 2, 48000, 16, false, 48000},
    {"stereo24", WAVE_FORMAT_PCM, 2, 44100, 24, false, 44100},
    {"stereo32", WAVE_FORMAT_PCM, 2, 44100, 32, false, 44100},
    {"surround6_extensible", WAVE_FORMAT_PCM, 6, 48000, 16, true, 48000},
};

INSTANTIATE_TEST_SUITE_P(Formats, MeterInGraph, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<WavLayout> &info) { return std::string(info.param.name); });

class MeterGraphs : public MeterInGraph
{
};

// Queries from another thread while the graph plays in real time, each
// checked against the history as it stood at the end time it reports.
TEST_F(MeterGraphs, AnswersWhileTheGraphRuns)
{
    const WavLayout layout{"running", WAVE_FORMAT_PCM, 2, 48000, 16, false, 48000 * 3 / 2};
    const std::vector<BYTE> data = MakeWavData(layout);
    const std::wstring path = WriteTestFile(L"running.wav", MakeWavFile(layout, data));
    const WAVEFORMATEX format = ExpectedFormat(layout);
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();

    struct Asked
    {
        REFERENCE_TIME start, duration;
        Answer answer;
    };
    std::vector<Asked> asked;
    std::vector<SeenSample> samples;
    {
        MeterGraph graph(m_Filter.Get());
        ASSERT_EQ(graph.LoadFile(path), S_OK);
        ASSERT_EQ(graph.ConnectMeter(), S_OK);
        std::atomic<bool> done{false};
        std::thread poller([&] {
            while (!done) {
                SeenSample first;
                REFERENCE_TIME lastStop = 0;
                if (graph.Recorder().Times(first, lastStop)) {
                    const REFERENCE_TIME span = (first.stop - first.start) * HistoryModel::Depth;
                    const REFERENCE_TIME start = lastStop - span / 2;
                    const REFERENCE_TIME duration = span / 9;
                    asked.push_back({start, duration, Ask(meter.Get(), start, duration, format.nChannels)});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
        const HRESULT hr = graph.RunToEnd(true);
        done = true;
        poller.join();
        ASSERT_EQ(hr, S_OK);
        samples = graph.Samples();
    }
    ASSERT_GT(samples.size(), static_cast<size_t>(HistoryModel::Depth));
    EXPECT_TRUE(Concatenate(samples) == data);

    int checked = 0;
    for (const Asked &a : asked) {
        if (a.answer.end == 0)
            continue;
        size_t index = 0;
        while (index < samples.size() && samples[index].stop != a.answer.end)
            ++index;
        ASSERT_LT(index, samples.size()) << "end time " << a.answer.end << " is no sample's stop time";
        const HistoryModel model(samples, index);
        const std::optional<ExpectedLevels> expected = model.Query(a.start, a.duration, format);
        if (!expected)
            continue; // the window lay in chunks no sample had written yet
        ExpectMatches(a.answer, model, *expected, format, "while running");
        checked += expected->noData ? 0 : 1;
    }
    EXPECT_GE(checked, 5) << asked.size() << " queries";
}

// The meter's input fed by the test itself, with the parser's pin as the
// nominal upstream and a media type of the test's choosing; the output goes
// to the grabber and the null renderer as usual.
class DirectFeed
{
public:
    DirectFeed(IBaseFilter *filter, const WavLayout &layout)
        : m_Graph(filter), m_Data(MakeWavData(layout)),
          m_Path(WriteTestFile(L"direct.wav", MakeWavFile(layout, m_Data)))
    {
    }

    ~DirectFeed()
    {
        m_Graph.Stop();
        if (m_Allocator)
            m_Allocator->Decommit();
    }

    // Connects with a PCM type carrying cbFormat bytes of the given block.
    HRESULT Start(const void *format, ULONG cbFormat)
    {
        HRESULT hr = m_Graph.LoadFile(m_Path);
        if (FAILED(hr))
            return hr;
        std::vector<BYTE> block(static_cast<const BYTE *>(format), static_cast<const BYTE *>(format) + cbFormat);
        AM_MEDIA_TYPE pcm{};
        pcm.majortype = MEDIATYPE_Audio;
        pcm.subtype = MEDIASUBTYPE_PCM;
        pcm.formattype = FORMAT_WaveFormatEx;
        pcm.bFixedSizeSamples = TRUE;
        pcm.lSampleSize = 4;
        pcm.cbFormat = cbFormat;
        pcm.pbFormat = block.data();
        if (FAILED(hr = m_Graph.MeterInput()->ReceiveConnection(m_Graph.ParserOutput(), &pcm)) ||
            FAILED(hr = m_Graph.ConnectMeterOutput()) ||
            FAILED(hr = m_Graph.MeterInput()->QueryInterface(IID_IMemInputPin, &m_Input)) ||
            FAILED(hr = m_Input->GetAllocator(&m_Allocator)))
            return hr;
        ALLOCATOR_PROPERTIES wanted{2, 8192, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        if (FAILED(hr = m_Allocator->SetProperties(&wanted, &got)) ||
            FAILED(hr = m_Input->NotifyAllocator(m_Allocator.Get(), FALSE)) || FAILED(hr = m_Graph.Run(false)))
            return hr;
        return m_Allocator->Commit();
    }

    // The first `length` bytes of the file's data, with or without times.
    HRESULT Send(LONG length, REFERENCE_TIME start, REFERENCE_TIME stop, bool timed)
    {
        ComPtr<IMediaSample> sample;
        BYTE *bytes = nullptr;
        HRESULT hr = m_Allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || FAILED(hr = sample->GetPointer(&bytes)))
            return hr;
        std::memcpy(bytes, m_Data.data(), static_cast<size_t>(length));
        if (FAILED(hr = sample->SetActualDataLength(length)) ||
            FAILED(hr = timed ? sample->SetTime(&start, &stop) : sample->SetTime(nullptr, nullptr)))
            return hr;
        return m_Input->Receive(sample.Get());
    }

    // Stops the graph and runs it again.
    HRESULT Restart()
    {
        HRESULT hr = m_Graph.Stop();
        if (FAILED(hr) || FAILED(hr = m_Graph.Run(false)))
            return hr;
        return m_Allocator->Commit();
    }

    const std::vector<BYTE> &Data() const { return m_Data; }
    std::vector<SeenSample> Samples() const { return m_Graph.Samples(); }

private:
    MeterGraph m_Graph;
    std::vector<BYTE> m_Data;
    std::wstring m_Path;
    ComPtr<IMemInputPin> m_Input;
    ComPtr<IMemAllocator> m_Allocator;
};

const WavLayout kDirectLayout{"direct", WAVE_FORMAT_PCM, 2, 44100, 16, false, 4410};

TEST_F(MeterGraphs, SamplesWithoutTimesOrDataPassUncaptured)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    const WAVEFORMATEX format = ExpectedFormat(kDirectLayout);
    DirectFeed feed(m_Filter.Get(), kDirectLayout);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);

    // The first sample fixes the history: 1,764 bytes for 100,000 units.
    EXPECT_EQ(feed.Send(1764, 0, 100000, true), S_OK);
    EXPECT_EQ(feed.Send(0, 100000, 200000, true), S_OK);
    EXPECT_EQ(feed.Send(1764, 0, 0, false), S_OK);

    const std::vector<SeenSample> seen = feed.Samples();
    ASSERT_EQ(seen.size(), 3u) << "every sample goes downstream";
    EXPECT_EQ(seen[1].bytes.size(), 0u);
    EXPECT_EQ(seen[2].start, -1) << "no times";
    EXPECT_TRUE(std::equal(seen[2].bytes.begin(), seen[2].bytes.end(), feed.Data().begin()));

    const HistoryModel model(std::vector<SeenSample>(seen.begin(), seen.begin() + 1), 0);
    const TimeWindow time = WindowForBytes(model, model.Bytes() - 1764 + 40, 400);
    const std::optional<ExpectedLevels> expected = model.Query(time.start, time.duration, format);
    ASSERT_TRUE(expected.has_value());
    ExpectMatches(Ask(meter.Get(), time.start, time.duration, 2), model, *expected, format,
                  "history still ends with the first sample");
}

// Stopping keeps the history, its geometry and its end time; the next
// stream's times may start again from 0.
TEST_F(MeterGraphs, StoppingAndRunningAgainKeepsTheHistory)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    const WAVEFORMATEX format = ExpectedFormat(kDirectLayout);
    DirectFeed feed(m_Filter.Get(), kDirectLayout);
    ASSERT_EQ(feed.Start(&format, sizeof format), S_OK);
    for (REFERENCE_TIME t = 0; t < 5; ++t)
        ASSERT_EQ(feed.Send(1764, 400000 + t * 100000, 500000 + t * 100000, true), S_OK);
    ASSERT_EQ(feed.Restart(), S_OK);

    std::vector<SeenSample> seen = feed.Samples();
    HistoryModel model(seen, seen.size() - 1);
    ASSERT_EQ(model.End(), 900000);
    TimeWindow time = WindowForBytes(model, model.Bytes() - 3 * 1764, 800);
    std::optional<ExpectedLevels> expected = model.Query(time.start, time.duration, format);
    ASSERT_TRUE(expected.has_value());
    ExpectMatches(Ask(meter.Get(), time.start, time.duration, 2), model, *expected, format, "after the restart");

    ASSERT_EQ(feed.Send(1764, 0, 100000, true), S_OK);
    seen = feed.Samples();
    model = HistoryModel(seen, seen.size() - 1);
    ASSERT_EQ(model.End(), 100000);
    time = WindowForBytes(model, model.Bytes() - 2 * 1764, 800);
    expected = model.Query(time.start, time.duration, format);
    ASSERT_TRUE(expected.has_value());
    ExpectMatches(Ask(meter.Get(), time.start, time.duration, 2), model, *expected, format, "times from 0 again");
}

// A format block shorter than the 18-byte record, such as the 16-byte
// PCMWAVEFORMAT: what it has is taken, the size of extra data reads 0.
TEST_F(MeterGraphs, ShortFormatBlockIsTakenAsFarAsItGoes)
{
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    WAVEFORMATEX format = ExpectedFormat(kDirectLayout);
    format.cbSize = 0xEEEE; // beyond the 16 bytes handed over
    DirectFeed feed(m_Filter.Get(), kDirectLayout);
    ASSERT_EQ(feed.Start(&format, 16), S_OK);
    EXPECT_EQ(feed.Send(1764, 0, 100000, true), S_OK);

    format.cbSize = 0;
    const HistoryModel model(feed.Samples(), 0);
    const TimeWindow time = WindowForBytes(model, model.Bytes() - 1764 + 40, 400);
    const std::optional<ExpectedLevels> expected = model.Query(time.start, time.duration, format);
    ASSERT_TRUE(expected.has_value());
    ExpectMatches(Ask(meter.Get(), time.start, time.duration, 2), model, *expected, format, "16-byte block");
}

TEST_F(MeterGraphs, RefusesTypesThatAreNotAudio)
{
    const WavLayout layout{"refuse", WAVE_FORMAT_PCM, 2, 44100, 16, false, 4410};
    const std::wstring path = WriteTestFile(L"refuse.wav", MakeWavFile(layout, MakeWavData(layout)));
    MeterGraph graph(m_Filter.Get());
    ASSERT_EQ(graph.LoadFile(path), S_OK);

    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_RGB24;
    video.formattype = GUID_NULL;
    EXPECT_EQ(graph.MeterInput()->ReceiveConnection(graph.ParserOutput(), &video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(graph.MeterInput()->QueryAccept(&video), S_FALSE);

    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    audio.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    EXPECT_EQ(graph.MeterInput()->QueryAccept(&audio), S_OK) << "any audio is accepted";
}

TEST_F(MeterGraphs, FloatAudioConnectsButCapturesNoFormat)
{
    const WavLayout layout{"float", WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, false, 44100};
    const std::vector<BYTE> data = MakeWavData(layout);
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), static_cast<size_t>(HistoryModel::Depth));
    EXPECT_TRUE(Concatenate(samples) == data);

    // With no PCM format there are no frames to measure: every query
    // answers "no data" and leaves the format and the levels alone.
    const HistoryModel model(samples, samples.size() - 1);
    const TimeWindow time = WindowForBytes(model, model.Bytes() / 2, 64);
    const Answer answer = Ask(Meter().Get(), time.start, time.duration, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    EXPECT_EQ(answer.levels[0], kUntouched);
}

TEST_F(MeterGraphs, ReconnectingKeepsTheFirstGeometryAndFloatGivesNoLevels)
{
    const WavLayout pcm{"first_pcm", WAVE_FORMAT_PCM, 2, 44100, 16, false, 44100};
    const WavLayout flt{"then_float", WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32, false, 44100 / 2};
    const WavLayout again{"pcm_again", WAVE_FORMAT_PCM, 2, 44100, 16, false, 44100 / 2};
    std::vector<SeenSample> samples = Play(pcm, MakeWavData(pcm));
    const std::vector<SeenSample> floats = Play(flt, MakeWavData(flt));
    ASSERT_GT(floats.size(), static_cast<size_t>(HistoryModel::Depth));
    samples.insert(samples.end(), floats.begin(), floats.end());

    // Float bytes would read as the earlier PCM format: no levels while the
    // float connection lasts.
    const HistoryModel afterFloat(samples, samples.size() - 1);
    const TimeWindow inFloat = WindowForBytes(afterFloat, afterFloat.Bytes() / 2, 16);
    const Answer answer = Ask(Meter().Get(), inFloat.start, inFloat.duration, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    EXPECT_EQ(answer.levels[0], kUntouched);

    // Back on PCM, the history keeps the first run's chunk and span.
    const std::vector<SeenSample> later = Play(again, MakeWavData(again));
    ASSERT_GT(later.size(), static_cast<size_t>(HistoryModel::Depth));
    samples.insert(samples.end(), later.begin(), later.end());
    const HistoryModel model(samples, samples.size() - 1);
    const WAVEFORMATEX format = ExpectedFormat(pcm);
    const TimeWindow time = WindowForBytes(model, model.Bytes() / 2, 16);
    const std::optional<ExpectedLevels> expected = model.Query(time.start, time.duration, format);
    ASSERT_TRUE(expected.has_value());
    ASSERT_FALSE(expected->noData);
    ExpectMatches(Ask(Meter().Get(), time.start, time.duration, 2), model, *expected, format, "PCM again");
}

// After a run of 16-bit stereo the input connects again as 8-bit mono: until
// its first sample the history reads as that format's silence.
TEST_F(MeterGraphs, ReconnectingWithAnotherLayoutSilencesTheHistory)
{
    const WavLayout stereo{"loud_stereo16", WAVE_FORMAT_PCM, 2, 44100, 16, false, 44100};
    const std::vector<SeenSample> samples = Play(stereo, MakeWavData(stereo));
    ASSERT_GT(samples.size(), static_cast<size_t>(HistoryModel::Depth));
    const HistoryModel model(samples, samples.size() - 1);
    const TimeWindow time = WindowForBytes(model, model.Bytes() / 2, 400);
    const ComPtr<ITRV7AudioLevelMeter> meter = Meter();
    ASSERT_NE(Ask(meter.Get(), time.start, time.duration, 2).levels[0], 0);

    const WavLayout mono{"then_mono8", WAVE_FORMAT_PCM, 1, 8000, 8, false, 8000};
    const std::wstring path = WriteTestFile(L"then_mono8.wav", MakeWavFile(mono, MakeWavData(mono)));
    MeterGraph graph(m_Filter.Get());
    ASSERT_EQ(graph.LoadFile(path), S_OK);
    ASSERT_EQ(graph.ConnectMeter(), S_OK);
    const WAVEFORMATEX format = ExpectedFormat(mono);
    const Answer answer = Ask(meter.Get(), time.start, time.duration, 1);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, model.End()) << "the end time stays";
    EXPECT_EQ(std::memcmp(&answer.format, &format, sizeof format), 0);
    EXPECT_EQ(answer.levels[0], 0);
    EXPECT_EQ(answer.levels[1], kUntouched);
}

// A file that is not a whole number of the parser's samples, whose last 5 ms
// are a square wave of their own: the newest 5 ms of the history read them.
TEST_F(MeterGraphs, ShortLastSampleEndsTheHistory)
{
    const WavLayout layout{"short_end", WAVE_FORMAT_PCM, 2, 48000, 16, false, 49234};
    constexpr DWORD kTailFrames = 240;
    std::vector<BYTE> data;
    for (DWORD frame = 0; frame < layout.frames; ++frame) {
        const bool tail = frame >= layout.frames - kTailFrames;
        const int sign = frame % 2 != 0 ? -1 : 1;
        for (const int value : {sign * (tail ? 12345 : 20000), -sign * (tail ? 4321 : 20000)}) {
            data.push_back(static_cast<BYTE>(value & 0xFF));
            data.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
        }
    }
    const std::vector<SeenSample> samples = Play(layout, data);
    ASSERT_GT(samples.size(), static_cast<size_t>(HistoryModel::Depth));
    ASSERT_TRUE(Concatenate(samples) == data);
    ASSERT_LT(samples.back().bytes.size(), samples.front().bytes.size()) << "the file ends in a shorter sample";
    ASSERT_GT(samples.back().bytes.size(), kTailFrames * 4u);

    // The history's last 960 bytes less one frame, so that the window ends
    // before the history does.
    const HistoryModel model(samples, samples.size() - 1);
    const TimeWindow time = WindowForBytes(model, model.Bytes() - 960, 956);
    EXPECT_NEAR(static_cast<double>(time.start), static_cast<double>(model.End() - 50000), 53.0);
    const Answer answer = Ask(Meter().Get(), time.start, time.duration, 2);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, samples.back().stop);
    EXPECT_EQ(answer.levels[0], 12345);
    EXPECT_EQ(answer.levels[1], 4321);
}

} // namespace
