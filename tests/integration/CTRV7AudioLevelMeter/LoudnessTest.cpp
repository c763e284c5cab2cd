// ITRV7AudioLoudness of the real filter: its input fed by the test (the
// check order and what each answer writes, known-answer sines over windows
// of many lengths, channel weights from the mask, the points where the
// measurement starts anew) and in a real graph on a WAV file.
#include <initguid.h>

#include "FedMeterTest.h"
#include "GraphFile.h"
#include "MeterGraph.h"
#include "Sentinel.h"
#include "TestFormat.h"

#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr LONGLONG kStep = kSecond / 10;
constexpr double kFloor = -200.0;
constexpr LONGLONG kUntouchedTime = 0x5A5A5A5A5A5A5A5A;

double Amplitude(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

// 16-bit frames of a 1 kHz sine, channel c at amplitudes[c] of full scale
// (0: silent), frames [first, first + count) of a sine that starts at frame
// 0 with phase 0; at 48 kHz every twelfth frame is a crest.
std::vector<BYTE> Sine16(const std::vector<double> &amplitudes, DWORD rate, size_t first, size_t count)
{
    const size_t channels = amplitudes.size();
    std::vector<BYTE> bytes(count * channels * 2);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < count; ++i) {
        const double s = std::sin(2.0 * pi * 1000.0 * static_cast<double>(first + i) / rate);
        for (size_t c = 0; c < channels; ++c) {
            const auto v = static_cast<int16_t>(std::lround(s * amplitudes[c] * 32767.0));
            std::memcpy(&bytes[(i * channels + c) * 2], &v, 2);
        }
    }
    return bytes;
}

WAVEFORMATEXTENSIBLE Extensible16(WORD channels, DWORD rate, DWORD mask)
{
    return TestFormat::Pcm(channels, 16, rate).Extensible().ChannelMask(mask).Ext();
}

// The sine fed in samples of one step each, the first starting at origin.
void FeedSine(FedMeter &meter, const std::vector<double> &amplitudes, DWORD rate, double seconds,
              LONGLONG origin = 0)
{
    const auto steps = static_cast<size_t>(std::lround(seconds * 10));
    for (size_t k = 0; k < steps; ++k) {
        const size_t first = k * rate / 10;
        const size_t next = (k + 1) * rate / 10;
        const std::vector<BYTE> bytes = Sine16(amplitudes, rate, first, next - first);
        ASSERT_EQ(meter.Capture(origin + static_cast<LONGLONG>(k) * kStep, origin + static_cast<LONGLONG>(k + 1) * kStep,
                                static_cast<ULONG>(bytes.size()), bytes.data()),
                  S_OK)
            << k;
    }
}

// Buffers for a step of every format here (the feed keeps its first
// connection's size): six 16-bit channels at 48 kHz.
constexpr LONG kBufferBytes = 6 * 2 * 4800;

// What one query wrote: sentinels where it wrote nothing.
struct Answer
{
    HRESULT hr = E_UNEXPECTED;
    TRV7Loudness figures;
    std::vector<TRV7ChannelPeaks> channels;
    LONGLONG start = kUntouchedTime;
    LONGLONG end = kUntouchedTime;
    double lufs = 0;

    explicit Answer(size_t room = 0) : channels(room + 1)
    {
        std::memset(&figures, 0xA5, sizeof figures);
        std::memset(channels.data(), 0xA5, channels.size() * sizeof channels[0]);
        std::memset(&lufs, 0xA5, sizeof lufs);
    }
    bool FiguresUntouched() const { return HoldsSentinel(figures); }
    bool ChannelUntouched(size_t c) const { return HoldsSentinel(channels[c]); }
    bool LufsUntouched() const { return HoldsSentinel(lufs); }
    bool ArraysUntouched() const
    {
        for (size_t c = 0; c < channels.size(); ++c)
            if (!ChannelUntouched(c))
                return false;
        return FiguresUntouched() && LufsUntouched();
    }
};

