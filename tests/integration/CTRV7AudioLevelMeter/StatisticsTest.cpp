// ITRV7AudioLevelStatistics of the real filter, its input fed by the test:
// the check order and what each answer writes, the formats it takes from
// the connection, and the levels' no-data answer while the input is not PCM.
#include <initguid.h>

#include "CDebugPrintCatcher.h"
#include "FedMeterTest.h"
#include "PcmFrames.h"
#include "Sentinel.h"
#include "StatisticsSignals.h"
#include "TestFormat.h"
#include "platform/win32/CComApartment.h"

#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr LONGLONG kSampleTime = 100000;
constexpr ULONGLONG kUntouchedFrames = 0x5A5A5A5A5A5A5A5Aull;
constexpr LONGLONG kUntouchedEnd = 0x5A5A5A5A5A5A5A5A;
constexpr ULONG kUntouchedSize = 0x5A5A5A5A;

struct Answer
{
    HRESULT hr;
    std::vector<TRV7ChannelStatistics> channels;  // sentinel-filled, room + 1
    ULONGLONG frames = kUntouchedFrames;
    LONGLONG end = kUntouchedEnd;
    WAVEFORMATEXTENSIBLE format;
    ULONG cbFormat = kUntouchedSize;

    bool ChannelUntouched(size_t ch) const { return HoldsSentinel(channels[ch]); }
    bool FormatUntouched() const { return HoldsSentinel(format); }
    bool NothingWritten() const
    {
        for (size_t ch = 0; ch < channels.size(); ++ch)
            if (!ChannelUntouched(ch))
                return false;
        return frames == kUntouchedFrames && end == kUntouchedEnd && FormatUntouched() &&
               cbFormat == kUntouchedSize;
    }
    bool NoData() const
    {
        return hr == S_FALSE && frames == 0 && end == 0 && FormatUntouched() && cbFormat == kUntouchedSize &&
               ChannelUntouched(0);
    }
};

Answer Ask(const FedMeter &meter, LONGLONG tStart, LONGLONG tDuration, ULONG room)
{
    Answer answer;
    answer.channels.resize(room + 1);
    std::memset(answer.channels.data(), 0xA5, answer.channels.size() * sizeof answer.channels[0]);
    std::memset(&answer.format, 0xA5, sizeof answer.format);
    answer.hr = meter.Statistics()->GetStatistics(tStart, tDuration, room, answer.channels.data(), &answer.frames,
                                                  &answer.end, &answer.format, &answer.cbFormat);
    return answer;
}

WAVEFORMATEX Pcm(WORD tag, WORD channels, WORD bits, DWORD rate = 44100)
{
    return TestFormat(tag, channels, bits, rate).Ex();
}

// What the media subtype says of the samples: PCM, IEEE float, or another.
const GUID &kIntegerType = MEDIASUBTYPE_PCM;
const GUID &kFloatType = MEDIASUBTYPE_IEEE_FLOAT;
const GUID &kOtherType = MEDIASUBTYPE_NULL;

template <class Format>
void SetInput(FedMeter &meter, REFGUID subtype, const Format &format)
{
    ASSERT_EQ(meter.Connect(&format, sizeof format, subtype), S_OK);
}

// Eight samples of 100,000 units each, the history's whole span; sample k
// ends at (k + 1) * 100,000.
void CaptureEight(FedMeter &meter, const std::vector<uint8_t> &bytes)
{
    for (LONGLONG k = 0; k < 8; ++k)
        EXPECT_EQ(meter.Capture(k * kSampleTime, (k + 1) * kSampleTime, static_cast<ULONG>(bytes.size()),
                                bytes.data()),
                  S_OK);
}

class MeterStatistics : public FedMeterTest
{
protected:
    // 44.1 kHz stereo 16-bit, channels at +1000 and -500: 1,764-byte samples.
    void StereoHistory()
    {
        SetInput(*m_Meter, kIntegerType, Pcm(WAVE_FORMAT_PCM, 2, 16));
        CaptureEight(*m_Meter, PcmFrames(2, 4, {1000, -500}, 441));
    }
};

