// The base classes in Wine's filter graph: a WAV file read by File Source
// (Async) and the WAVE Parser, through a test in-place filter, into a test
// renderer or Wine's Null Renderer.
#include "CTestInPlaceFilter.h"
#include "CTestSinkFilter.h"
#include "CTestSinkInputPin.h"
#include "TestGraph.h"
#include "WavFile.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/CTransInPlaceInputPin.h"
#include "platform/baseclasses/CTransInPlaceOutputPin.h"

#include <gtest/gtest.h>
#include <memory>
#include <mmreg.h>

using Microsoft::WRL::ComPtr;

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

const long kTimeoutMs = 20000;

// Wine's Null Renderer; uuids.h does not name it.
const CLSID CLSID_NullRendererFilter = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};


class FilterGraphTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(m_graph.Create());
    }

    void TearDown() override
    {
        m_graph.Release();
        m_tip = nullptr;
        m_sink = nullptr;
        m_tipFilter.Reset();
        m_sinkFilter.Reset();
        m_renderer.Reset();
        m_files.clear();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        CoUninitialize();
    }

    const WavFile &NewFile(const WavFormat &format, DWORD frames)
    {
        m_files.push_back(std::make_unique<WavFile>(format, frames));
        EXPECT_TRUE(m_files.back()->Written());
        return *m_files.back();
    }

    // Source, parser, test in-place filter and test renderer, all connected.
    void BuildChain(const WavFile &file, bool modifiesData = false, bool sinkInsists = false)
    {
        m_tip = new CTestInPlaceFilter(modifiesData);
        m_tipFilter = m_tip;
        m_sink = new CTestSinkFilter(sinkInsists);
        m_sinkFilter = m_sink;
        ASSERT_HRESULT_SUCCEEDED(m_graph.AddWaveSource(file.Path()));
        ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_tipFilter.Get(), L"In place"));
        ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_sinkFilter.Get(), L"Sink"));
        ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_graph.parser.Get(), m_tipFilter.Get()));
        ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_tipFilter.Get(), m_sinkFilter.Get()));
    }

    void RunToCompletion()
    {
        long code = 0;
        ASSERT_EQ(m_graph.RunToCompletion(kTimeoutMs, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
    }

    TestGraph m_graph;
    std::vector<std::unique_ptr<WavFile>> m_files;
    CTestInPlaceFilter *m_tip = nullptr;
    CTestSinkFilter *m_sink = nullptr;
    ComPtr<IBaseFilter> m_tipFilter;
    ComPtr<IBaseFilter> m_sinkFilter;
    ComPtr<IBaseFilter> m_renderer;
};

class StreamingFormatTest : public FilterGraphTest, public testing::WithParamInterface<WavFormat>
{
};

TEST_P(StreamingFormatTest, EveryByteArrivesUnchangedInOrderWithItsTimes)
{
    const WavFile &file = NewFile(GetParam(), GetParam().samplesPerSec / 2);
    BuildChain(file);
    RunToCompletion();

    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    CTestInPlaceFilter::Seen tip = m_tip->Snapshot();
    EXPECT_TRUE(sink.bytes == file.Data()) << sink.bytes.size() << " of " << file.Data().size();
    EXPECT_TRUE(tip.bytes == file.Data());
    // In place: the very samples the transform saw went downstream.
    EXPECT_EQ(tip.samples, sink.samples);
    EXPECT_EQ(m_tip->InputAllocator(), m_tip->OutputAllocator());
    EXPECT_EQ(sink.endOfStream, 1);

    ASSERT_FALSE(sink.starts.empty());
    EXPECT_EQ(sink.starts.front(), 0);
    for (size_t n = 1; n < sink.starts.size(); ++n)
        EXPECT_EQ(sink.starts[n], sink.stops[n - 1]) << "sample " << n;
    EXPECT_NEAR(static_cast<double>(sink.stops.back()), static_cast<double>(file.Duration()), 1.0);

    CMediaType type = m_sink->ConnectionType();
    ASSERT_GE(type.FormatLength(), sizeof(WAVEFORMATEX));
    auto *wave = reinterpret_cast<const WAVEFORMATEX *>(type.Format());
    EXPECT_EQ(wave->nChannels, GetParam().channels);
    EXPECT_EQ(wave->nSamplesPerSec, GetParam().samplesPerSec);
    EXPECT_EQ(wave->wBitsPerSample, GetParam().bitsPerSample);
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamingFormatTest,
                         testing::Values(WavFormat{8, 1, 8000, false}, WavFormat{16, 2, 44100, false},
                                         WavFormat{24, 2, 48000, false}, WavFormat{32, 1, 22050, false},
                                         WavFormat{16, 6, 48000, true}));

TEST_F(FilterGraphTest, WineNullRendererRunsToCompletion)
{
    const WavFile &file = NewFile({16, 2, 44100, false}, 22050);
    m_tip = new CTestInPlaceFilter();
    m_tipFilter = m_tip;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&m_renderer)));
    ASSERT_HRESULT_SUCCEEDED(m_graph.AddWaveSource(file.Path()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_tipFilter.Get(), L"In place"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_renderer.Get(), L"Null"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_graph.parser.Get(), m_tipFilter.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_tipFilter.Get(), m_renderer.Get()));
    RunToCompletion();
    EXPECT_TRUE(m_tip->Snapshot().bytes == file.Data());
}

} // namespace