Answer Window(ITRV7AudioLoudness *loudness, LONGLONG tStart, LONGLONG tDuration, ULONG room)
{
    Answer a(room);
    a.hr = loudness->GetLoudness(tStart, tDuration, room, &a.figures, a.channels.data(), &a.end);
    return a;
}

Answer Program(ITRV7AudioLoudness *loudness, ULONG room)
{
    Answer a(room);
    a.hr = loudness->GetProgramLoudness(room, &a.figures, a.channels.data(), &a.end);
    return a;
}

Answer Span(ITRV7AudioLoudness *loudness)
{
    Answer a;
    a.hr = loudness->GetLoudnessSpan(&a.start, &a.end);
    return a;
}

class MeterLoudness : public FedMeterTest
{
protected:
    template <class Format>
    void Connect(const Format &format, REFGUID subtype = MEDIASUBTYPE_PCM)
    {
        ASSERT_EQ(m_Meter->Connect(&format, sizeof format, subtype, kBufferBytes), S_OK);
    }
    ITRV7AudioLoudness *Loudness() const { return m_Meter->Loudness(); }
    ComPtr<IPin> Input() const { return TestGraph::FindPin(m_Meter->Filter(), PINDIR_INPUT); }
};

// Each query's answer in each state of the input, checked in the order the
// interface states: pointers, the duration, never connected, a format not
// measured, the array's room, no data, the figures. Errors write nothing,
// no data writes only the times as 0, and a measurement fills the
// channels the format has and no entry beyond.
TEST_F(MeterLoudness, ChecksInTheStatedOrderAndWritesWhatEachAnswerSays)
{
    struct Probe
    {
        const char *name;
        std::function<Answer(ITRV7AudioLoudness *)> ask;
        bool hasTimes;  // no data zeroes its end
        bool hasStart = false;  // and its start
    };
    const Probe probes[] = {
        {"GetLoudness, null figures",
         [](ITRV7AudioLoudness *l) {
             Answer a(2);
             a.hr = l->GetLoudness(0, kSecond, 2, nullptr, a.channels.data(), &a.end);
             return a;
         },
         false},
        {"GetLoudness, null channels",
         [](ITRV7AudioLoudness *l) {
             Answer a(2);
             a.hr = l->GetLoudness(0, kSecond, 2, &a.figures, nullptr, &a.end);
             return a;
         },
         false},
        {"GetLoudness, null end",
         [](ITRV7AudioLoudness *l) {
             Answer a(2);
             a.hr = l->GetLoudness(0, kSecond, 2, &a.figures, a.channels.data(), nullptr);
             return a;
         },
         false},
        {"GetLoudness, null end and negative duration",
         [](ITRV7AudioLoudness *l) {
             Answer a(2);
             a.hr = l->GetLoudness(0, -1, 2, &a.figures, a.channels.data(), nullptr);
             return a;
         },
         false},
        {"GetLoudness, negative duration, no room", [](ITRV7AudioLoudness *l) { return Window(l, 0, -1, 0); },
         false},
        {"GetLoudness, room for one", [](ITRV7AudioLoudness *l) { return Window(l, 0, kSecond, 1); }, true},
        {"GetLoudness, [0, 1 s)", [](ITRV7AudioLoudness *l) { return Window(l, 0, kSecond, 2); }, true},
        {"GetMomentary, null",
         [](ITRV7AudioLoudness *l) {
             Answer a;
             a.hr = l->GetMomentary(kSecond, nullptr);
             return a;
         },
         false},
        {"GetMomentary at 1 s",
         [](ITRV7AudioLoudness *l) {
             Answer a;
             a.hr = l->GetMomentary(kSecond, &a.lufs);
             return a;
         },
         false},
        {"GetShortTerm, null",
         [](ITRV7AudioLoudness *l) {
             Answer a;
             a.hr = l->GetShortTerm(3 * kSecond, nullptr);
             return a;
         },
         false},
        {"GetShortTerm at 3 s",
         [](ITRV7AudioLoudness *l) {
             Answer a;
             a.hr = l->GetShortTerm(3 * kSecond, &a.lufs);
             return a;
         },
         false},
        {"GetProgramLoudness, null end",
         [](ITRV7AudioLoudness *l) {
             Answer a(2);
             a.hr = l->GetProgramLoudness(2, &a.figures, a.channels.data(), nullptr);
             return a;
         },
         false},
        {"GetProgramLoudness, room for one", [](ITRV7AudioLoudness *l) { return Program(l, 1); }, true},
        {"GetProgramLoudness", [](ITRV7AudioLoudness *l) { return Program(l, 2); }, true},
        {"GetLoudnessSpan, null start",
         [](ITRV7AudioLoudness *l) {
             Answer a;
             a.hr = l->GetLoudnessSpan(nullptr, &a.end);
             return a;
         },
         false},
        {"GetLoudnessSpan", [](ITRV7AudioLoudness *l) { return Span(l); }, true, true},
    };
    constexpr HRESULT P = E_POINTER, I = E_INVALIDARG, F = S_FALSE, N = TRV7_E_NOT_MEASURABLE,
                      B = E_NOT_SUFFICIENT_BUFFER, K = S_OK;
    struct State
    {
        const char *name;
        std::function<void()> enter;
        std::vector<HRESULT> expected;  // one per probe
    };
    const WAVEFORMATEX stereo = TestFormat::Pcm(2, 16, 48000).Ex();
    const WAVEFORMATEX slow = TestFormat::Pcm(2, 16, 4000).Ex();
    const State states[] = {
        {"never connected", [] {}, {P, P, P, P, I, F, F, P, F, P, F, P, F, F, P, F}},
        {"not audio it reads", [&] { Connect(stereo, MEDIASUBTYPE_NULL); }, {P, P, P, P, I, N, N, P, N, P, N, P, N, N, P, N}},
        {"a rate below 8 kHz", [&] { Connect(slow); }, {P, P, P, P, I, N, N, P, N, P, N, P, N, N, P, N}},
        {"connected, nothing captured", [&] { Connect(stereo); }, {P, P, P, P, I, B, F, P, F, P, F, P, B, F, P, F}},
        {"four seconds measured",
         [&] {
             Connect(stereo);
             FeedSine(*m_Meter, {0.1, 0.1}, 48000, 4.0);
         },
         {P, P, P, P, I, B, K, P, K, P, K, P, B, K, P, K}},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        TearDown();
        SetUp();
        state.enter();
        ASSERT_EQ(state.expected.size(), std::size(probes));
        for (size_t i = 0; i < std::size(probes); ++i) {
            SCOPED_TRACE(probes[i].name);
            const Answer a = probes[i].ask(Loudness());
            ASSERT_EQ(a.hr, state.expected[i]);
            if (a.hr == S_OK) {
                EXPECT_TRUE(a.ChannelUntouched(a.channels.size() - 1)) << "an entry beyond the channels";
                continue;
            }
            EXPECT_TRUE(a.ArraysUntouched());
            const LONGLONG time = a.hr == S_FALSE && probes[i].hasTimes ? 0 : kUntouchedTime;
            EXPECT_EQ(a.end, time);
            EXPECT_EQ(a.start, probes[i].hasStart ? time : kUntouchedTime);
        }
    }
}

