// ITRV7AudioLevelMeter of the real filter, its input fed by the test: the
// parameters and their profile-file keys, the level query and the captured
// wave format.
#include <initguid.h>

#include "CGuardedBytes.h"
#include "FedMeter.h"
#include "PcmFrames.h"
#include "TestFormat.h"
#include "platform/win32/CComApartment.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr char kSection[] = "TRV7AudioLevelMeter";
constexpr LONGLONG kUntouchedEnd = 0x5A5A5A5A5A5A5A5A;
constexpr LONG kUntouchedLevel = 0x7EADBEEF;

std::string ProfileText(const char *key)
{
    char text[64];
    GetProfileStringA(kSection, key, "<missing>", text, sizeof text);
    return text;
}

void ClearSection()
{
    WriteProfileStringA(kSection, nullptr, nullptr);
}

// Takes the filter out of its graph; the caller's reference must be the last.
void Destroy(FedMeter &meter)
{
    EXPECT_EQ(meter.Destroy(), 0u);
}

WAVEFORMATEX WaveFormat(WORD channels, WORD bits, DWORD rate, WORD cbSize = 0)
{
    return TestFormat::Pcm(channels, bits, rate).CbSize(cbSize).Ex();
}

void SetFormat(FedMeter &meter, const WAVEFORMATEX &format)
{
    ASSERT_EQ(meter.Connect(&format, sizeof format), S_OK);
}

void Capture(FedMeter &meter, LONGLONG start, LONGLONG stop, size_t length, const BYTE *data)
{
    EXPECT_EQ(meter.Capture(start, stop, static_cast<ULONG>(length), data), S_OK);
}

// 100,000 units of 16-bit stereo at `rate` per sample, ending at stop.
void CaptureStereo(FedMeter &meter, LONGLONG stop, DWORD rate, int32_t left, int32_t right)
{
    const auto bytes = PcmFrames(2, 4, {left, right}, rate / 100);
    Capture(meter, stop - 100000, stop, bytes.size(), bytes.data());
}

struct Answer
{
    HRESULT hr;
    LONGLONG end = kUntouchedEnd;
    WAVEFORMATEX format;
    LONG levels[3] = {kUntouchedLevel, kUntouchedLevel, kUntouchedLevel};
};

Answer Query(const FedMeter &meter, LONGLONG tStart, LONGLONG tDuration)
{
    Answer answer;
    std::memset(&answer.format, 0xCD, sizeof answer.format);
    answer.hr = meter->GetLevels(tStart, tDuration, &answer.end, &answer.format, answer.levels);
    return answer;
}

