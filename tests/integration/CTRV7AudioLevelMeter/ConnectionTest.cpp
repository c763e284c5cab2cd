// How the meter from the real module connects in a real Wine graph: either
// pin first, with test sources and renderers built on the base classes
// (several PCM types offered, one type accepted) and Wine's Null Renderer.
// Whichever pin connects second, both end with one type, the meter
// captures the input's format after every reconnection, and audio streams.
#include <initguid.h>

#include "CTestSinkFilter.h"
#include "CTestSinkInputPin.h"
#include "CTestSourceFilter.h"
#include "CaseTest.h"
#include "ComTestSupport.h"
#include "MeterFilterTest.h"
#include "PcmMediaType.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include "TRV7AudioLevelMeter.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <vector>

using Microsoft::WRL::ComPtr;

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

constexpr long kTimeoutMs = 60000;
constexpr int kSamples = 8;

DWORD ConnectionRate(IPin *pin)
{
    AM_MEDIA_TYPE type{};
    if (pin->ConnectionMediaType(&type) != S_OK)
        return 0;
    const DWORD rate = SampleRateOf(type);
    FreeMediaType(type);
    return rate;
}

// Whether both pins are connected with one and the same type.
bool SameConnectionType(IPin *a, IPin *b)
{
    AM_MEDIA_TYPE one{}, other{};
    const bool connected = a->ConnectionMediaType(&one) == S_OK && b->ConnectionMediaType(&other) == S_OK;
    const bool same = connected && CMediaType(one) == CMediaType(other);
    FreeMediaType(one);
    FreeMediaType(other);
    return same;
}