// The reference tones of EBU Tech 3341 and the like: a 1 kHz sine reads its
// loudness over every window of whole steps and the whole stream, its peaks
// on each channel, and nothing of it below the floor or as NaN.
TEST_F(MeterLoudness, ReadsAOneKilohertzSineAtItsLoudnessOverWindowsOfManyLengths)
{
    struct Tone
    {
        WORD channels;
        double peakDb;
        double lufs;
    };
    // Stereo: the loudness of a 1 kHz sine is its peak level in dBFS; one
    // channel alone reads 3.01 dB lower.
    const Tone tones[] = {{2, -23.0, -23.0}, {2, -20.0, -20.0}, {1, -20.0, -23.01}};
    struct Bounds
    {
        LONGLONG start, duration;
    };
    // Windows take whole steps: 1.25 s + 3.3 s holds the steps from 1.3 s
    // to 4.5 s.
    const Bounds windows[] = {{0, 4 * kStep},          {0, kSecond},        {0, 3 * kSecond},
                            {12500000, 33000000},    {5 * kSecond, 5 * kSecond}, {0, 10 * kSecond}};
    for (const Tone &tone : tones) {
        SCOPED_TRACE(testing::Message() << tone.channels << " channels at " << tone.peakDb << " dBFS");
        TearDown();
        SetUp();
        Connect(TestFormat::Pcm(tone.channels, 16, 48000).Ex());
        FeedSine(*m_Meter, std::vector<double>(tone.channels, Amplitude(tone.peakDb)), 48000, 10.0);

        for (const Bounds &w : windows) {
            SCOPED_TRACE(testing::Message() << "window " << w.start << " + " << w.duration);
            const Answer a = Window(Loudness(), w.start, w.duration, tone.channels);
            ASSERT_EQ(a.hr, S_OK);
            EXPECT_EQ(a.end, 10 * kSecond);
            EXPECT_NEAR(a.figures.integrated, tone.lufs, 0.1);
            EXPECT_NEAR(a.figures.maxMomentary, tone.lufs, 0.1);
            const LONGLONG steps = (w.start + w.duration) / kStep - (w.start + kStep - 1) / kStep;
            if (steps >= 30)
                EXPECT_NEAR(a.figures.maxShortTerm, tone.lufs, 0.1);
            else
                EXPECT_EQ(a.figures.maxShortTerm, kFloor);
            EXPECT_GE(a.figures.range, 0.0);
            EXPECT_LE(a.figures.range, 0.1);
            for (WORD c = 0; c < tone.channels; ++c) {
                EXPECT_NEAR(a.channels[c].samplePeak, tone.peakDb, 0.01) << c;
                EXPECT_GE(a.channels[c].truePeak, a.channels[c].samplePeak - 1e-9) << c;
                EXPECT_LE(a.channels[c].truePeak, tone.peakDb + 0.1) << c;
            }
        }

        const Answer whole = Program(Loudness(), tone.channels);
        ASSERT_EQ(whole.hr, S_OK);
        EXPECT_EQ(whole.end, 10 * kSecond);
        EXPECT_NEAR(whole.figures.integrated, tone.lufs, 0.1);
        EXPECT_NEAR(whole.figures.maxShortTerm, tone.lufs, 0.1);
        EXPECT_LE(whole.figures.range, 0.1);
        EXPECT_NEAR(whole.channels[0].samplePeak, tone.peakDb, 0.01);
        const Answer span = Span(Loudness());
        ASSERT_EQ(span.hr, S_OK);
        EXPECT_EQ(span.start, 0);
        EXPECT_EQ(span.end, 10 * kSecond);
        for (LONGLONG end : {4 * kStep, 10 * kSecond, 10 * kSecond + kStep - 1}) {
            double lufs = 0;
            ASSERT_EQ(Loudness()->GetMomentary(end, &lufs), S_OK) << end;
            EXPECT_NEAR(lufs, tone.lufs, 0.1) << end;
        }
        double lufs = 0;
        ASSERT_EQ(Loudness()->GetShortTerm(10 * kSecond, &lufs), S_OK);
        EXPECT_NEAR(lufs, tone.lufs, 0.1);

        // Windows the kept steps do not hold, or without a whole step.
        EXPECT_EQ(Window(Loudness(), 9 * kSecond, 2 * kSecond, tone.channels).hr, S_FALSE);
        EXPECT_EQ(Window(Loudness(), -kStep, 2 * kStep, tone.channels).hr, S_FALSE);
        EXPECT_EQ(Window(Loudness(), 1, kStep, tone.channels).hr, S_FALSE);
        EXPECT_EQ(Window(Loudness(), 0, 0, tone.channels).hr, S_FALSE);
        EXPECT_EQ(Loudness()->GetMomentary(3 * kStep, &lufs), S_FALSE) << "fewer than 4 steps before it";
        EXPECT_EQ(Loudness()->GetMomentary(11 * kSecond, &lufs), S_FALSE) << "after the newest step";
        EXPECT_EQ(Loudness()->GetShortTerm(2 * kSecond, &lufs), S_FALSE) << "fewer than 30 steps before it";
    }
}