TEST_F(MeterStatistics, MeasuresWholeFramesOfTheHistory)
{
    StereoHistory();
    // Begin 0, end 800,000; frame 441 begins at 100,000 exactly.
    const Answer all = Ask(*m_Meter, 0, 800000, 2);
    ASSERT_EQ(all.hr, S_OK);
    EXPECT_EQ(all.frames, 3528u);
    EXPECT_EQ(all.end, 800000);
    EXPECT_DOUBLE_EQ(all.channels[0].mean, 1000.0 / 32768);
    EXPECT_DOUBLE_EQ(all.channels[0].rms, 1000.0 / 32768);
    EXPECT_DOUBLE_EQ(all.channels[0].peak, 1000.0 / 32768);
    EXPECT_DOUBLE_EQ(all.channels[1].mean, 500.0 / 32768);
    EXPECT_EQ(all.channels[1].clipped, 0u);
    EXPECT_TRUE(all.ChannelUntouched(2));
    EXPECT_EQ(all.cbFormat, 18u);
    const WAVEFORMATEX expected = Pcm(WAVE_FORMAT_PCM, 2, 16);
    EXPECT_EQ(std::memcmp(&all.format, &expected, sizeof expected), 0);
    const std::vector<BYTE> zeros(sizeof(WAVEFORMATEXTENSIBLE) - sizeof expected, 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE *>(&all.format) + sizeof expected, zeros.data(), zeros.size()), 0);

    EXPECT_EQ(Ask(*m_Meter, 100000, 1, 2).frames, 1u);
    EXPECT_EQ(Ask(*m_Meter, 100001, 100000, 2).frames, 441u);

    // Inside but between two frames' times, or of no length: no frame.
    const Answer none = Ask(*m_Meter, 800000, 0, 2);
    ASSERT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.frames, 0u);
    EXPECT_EQ(none.end, 800000);
    EXPECT_EQ(none.channels[0].mean, 0.0);
    EXPECT_EQ(none.channels[1].peak, 0.0);
}

TEST_F(MeterStatistics, WindowsNotWhollyInsideAnswerNoData)
{
    StereoHistory();
    EXPECT_TRUE(Ask(*m_Meter, -1, 100, 2).NoData());
    EXPECT_TRUE(Ask(*m_Meter, 0, 800001, 2).NoData());
    EXPECT_TRUE(Ask(*m_Meter, 799999, 2, 2).NoData());
    EXPECT_TRUE(Ask(*m_Meter, 800001, 0, 2).NoData());
}

TEST_F(MeterStatistics, ChecksComeInTheirOrderAndWriteNothing)
{
    // Before any input type, and then before any capture.
    EXPECT_TRUE(Ask(*m_Meter, 0, 100, 2).NoData());
    SetInput(*m_Meter, kIntegerType, Pcm(WAVE_FORMAT_PCM, 6, 16));
    EXPECT_TRUE(Ask(*m_Meter, 0, 100, 6).NoData());
    // Capacity below the channel count, even for a window that misses.
    CaptureEight(*m_Meter, PcmFrames(2, 12, {1, 2, 3, 4, 5, 6}, 147));
    for (const LONGLONG start : {0ll, -5ll}) {
        const Answer small = Ask(*m_Meter, start, 100, 5);
        EXPECT_EQ(small.hr, E_NOT_SUFFICIENT_BUFFER);
        EXPECT_TRUE(small.NothingWritten());
    }
    const Answer enough = Ask(*m_Meter, 0, 100000, 6);
    ASSERT_EQ(enough.hr, S_OK);
    EXPECT_DOUBLE_EQ(enough.channels[5].mean, 6.0 / 32768);
    EXPECT_TRUE(enough.ChannelUntouched(6));

    EXPECT_EQ(Ask(*m_Meter, 0, -1, 6).hr, E_INVALIDARG);
    EXPECT_TRUE(Ask(*m_Meter, 0, -1, 6).NothingWritten());

    // Each output pointer null in turn.
    for (int missing = 0; missing < 5; ++missing) {
        TRV7ChannelStatistics channels[6];
        std::memset(channels, 0xA5, sizeof channels);
        ULONGLONG frames = kUntouchedFrames;
        LONGLONG end = kUntouchedEnd;
        WAVEFORMATEXTENSIBLE format;
        std::memset(&format, 0xA5, sizeof format);
        ULONG cbFormat = kUntouchedSize;
        EXPECT_EQ(m_Meter->Statistics()->GetStatistics(0, 100000, 6, missing == 0 ? nullptr : channels,
                                                       missing == 1 ? nullptr : &frames,
                                                       missing == 2 ? nullptr : &end,
                                                       missing == 3 ? nullptr : &format,
                                                       missing == 4 ? nullptr : &cbFormat),
                  E_POINTER);
        EXPECT_EQ(frames, kUntouchedFrames);
        EXPECT_EQ(end, kUntouchedEnd);
        EXPECT_EQ(cbFormat, kUntouchedSize);
        EXPECT_EQ(reinterpret_cast<const BYTE *>(channels)[0], 0xA5);
    }
}