class MeterConnection : public MeterFilterTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
        ASSERT_NO_FATAL_FAILURE(MeterFilterTest::SetUp());
        ASSERT_HRESULT_SUCCEEDED(m_Graph.Create());
        ASSERT_HRESULT_SUCCEEDED(m_Graph.Add(m_Filter.Get(), L"Meter"));
        FindPins();
    }

    void TearDown() override
    {
        m_Graph.Release();
        m_Source = nullptr;
        m_SourceFilter.Reset();
        m_Sink = nullptr;
        m_SinkFilter.Reset();
        m_Renderer.Reset();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        MeterFilterTest::TearDown();
    }

    void AddSource(const std::vector<DWORD> &rates, bool readOnly = false)
    {
        std::vector<CMediaType> types;
        for (DWORD rate : rates)
            types.push_back(PcmMediaType(rate));
        CTestSourceOutputPin::Options options;
        options.samples = kSamples;
        options.readOnly = readOnly;
        auto *source = new CTestSourceFilter(types, options);
        m_SourceFilter = source;
        m_Source = source->Pin();
        ASSERT_HRESULT_SUCCEEDED(m_Graph.Add(m_SourceFilter.Get(), L"Source"));
    }

    // The test renderer, taking only PCM at onlyRate (0: any audio).
    IBaseFilter *AddSink(DWORD onlyRate, bool insistOnOwnAllocator = false)
    {
        m_Sink = new CTestSinkFilter(insistOnOwnAllocator);
        m_SinkFilter = m_Sink;
        m_Sink->Pin()->AcceptOnlyRate(onlyRate);
        EXPECT_HRESULT_SUCCEEDED(m_Graph.Add(m_SinkFilter.Get(), L"Sink"));
        return m_SinkFilter.Get();
    }

    IBaseFilter *AddNullRenderer()
    {
        EXPECT_HRESULT_SUCCEEDED(m_Graph.AddNew(TestGraph::kNullRenderer, L"Null Renderer", m_Renderer));
        return m_Renderer.Get();
    }

    void RunToCompletion()
    {
        long code = 0;
        ASSERT_EQ(m_Graph.RunToCompletion(kTimeoutMs, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_HRESULT_SUCCEEDED(m_Graph.control->Stop());
    }

    // The sample rate of the format the meter's levels answer with, inside
    // what has passed; 0 when it has nothing to measure there.
    DWORD MeteredRate()
    {
        ComPtr<ITRV7AudioLevelMeter> meter;
        EXPECT_EQ(m_Filter.As(&meter), S_OK);
        LONGLONG end = 0;
        WAVEFORMATEX format{};
        LONG levels[8] = {};
        // The source's eight samples last more than 70 ms at either rate.
        EXPECT_EQ(meter->GetLevels(300000, 50000, &end, &format, levels), S_OK);
        return end != 0 ? format.nSamplesPerSec : 0;
    }

    TestGraph m_Graph;
    CTestSourceOutputPin *m_Source = nullptr;
    ComPtr<IBaseFilter> m_SourceFilter;
    CTestSinkFilter *m_Sink = nullptr;
    ComPtr<IBaseFilter> m_SinkFilter;
    ComPtr<IBaseFilter> m_Renderer;
};

// The output connects first, with a complete PCM type, to Wine's Null
// Renderer or to a renderer that takes only 44.1 kHz; then a source that
// offers one type connects to the input.
struct OutputFirstCase
{
    const char *name;
    bool nullRenderer;
    DWORD sourceRate;
    // The connection of the input: S_OK, or how it is refused.
    HRESULT connect;
    // The rate both pins end with.
    DWORD rate;
};

const OutputFirstCase kOutputFirstCases[] = {
    {"SourceOffersTheOutputsType", false, 44100, S_OK, 44100},
    {"SourceOffersTheOutputsTypeToWine", true, 44100, S_OK, 44100},
    {"SourceOffersAnotherTypeDownstreamTakes", true, 48000, S_OK, 48000},
    {"SourceOffersATypeDownstreamRefuses", false, 48000, VFW_E_NO_ACCEPTABLE_TYPES, 0},
};

using OutputFirst = CaseTest<MeterConnection, OutputFirstCase>;

TEST_P(OutputFirst, InputConnectsLaterWithTheOutputsTypeOrReconnectsIt)
{
    const OutputFirstCase &c = GetParam();
    IBaseFilter *renderer = c.nullRenderer ? AddNullRenderer() : AddSink(44100);
    AddSource({c.sourceRate});
    const CMediaType pcm44 = PcmMediaType(44100);
    EXPECT_EQ(m_MeterOut->QueryAccept(&pcm44), S_OK) << "alone, the output takes what the filter takes";
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(m_MeterOut->QueryAccept(&video), S_FALSE);
    ASSERT_EQ(m_Graph.Connect(m_Filter.Get(), renderer, &pcm44), S_OK);
    EXPECT_EQ(ConnectionRate(m_MeterOut.Get()), 44100u);

    EXPECT_EQ(m_Graph.Connect(m_SourceFilter.Get(), m_Filter.Get()), c.connect);
    if (FAILED(c.connect)) {
        const CMediaType offered = PcmMediaType(c.sourceRate);
        EXPECT_EQ(m_Graph.Connect(m_SourceFilter.Get(), m_Filter.Get(), &offered), VFW_E_TYPE_NOT_ACCEPTED);
        ComPtr<IPin> peer;
        EXPECT_EQ(m_MeterIn->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(ConnectionRate(m_MeterOut.Get()), 44100u) << "the output keeps its connection";
        return;
    }
    EXPECT_EQ(ConnectionRate(m_MeterIn.Get()), c.rate);
    EXPECT_TRUE(SameConnectionType(m_MeterIn.Get(), m_MeterOut.Get()));
    RunToCompletion();
    EXPECT_EQ(m_Source->Delivered().size(), static_cast<size_t>(kSamples));
    EXPECT_EQ(MeteredRate(), c.rate);
    if (m_Sink) {
        const CTestSinkFilter::Seen sink = m_Sink->Snapshot();
        EXPECT_TRUE(sink.bytes == m_Source->Bytes());
        EXPECT_EQ(sink.samples, m_Source->Delivered()) << "samples were copied";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFirst, testing::ValuesIn(kOutputFirstCases), OutputFirst::CaseName);

// The input runs at 44.1 kHz from a source that also offers 48 kHz; a
// renderer that offers nothing and takes only 48 kHz connects to the
// output through the types upstream offers, and the input is reconnected.
TEST_F(MeterConnection, OutputOffersUpstreamsTypesAndTheInputFollows)
{
    AddSource({44100, 48000});
    const CMediaType pcm44 = PcmMediaType(44100);
    ASSERT_EQ(m_Graph.Connect(m_SourceFilter.Get(), m_Filter.Get(), &pcm44), S_OK);
    IBaseFilter *sink = AddSink(48000);

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(m_MeterOut->EnumMediaTypes(&types), S_OK);
    std::vector<DWORD> offered;
    AM_MEDIA_TYPE *type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK) {
        offered.push_back(SampleRateOf(*type));
        DeleteMediaType(type);
    }
    EXPECT_EQ(offered, (std::vector<DWORD>{44100, 48000})) << "the input's type, then upstream's others";
    types.Reset();

    ASSERT_EQ(m_Graph.Connect(m_Filter.Get(), sink), S_OK);
    EXPECT_EQ(ConnectionRate(m_MeterIn.Get()), 48000u) << "the input was reconnected";
    EXPECT_TRUE(SameConnectionType(m_MeterIn.Get(), m_MeterOut.Get()));
    RunToCompletion();
    const CTestSinkFilter::Seen seen = m_Sink->Snapshot();
    EXPECT_TRUE(seen.bytes == m_Source->Bytes());
    EXPECT_EQ(seen.endOfStream, 1);
    EXPECT_EQ(seen.samples, m_Source->Delivered()) << "samples were copied";
    EXPECT_EQ(MeteredRate(), 48000u);
}

// The meter is marked as modifying data: upstream's read-only samples are
// copied, one copy each into a downstream buffer; writable ones go through
// in upstream's or downstream's buffers, whichever allocator wins, with no
// copy, even where the renderer insists on its own allocator.
struct BufferCase
{
    const char *name;
    bool readOnly;
    bool sinkInsists;
    bool copied;
};

const BufferCase kBufferCases[] = {
    {"WritableRendererInsists", false, true, false},
    {"ReadOnly", true, false, true},
    {"ReadOnlyRendererInsists", true, true, true},
};

using MeterBuffers = CaseTest<MeterConnection, BufferCase>;

TEST_P(MeterBuffers, SamplesAreCopiedOnlyWhenUpstreamsAreReadOnly)
{
    const BufferCase &c = GetParam();
    AddSource({44100}, c.readOnly);
    IBaseFilter *sink = AddSink(0, c.sinkInsists);
    ASSERT_EQ(m_Graph.Connect(m_SourceFilter.Get(), m_Filter.Get()), S_OK);
    ASSERT_EQ(m_Graph.Connect(m_Filter.Get(), sink), S_OK);
    RunToCompletion();
    const std::vector<IMediaSample *> delivered = m_Source->Delivered();
    const CTestSinkFilter::Seen seen = m_Sink->Snapshot();
    ASSERT_EQ(delivered.size(), static_cast<size_t>(kSamples));
    ASSERT_EQ(seen.samples.size(), delivered.size());
    EXPECT_TRUE(seen.bytes == m_Source->Bytes());
    EXPECT_EQ(seen.SameSamplesAs(delivered), c.copied ? 0u : delivered.size())
        << "samples downstream that upstream delivered";
    EXPECT_EQ(MeteredRate(), 44100u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterBuffers, testing::ValuesIn(kBufferCases), MeterBuffers::CaseName);

} // namespace