// Silence reads the floor, never NaN or an infinity, and a range of 0.
TEST_F(MeterLoudness, SilenceReadsTheFloor)
{
    Connect(TestFormat::Pcm(2, 16, 48000).Ex());
    FeedSine(*m_Meter, {0.0, 0.0}, 48000, 4.0);
    const Answer a = Window(Loudness(), 0, 4 * kSecond, 2);
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.figures.integrated, kFloor);
    EXPECT_EQ(a.figures.maxMomentary, kFloor);
    EXPECT_EQ(a.figures.maxShortTerm, kFloor);
    EXPECT_EQ(a.figures.range, 0.0);
    EXPECT_EQ(a.channels[1].truePeak, kFloor);
    EXPECT_EQ(a.channels[1].samplePeak, kFloor);
    double lufs = 0;
    ASSERT_EQ(Loudness()->GetMomentary(4 * kSecond, &lufs), S_OK);
    EXPECT_EQ(lufs, kFloor);
}

// Six channels, a -20 dBFS sine on one: the LFE is left out of the loudness
// (its peaks still read), surrounds weigh 1.41 (+1.49 dB), the rest 1.0; which
// speaker a channel is comes from the extensible format's mask, or from the
// default 5.1 order of a plain format.
TEST_F(MeterLoudness, WeighsEachChannelAsItsSpeakerAndLeavesTheLfeOut)
{
    constexpr double kOne = -23.01;                 // a -20 dBFS sine on one channel of weight 1.0
    constexpr double kSurround = -23.01 + 1.4922;   // of weight 1.41
    struct Case
    {
        const char *name;
        bool extensible;
        DWORD mask;
        WORD channel;
        double lufs;
    };
    const Case cases[] = {
        {"front left", true, KSAUDIO_SPEAKER_5POINT1, 0, kOne},
        {"centre", true, KSAUDIO_SPEAKER_5POINT1, 2, kOne},
        {"LFE", true, KSAUDIO_SPEAKER_5POINT1, 3, kFloor},
        {"back left", true, KSAUDIO_SPEAKER_5POINT1, 4, kSurround},
        {"side right of 5.1 surround", true, KSAUDIO_SPEAKER_5POINT1_SURROUND, 5, kSurround},
        {"channel 3 a back left, no LFE", true, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
                                                   SPEAKER_BACK_LEFT | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT,
         3, kSurround},
        {"mask 0: the default order's LFE", true, 0, 3, kFloor},
        {"plain format, its LFE", false, 0, 3, kFloor},
        {"plain format, its left surround", false, 0, 4, kSurround},
        {"plain format, its right", false, 0, 1, kOne},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.extensible)
            Connect(Extensible16(6, 48000, c.mask));
        else
            Connect(TestFormat::Pcm(6, 16, 48000).Ex());
        std::vector<double> amplitudes(6, 0.0);
        amplitudes[c.channel] = Amplitude(-20.0);
        FeedSine(*m_Meter, amplitudes, 48000, 4.0);
        const Answer a = Window(Loudness(), 0, 4 * kSecond, 6);
        ASSERT_EQ(a.hr, S_OK);
        if (c.lufs == kFloor)
            EXPECT_EQ(a.figures.integrated, kFloor);
        else
            EXPECT_NEAR(a.figures.integrated, c.lufs, 0.1);
        for (WORD ch = 0; ch < 6; ++ch)
            EXPECT_NEAR(a.channels[ch].samplePeak, ch == c.channel ? -20.0 : kFloor, 0.01) << ch;
    }
}