TEST_F(MeterStatistics, FormatsItDoesNotMeasureAreRefused)
{
    // A subtype that is not PCM or float, a float subtype over a PCM tag, and
    // a PCM block with a frame size that does not fit its channels.
    WAVEFORMATEX odd = Pcm(WAVE_FORMAT_PCM, 2, 16);
    odd.nBlockAlign = 6;
    struct Refused
    {
        const GUID &declared;
        WAVEFORMATEX format;
    } refused[] = {
        {kOtherType, Pcm(WAVE_FORMAT_PCM, 2, 16)},
        {kFloatType, Pcm(WAVE_FORMAT_PCM, 2, 16)},
        {kIntegerType, Pcm(WAVE_FORMAT_IEEE_FLOAT, 2, 32)},
        {kIntegerType, odd},
    };
    for (const Refused &r : refused) {
        SetInput(*m_Meter, r.declared, r.format);
        CaptureEight(*m_Meter, PcmFrames(2, 4, {1000, -500}, 441));
        const Answer answer = Ask(*m_Meter, 0, 800000, 8);
        EXPECT_EQ(answer.hr, TRV7_E_NOT_MEASURABLE);
        EXPECT_TRUE(answer.NothingWritten());
    }
    ASSERT_EQ(m_Meter->Connect(nullptr, 0, kOtherType), S_OK);
    EXPECT_EQ(Ask(*m_Meter, 0, 800000, 8).hr, TRV7_E_NOT_MEASURABLE);
}

TEST_F(MeterStatistics, FloatInputIsMeasuredAndGivesNoLevels)
{
    const TestFormat f32 = TestFormat::Float(2, 32).Extensible();
    const WAVEFORMATEXTENSIBLE format = f32.Ext();
    SetInput(*m_Meter, kFloatType, format);
    CaptureEight(*m_Meter, Frames(f32, 2, 441, [](size_t f, uint16_t ch) {
        return ch == 0 ? 0.75 : (f % 2 == 0 ? 1.25 : -1.25);
    }));
    const Answer answer = Ask(*m_Meter, 0, 800000, 2);
    ASSERT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.frames, 3528u);
    EXPECT_DOUBLE_EQ(answer.channels[0].rms, 0.75);
    EXPECT_DOUBLE_EQ(answer.channels[1].peak, 1.25);
    EXPECT_EQ(answer.channels[1].clipped, 3528u);
    EXPECT_EQ(answer.cbFormat, 40u);
    EXPECT_EQ(std::memcmp(&answer.format, &format, sizeof format), 0);

    // The levels' format is still zeros: and with a float input they answer
    // no data even after a PCM format was taken before.
    LONGLONG end = -1;
    WAVEFORMATEX levelsFormat{};
    LONG levels[2] = {-1, -1};
    EXPECT_EQ(m_Meter->Meter()->GetLevels(400000, 1000, &end, &levelsFormat, levels), S_OK);
    EXPECT_EQ(end, 0);
    SetInput(*m_Meter, kIntegerType, Pcm(WAVE_FORMAT_PCM, 2, 16));
    SetInput(*m_Meter, kFloatType, format);
    EXPECT_EQ(m_Meter->Meter()->GetLevels(400000, 1000, &end, &levelsFormat, levels), S_OK);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(levels[0], -1);
    // Back on PCM the levels answer again.
    SetInput(*m_Meter, kIntegerType, Pcm(WAVE_FORMAT_PCM, 2, 16));
    EXPECT_EQ(m_Meter->Meter()->GetLevels(400000, 1000, &end, &levelsFormat, levels), S_OK);
    EXPECT_EQ(end, 800000);
}