bool SameFormat(const WAVEFORMATEX &a, const WAVEFORMATEX &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class MeterInterface : public ::testing::Test
{
protected:
    void SetUp() override { ClearSection(); }
    void TearDown() override
    {
        ClearSection();
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
};

// ---- Parameters and the profile file ------------------------------------

TEST_F(MeterInterface, ParametersComeFromTheProfile)
{
    const struct
    {
        const char *name, *param1, *param2;
        LONG expected1, expected2;
    } cases[] = {
        {"no section", nullptr, nullptr, 0, 0},
        {"both keys", "12", "-40", 12, -40},
        {"only param1", "7", nullptr, 7, 0},
        {"extremes", "2147483647", "-2147483648", LONG_MAX, LONG_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearSection();
        if (c.param1)
            WriteProfileStringA(kSection, "param1", c.param1);
        if (c.param2)
            WriteProfileStringA(kSection, "param2", c.param2);
        FedMeter meter(m_Module);
        LONG params[2] = {99, 99};
        EXPECT_EQ(meter->GetParams(params), S_OK);
        EXPECT_EQ(params[0], c.expected1);
        EXPECT_EQ(params[1], c.expected2);
        Destroy(meter);
    }
}

TEST_F(MeterInterface, SetParamsStoresValuesUnchanged)
{
    FedMeter meter(m_Module);
    Microsoft::WRL::ComPtr<IPersistStream> persist;
    ASSERT_EQ(meter.Filter()->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
    Microsoft::WRL::ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    const LONG pairs[][2] = {{5, -3}, {LONG_MIN, LONG_MAX}, {0, 0}};
    for (const auto &pair : pairs) {
        // Every SetParams marks the filter dirty again, even with the same values.
        ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
        EXPECT_EQ(meter->SetParams(pair[0], pair[1]), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_OK);
        LONG params[2] = {99, 99};
        EXPECT_EQ(meter->GetParams(params), S_OK);
        EXPECT_EQ(params[0], pair[0]);
        EXPECT_EQ(params[1], pair[1]);
    }
    EXPECT_EQ(meter->GetParams(nullptr), E_POINTER);
    persist.Reset();
    Destroy(meter);
}

TEST_F(MeterInterface, DestructionWritesBothParameters)
{
    const struct
    {
        const char *name;
        bool set;
        LONG param1, param2;
        const char *initial1, *initial2;
        const char *expected1, *expected2;
    } cases[] = {
        {"after SetParams", true, 5, -3, nullptr, nullptr, "5", "-3"},
        {"never set, no section", false, 0, 0, nullptr, nullptr, "0", "0"},
        {"never set, values read", false, 0, 0, "12", "-40", "12", "-40"},
        {"extremes", true, LONG_MIN, LONG_MAX, nullptr, nullptr, "-2147483648", "2147483647"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearSection();
        if (c.initial1)
            WriteProfileStringA(kSection, "param1", c.initial1);
        if (c.initial2)
            WriteProfileStringA(kSection, "param2", c.initial2);
        FedMeter meter(m_Module);
        if (c.set) {
            EXPECT_EQ(meter->SetParams(c.param1, c.param2), S_OK);
        }
        EXPECT_EQ(ProfileText("param1"), c.initial1 ? c.initial1 : "<missing>");
        Destroy(meter);
        EXPECT_EQ(ProfileText("param1"), c.expected1);
        EXPECT_EQ(ProfileText("param2"), c.expected2);
    }
}

TEST_F(MeterInterface, LastMeterDestroyedDecides)
{
    FedMeter first(m_Module);
    FedMeter second(m_Module);
    EXPECT_EQ(first.Meter()->SetParams(1, 1), S_OK);
    EXPECT_EQ(second.Meter()->SetParams(2, 2), S_OK);
    Destroy(second);
    Destroy(first);
    EXPECT_EQ(ProfileText("param1"), "1");
    EXPECT_EQ(ProfileText("param2"), "1");
}

// ---- Levels and the wave format -----------------------------------------

TEST_F(MeterInterface, LevelsOfA48kStereoConnection)
{
    FedMeter meter(m_Module);
    const WAVEFORMATEX format = WaveFormat(2, 16, 48000);
    SetFormat(meter, format);

    Answer answer = Query(meter, 500000, 200000);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    EXPECT_EQ(answer.levels[0], kUntouchedLevel);

    for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
        CaptureStereo(meter, stop, 48000, 1000, -500);
    answer = Query(meter, 500000, 200000);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 1000000);
    EXPECT_EQ(answer.levels[0], 1000);
    EXPECT_EQ(answer.levels[1], 500);
    EXPECT_EQ(answer.levels[2], kUntouchedLevel);
    EXPECT_TRUE(SameFormat(answer.format, format));
    EXPECT_EQ(answer.format.nBlockAlign, 4);
    EXPECT_EQ(answer.format.nAvgBytesPerSec, 192000u);

    // Reaching the end is no data; a null output is refused and writes nothing.
    answer = Query(meter, 500000, 500000);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.end, 0);
    LONGLONG end = kUntouchedEnd;
    WAVEFORMATEX out;
    EXPECT_EQ(meter->GetLevels(500000, 200000, &end, &out, nullptr), E_POINTER);
    EXPECT_EQ(meter->GetLevels(500000, 200000, &end, nullptr, answer.levels), E_POINTER);
    EXPECT_EQ(meter->GetLevels(500000, 200000, nullptr, &out, answer.levels), E_POINTER);
    EXPECT_EQ(end, kUntouchedEnd);
    Destroy(meter);
}

// 8-bit mono at 8,000 bytes a second: 800-byte chunks of 100,000 units, one
// history byte for 125 units.
TEST_F(MeterInterface, EightBitHistoryIsSilentWhereNoSampleWrote)
{
    FedMeter meter(m_Module);
    SetFormat(meter, WaveFormat(1, 8, 8000));
    const std::vector<BYTE> loud(800, 0xC0);
    Capture(meter, 0, 100000, 800, loud.data());
    EXPECT_EQ(Query(meter, -600000, 100000).levels[0], 0) << "never written";
    EXPECT_EQ(Query(meter, 1, 99000).levels[0], 16384);

    // 100 bytes end their chunk, padded in front: bytes 5,600 to 6,299.
    Capture(meter, 100000, 200000, 100, loud.data());
    const Answer padding = Query(meter, 100001, 75000);
    EXPECT_EQ(padding.end, 200000);
    EXPECT_EQ(padding.levels[0], 0);
    EXPECT_EQ(Query(meter, 187501, 12000).levels[0], 16384);
    Destroy(meter);
}

TEST_F(MeterInterface, FormatBlockIsTakenUpTo18Bytes)
{
    FedMeter meter(m_Module);
    const WAVEFORMATEX initial = WaveFormat(2, 16, 44100, 22);
    SetFormat(meter, initial);
    for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
        CaptureStereo(meter, stop, 44100, 1000, -500);

    const WAVEFORMATEX stereo48 = WaveFormat(2, 16, 48000, 22);
    WAVEFORMATEXTENSIBLE extensible{};
    extensible.Format = WaveFormat(2, 16, 96000, 22);
    extensible.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    std::vector<uint8_t> block(sizeof extensible);
    std::memcpy(block.data(), &extensible, sizeof extensible);
    const CGuardedBytes extensibleBlock(block);
    block.assign(reinterpret_cast<const uint8_t *>(&stereo48),
                 reinterpret_cast<const uint8_t *>(&stereo48) + 16);
    const CGuardedBytes shortBlock(block);
    WAVEFORMATEX stereo48NoExtra = stereo48;
    stereo48NoExtra.cbSize = 0;

    const struct
    {
        const char *name;
        const BYTE *block;
        ULONG cbBlock;
        WAVEFORMATEX expected;
        bool measured;
    } cases[] = {
        {"extensible block", extensibleBlock.Data(), sizeof extensible, extensible.Format, true},
        {"16-byte block", shortBlock.Data(), 16, stereo48NoExtra, true},
        {"18-byte block", reinterpret_cast<const BYTE *>(&stereo48), sizeof stereo48, stereo48, true},
        // A PCM type without a block has no format to answer in.
        {"no block", nullptr, 0, stereo48, false},
        {"a block again", reinterpret_cast<const BYTE *>(&stereo48), sizeof stereo48, stereo48, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(meter.Connect(c.block, c.cbBlock), S_OK);
        const Answer answer = Query(meter, 500000, 200000);
        EXPECT_EQ(answer.hr, S_OK);
        EXPECT_EQ(answer.end, c.measured ? 1000000 : 0);
        if (c.measured) {
            EXPECT_TRUE(SameFormat(answer.format, c.expected));
        }
    }
    Destroy(meter);
}

TEST_F(MeterInterface, ReconnectionKeepsTheGeometry)
{
    FedMeter meter(m_Module);
    SetFormat(meter, WaveFormat(2, 16, 44100));
    for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
        CaptureStereo(meter, stop, 44100, 1000, -500);

    const WAVEFORMATEX stereo48 = WaveFormat(2, 16, 48000);
    SetFormat(meter, stereo48);
    CaptureStereo(meter, 1100000, 48000, 700, -700);

    // Still 800,000 units of 1,764-byte chunks: begin is 300,000, and the
    // window below takes 441 frames of the older chunk and 439 of the newest.
    EXPECT_EQ(Query(meter, 300000, 1).end, 0);
    const Answer answer = Query(meter, 900001, 199548);
    EXPECT_EQ(answer.end, 1100000);
    EXPECT_EQ(answer.levels[0], (441 * 1000 + 439 * 700) * 4 / 3520);
    EXPECT_EQ(answer.levels[1], (441 * 500 + 439 * 700) * 4 / 3520);
    EXPECT_TRUE(SameFormat(answer.format, stereo48));
    Destroy(meter);
}

// Whatever byte rate the format states, the store is the history itself.
TEST_F(MeterInterface, StoreIsTheHistoryWhateverTheStatedByteRate)
{
    for (const DWORD avgBytesPerSec : {0x0u, 0x1u, 0x10000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(avgBytesPerSec);
        FedMeter meter(m_Module);
        WAVEFORMATEX format = WaveFormat(2, 16, 44100);
        format.nAvgBytesPerSec = avgBytesPerSec;
        SetFormat(meter, format);
        for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
            CaptureStereo(meter, stop, 44100, 1000, -500);

        const Answer answer = Query(meter, 500000, 200000);
        EXPECT_EQ(answer.end, 1000000);
        EXPECT_EQ(answer.levels[0], 1000);
        EXPECT_EQ(answer.levels[1], 500);
        Destroy(meter);
    }
}

// 65,535 channels of 8-bit audio at 8 kHz state 524,280,000 bytes a second.
TEST_F(MeterInterface, LargestChannelCountIsMeasured)
{
    constexpr WORD kChannels = 65535;
    constexpr size_t kFrames = 10; // 12,500 units a sample
    FedMeter meter(m_Module);
    const WAVEFORMATEX format = WaveFormat(kChannels, 8, 8000);
    ASSERT_EQ(format.nBlockAlign, kChannels);
    std::vector<BYTE> sample(kChannels * kFrames);
    ASSERT_EQ(meter.Connect(&format, sizeof format, MEDIASUBTYPE_PCM, static_cast<LONG>(sample.size())), S_OK);
    for (size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<BYTE>(128 + i % kChannels % 100);
    for (LONGLONG stop = 12500; stop <= 125000; stop += 12500)
        Capture(meter, stop - 12500, stop, static_cast<ULONG>(sample.size()), sample.data());

    // The history begins at 25,000: 20 whole frames from 50,000.
    std::vector<LONG> levels(kChannels + 1u, kUntouchedLevel);
    LONGLONG end = kUntouchedEnd;
    WAVEFORMATEX out{};
    EXPECT_EQ(meter->GetLevels(50000, 25000, &end, &out, levels.data()), S_OK);
    EXPECT_EQ(end, 125000);
    EXPECT_TRUE(SameFormat(out, format));
    size_t wrong = 0;
    for (size_t ch = 0; ch < kChannels; ++ch)
        wrong += levels[ch] != static_cast<LONG>(ch % 100 * 256);
    EXPECT_EQ(wrong, 0u) << "channel 65,534 reads " << levels[kChannels - 1];
    EXPECT_EQ(levels[kChannels], kUntouchedLevel);
    Destroy(meter);
}

// Ten samples of loud 16-bit stereo (the history ends at 1,000,000), then
// the input connects again with another format.
TEST_F(MeterInterface, BytesThatReadDifferentlyBecomeTheNewFormatsSilence)
{
    WAVEFORMATEX withExtra = WaveFormat(2, 16, 44100, 22);
    WAVEFORMATEX widerFrames = WaveFormat(2, 16, 44100);
    widerFrames.nBlockAlign = 8;
    widerFrames.nAvgBytesPerSec = 44100 * 8;
    WAVEFORMATEX otherTag = WaveFormat(2, 16, 44100);
    otherTag.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    const struct
    {
        const char *name;
        WAVEFORMATEX format;
        bool kept;
    } cases[] = {
        {"the same format", WaveFormat(2, 16, 44100), true},
        {"another rate", WaveFormat(2, 16, 48000), true},
        {"extra format data", withExtra, true},
        {"8-bit mono", WaveFormat(1, 8, 8000), false},
        {"16-bit mono", WaveFormat(1, 16, 44100), false},
        {"24-bit stereo", WaveFormat(2, 24, 44100), false},
        {"wider frames", widerFrames, false},
        {"another format tag", otherTag, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FedMeter meter(m_Module);
        SetFormat(meter, WaveFormat(2, 16, 44100));
        for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
            CaptureStereo(meter, stop, 44100, 30000, -30000);
        SetFormat(meter, c.format);

        const Answer answer = Query(meter, 600000, 200000);
        EXPECT_EQ(answer.hr, S_OK);
        EXPECT_EQ(answer.end, 1000000) << "the end time stays";
        EXPECT_TRUE(SameFormat(answer.format, c.format));
        for (WORD ch = 0; ch < c.format.nChannels; ++ch)
            EXPECT_EQ(answer.levels[ch], c.kept ? 30000 : 0) << "channel " << ch;
        Destroy(meter);
    }
}

TEST_F(MeterInterface, OldAudioIsNeverReadInANewFormat)
{
    FedMeter meter(m_Module);
    const WAVEFORMATEX stereo16 = WaveFormat(2, 16, 44100);
    SetFormat(meter, stereo16);
    for (LONGLONG stop = 100000; stop <= 1000000; stop += 100000)
        CaptureStereo(meter, stop, 44100, 30000, -30000);
    SetFormat(meter, WaveFormat(1, 8, 8000));
    EXPECT_EQ(Query(meter, 600000, 200000).levels[0], 0);

    // One silent 8-bit sample; the chunk, span and end time are the first ones.
    const std::vector<BYTE> silent(800, 0x80);
    Capture(meter, 1000000, 1100000, 800, silent.data());
    Answer answer = Query(meter, 600000, 200000);
    EXPECT_EQ(answer.end, 1100000);
    EXPECT_EQ(answer.levels[0], 0);

    // Back to 16 bits: 8-bit silence would read as 32,640.
    SetFormat(meter, stereo16);
    answer = Query(meter, 600000, 200000);
    EXPECT_EQ(answer.end, 1100000);
    EXPECT_EQ(answer.levels[0], 0);
    EXPECT_EQ(answer.levels[1], 0);
    Destroy(meter);
}

} // namespace