// A flush, a new segment and leaving the stopped state each start the
// measurement anew: no data until a whole step of the new stream, whose
// first sample's start is the new origin, and none of the earlier audio in
// its figures. A stopped filter still answers for the stream it ran.
TEST_F(MeterLoudness, StartsAnewOnFlushNewSegmentAndStreamingAfterAStop)
{
    struct Event
    {
        const char *name;
        std::function<void()> happen;
    };
    const Event events[] = {
        {"flush",
         [&] {
             ASSERT_EQ(Input()->BeginFlush(), S_OK);
             ASSERT_EQ(Input()->EndFlush(), S_OK);
         }},
        {"new segment", [&] { ASSERT_EQ(Input()->NewSegment(0, 20 * kSecond, 1.0), S_OK); }},
        {"stop and run",
         [&] {
             ASSERT_EQ(m_Meter->Stop(), S_OK);
             const Answer stopped = Program(Loudness(), 2);
             ASSERT_EQ(stopped.hr, S_OK) << "the stopped filter keeps the stream's figures";
             EXPECT_NEAR(stopped.figures.integrated, -23.0, 0.1);
             EXPECT_EQ(Span(Loudness()).end, 2 * kSecond);
             ASSERT_EQ(m_Meter->Resume(), S_OK);
         }},
    };
    for (const Event &event : events) {
        SCOPED_TRACE(event.name);
        TearDown();
        SetUp();
        Connect(TestFormat::Pcm(2, 16, 48000).Ex());
        FeedSine(*m_Meter, {Amplitude(-23.0), Amplitude(-23.0)}, 48000, 2.0);
        ASSERT_EQ(Program(Loudness(), 2).hr, S_OK);

        event.happen();
        EXPECT_EQ(Program(Loudness(), 2).hr, S_FALSE);
        EXPECT_EQ(Span(Loudness()).hr, S_FALSE);
        EXPECT_EQ(Window(Loudness(), 0, kSecond, 2).hr, S_FALSE);

        // The new stream, 10 dB quieter, from 50 s on.
        FeedSine(*m_Meter, {Amplitude(-33.0), Amplitude(-33.0)}, 48000, 1.0, 50 * kSecond);
        const Answer span = Span(Loudness());
        ASSERT_EQ(span.hr, S_OK);
        EXPECT_EQ(span.start, 50 * kSecond);
        EXPECT_EQ(span.end, 51 * kSecond);
        const Answer whole = Program(Loudness(), 2);
        ASSERT_EQ(whole.hr, S_OK);
        EXPECT_NEAR(whole.figures.integrated, -33.0, 0.1);
        EXPECT_NEAR(whole.figures.maxMomentary, -33.0, 0.1);
        EXPECT_NEAR(whole.channels[0].samplePeak, -33.0, 0.01);
        EXPECT_EQ(Window(Loudness(), 0, kSecond, 2).hr, S_FALSE);
        EXPECT_EQ(Window(Loudness(), 50 * kSecond, kSecond, 2).hr, S_OK);
    }
}