TEST_F(MeterStatistics, ExtensibleIntegerWithValidBitsBelowTheContainer)
{
    // 24 valid bits in 32: the top code is clipped and reads 8388607/8388608.
    const TestFormat s24in32 = TestFormat::Pcm(2, 32).Extensible(24);
    const WAVEFORMATEXTENSIBLE format = s24in32.Ext();
    SetInput(*m_Meter, kIntegerType, format);
    CaptureEight(*m_Meter, CodeFrames(s24in32, 2, 441, [](size_t, uint16_t ch) { return ch == 0 ? 0x7FFFFF : -0x200000; }));
    const Answer answer = Ask(*m_Meter, 0, 800000, 2);
    ASSERT_EQ(answer.hr, S_OK);
    EXPECT_DOUBLE_EQ(answer.channels[0].peak, 8388607.0 / 8388608);
    EXPECT_EQ(answer.channels[0].clipped, 3528u);
    EXPECT_DOUBLE_EQ(answer.channels[1].mean, 0.25);
    EXPECT_EQ(answer.channels[1].clipped, 0u);
    EXPECT_EQ(answer.cbFormat, 40u);
}

// A host that gets no answer can have the filter say why: with the trace's
// data category asked for (the key is read when a filter is made), each
// refusal of a query names its rule; without it, nothing is said.
class MeterTrace : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_Meter) {
            EXPECT_EQ(m_Meter->Destroy(), 0u);
        }
        m_Meter.reset();
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
    }

    // A meter made under the setting (null: no key) asked for what it
    // cannot answer: the lines it wrote.
    std::vector<std::wstring> RefusalsWith(const wchar_t *setting)
    {
        WriteProfileStringA("TRV7AudioLevelMeter", nullptr, nullptr);
        WriteProfileStringW(L"TRV7AudioLevelMeter", L"DebugTrace", setting);
        if (m_Meter) {
            EXPECT_EQ(m_Meter->Destroy(), 0u);
        }
        m_Meter = std::make_unique<FedMeter>(m_Module);
        m_Catcher.Take(kPrefix);
        EXPECT_TRUE(Ask(*m_Meter, 0, 100, 2).NoData());
        LONGLONG end = -1;
        WAVEFORMATEX format{};
        LONG levels[2] = {};
        EXPECT_EQ((*m_Meter)->GetLevels(0, 100, &end, &format, levels), S_OK);
        SetInput(*m_Meter, kIntegerType, Pcm(WAVE_FORMAT_PCM, 2, 16));
        CaptureEight(*m_Meter, PcmFrames(2, 4, {1000, -500}, 441));
        EXPECT_TRUE(Ask(*m_Meter, -1, 100, 2).NoData());
        EXPECT_EQ(Ask(*m_Meter, 0, 100, 1).hr, E_NOT_SUFFICIENT_BUFFER);
        EXPECT_EQ((*m_Meter)->GetLevels(0, 800001, &end, &format, levels), S_OK);
        EXPECT_EQ(end, 0);
        return m_Catcher.Take(kPrefix);
    }

    const std::wstring kPrefix = L"TRV7AudioLevelMeter: ";
    CComApartment m_Com{COINIT_MULTITHREADED};
    CDebugPrintCatcher m_Catcher;
    MeterModule m_Module;
    std::unique_ptr<FedMeter> m_Meter;
};

TEST_F(MeterTrace, EachQueryThatGetsNoAnswerSaysWhyWhenAsked)
{
    ASSERT_TRUE(m_Catcher.Installed());
    EXPECT_EQ(RefusalsWith(nullptr), std::vector<std::wstring>{});
    EXPECT_EQ(RefusalsWith(L"3"), std::vector<std::wstring>{});
    const std::vector<std::wstring> expected = {
        L"TRV7AudioLevelMeter: data: GetStatistics(0+100): no data: the input was never connected\n",
        L"TRV7AudioLevelMeter: data: GetLevels: no data: no history yet, or the window 0+100 does not lie inside it\n",
        L"TRV7AudioLevelMeter: data: GetStatistics(-1+100): no data: the window does not lie inside the history\n",
        L"TRV7AudioLevelMeter: data: GetStatistics(0+100): the caller's array is shorter than the format's channels\n",
        L"TRV7AudioLevelMeter: data: GetLevels: no data: no history yet, or the window 0+800001 does not lie inside "
        L"it\n",
    };
    EXPECT_EQ(RefusalsWith(L"4"), expected);
    EXPECT_EQ(RefusalsWith(L"-1"), expected);
}

} // namespace