// Disconnecting the input lets the figures go; a new connection starts the
// measurement anew and takes the new format's channels, rate and weights;
// one whose format is not measured answers so until a measured one comes
// again.
TEST_F(MeterLoudness, AReconnectionStartsAnewWithTheNewFormat)
{
    Connect(TestFormat::Pcm(2, 16, 48000).Ex());
    FeedSine(*m_Meter, {Amplitude(-23.0), Amplitude(-23.0)}, 48000, 2.0);
    ASSERT_EQ(Program(Loudness(), 2).hr, S_OK);
    // Stopped, the figures stay; disconnected, they go.
    ASSERT_EQ(m_Meter->Stop(), S_OK);
    ASSERT_EQ(Program(Loudness(), 2).hr, S_OK);
    ASSERT_EQ(Input()->Disconnect(), S_OK);
    const Answer disconnected = Program(Loudness(), 2);
    EXPECT_EQ(disconnected.hr, S_FALSE);
    EXPECT_EQ(disconnected.end, 0);
    EXPECT_EQ(Span(Loudness()).hr, S_FALSE);

    Connect(TestFormat::Pcm(2, 16, 48000).Ex());
    EXPECT_EQ(Program(Loudness(), 2).hr, S_FALSE) << "the same format again";

    Connect(TestFormat::Pcm(2, 16, 4000).Ex());
    EXPECT_EQ(Program(Loudness(), 2).hr, TRV7_E_NOT_MEASURABLE);

    // 5.1 at 44.1 kHz: steps of 4410 frames, the right channel at -20 dBFS.
    Connect(Extensible16(6, 44100, KSAUDIO_SPEAKER_5POINT1));
    EXPECT_EQ(Program(Loudness(), 2).hr, E_NOT_SUFFICIENT_BUFFER);
    EXPECT_EQ(Program(Loudness(), 6).hr, S_FALSE);
    FeedSine(*m_Meter, {0, Amplitude(-20.0), 0, 0, 0, 0}, 44100, 2.0);
    const Answer whole = Program(Loudness(), 6);
    ASSERT_EQ(whole.hr, S_OK);
    EXPECT_EQ(whole.end, 2 * kSecond);
    EXPECT_NEAR(whole.figures.integrated, -23.01, 0.1);
    EXPECT_NEAR(whole.channels[1].samplePeak, -20.0, 0.01);
    EXPECT_EQ(whole.channels[0].samplePeak, kFloor);
}

// Queries on other threads while samples arrive and a flush starts the
// measurement anew: each answer is of one stream, the one at -23 dBFS
// before the flush or the one at -33 after it, never a mixture of the two
// or a half-cleared state, and never NaN.
TEST_F(MeterLoudness, QueriesWhileSamplesArriveSeeOneStreamAtATime)
{
    Connect(TestFormat::Pcm(2, 16, 48000).Ex());
    std::atomic<bool> done{false};
    const auto oneOfTheStreams = [](double lufs) {
        return std::fabs(lufs + 23.0) <= 0.1 || std::fabs(lufs + 33.0) <= 0.1;
    };
    const auto ask = [&](std::vector<std::string> &faults, int &measured) {
        while (!done.load()) {
            const Answer whole = Program(Loudness(), 2);
            if (whole.hr == S_OK) {
                ++measured;
                // Fewer than four steps into a stream (at 0 or at 50 s) there is no momentary block yet.
                const LONGLONG into = whole.end >= 50 * kSecond ? whole.end - 50 * kSecond : whole.end;
                const bool noBlockYet = into < 4 * kStep && whole.figures.maxMomentary == kFloor;
                if ((!noBlockYet && !oneOfTheStreams(whole.figures.maxMomentary)) ||
                    std::isnan(whole.figures.integrated) ||
                    std::isnan(whole.channels[0].truePeak))
                    faults.push_back("program: momentary max " + std::to_string(whole.figures.maxMomentary));
            } else if (whole.hr != S_FALSE) {
                faults.push_back("program: " + std::to_string(whole.hr));
            }
            const Answer span = Span(Loudness());
            if (span.hr != S_OK)
                continue;
            double lufs = 0;
            const HRESULT hr = Loudness()->GetMomentary(span.end, &lufs);
            if (hr == S_OK && !oneOfTheStreams(lufs))
                faults.push_back("momentary " + std::to_string(lufs));
            const Answer window = Window(Loudness(), span.end - kSecond, kSecond, 2);
            if (window.hr == S_OK && (!oneOfTheStreams(window.figures.integrated) ||
                                      std::fabs(window.channels[1].samplePeak - window.figures.integrated) > 0.2))
                faults.push_back("window: " + std::to_string(window.figures.integrated) + " LUFS, peak " +
                                 std::to_string(window.channels[1].samplePeak));
        }
    };
    std::vector<std::string> faults[2];
    int measured[2] = {0, 0};
    std::thread first(ask, std::ref(faults[0]), std::ref(measured[0]));
    std::thread second(ask, std::ref(faults[1]), std::ref(measured[1]));
    for (int round = 0; round < 3; ++round) {
        FeedSine(*m_Meter, {Amplitude(-23.0), Amplitude(-23.0)}, 48000, 4.0);
        ASSERT_EQ(Input()->BeginFlush(), S_OK);
        ASSERT_EQ(Input()->EndFlush(), S_OK);
        FeedSine(*m_Meter, {Amplitude(-33.0), Amplitude(-33.0)}, 48000, 4.0, 50 * kSecond);
        ASSERT_EQ(Input()->BeginFlush(), S_OK);
        ASSERT_EQ(Input()->EndFlush(), S_OK);
    }
    done = true;
    first.join();
    second.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_TRUE(faults[t].empty()) << faults[t].size() << " faults, the first: " << faults[t].front();
        EXPECT_GT(measured[t], 0) << "thread " << t << " never met a measurement";
    }
}

// Through Wine's File Source and WAVE Parser: a WAV file's sine, read as the
// parser times it, and its figures still there once the graph has stopped.
TEST_F(MeterLoudness, MeasuresAWavFileInARealGraph)
{
    struct File
    {
        GraphFile file;
        double peakDb;
        double lufs;
    };
    const File files[] = {
        {{"loudness48", TestFormat::Pcm(2, 16, 48000), 48000 * 5}, -23.0, -23.0},
        {{"loudness44", TestFormat::Pcm(2, 16, 44100).Extensible(), 44100 * 4}, -18.0, -18.0},
    };
    for (const File &f : files) {
        SCOPED_TRACE(f.file.name);
        const std::vector<double> amplitudes(f.file.format.Channels(), Amplitude(f.peakDb));
        const std::wstring path = f.file.Write(Sine16(amplitudes, f.file.format.Rate(), 0, f.file.frames));
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, filter), S_OK);
        ComPtr<ITRV7AudioLoudness> loudness;
        ASSERT_EQ(filter.As(&loudness), S_OK);
        {
            MeterGraph graph(filter.Get());
            ASSERT_EQ(graph.LoadFile(path), S_OK);
            ASSERT_EQ(graph.ConnectMeter(), S_OK);
            ASSERT_EQ(graph.RunToEnd(false), S_OK);
            ASSERT_EQ(graph.Stop(), S_OK);
            const LONGLONG length = static_cast<LONGLONG>(f.file.frames / f.file.format.Rate()) * kSecond;
            const Answer whole = Program(loudness.Get(), 2);
            ASSERT_EQ(whole.hr, S_OK);
            EXPECT_EQ(whole.end, length);
            EXPECT_NEAR(whole.figures.integrated, f.lufs, 0.1);
            EXPECT_NEAR(whole.figures.maxShortTerm, f.lufs, 0.1);
            EXPECT_NEAR(whole.channels[1].samplePeak, f.peakDb, 0.01);
            const Answer window = Window(loudness.Get(), kSecond, 2 * kSecond, 2);
            ASSERT_EQ(window.hr, S_OK);
            EXPECT_NEAR(window.figures.integrated, f.lufs, 0.1);
        }
        loudness.Reset();
        EXPECT_EQ(filter.Reset(), 0u);
    }
}

} // namespace
