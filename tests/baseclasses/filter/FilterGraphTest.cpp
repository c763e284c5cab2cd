// The base classes in Wine's filter graph: a WAV file read by File Source
// (Async) and the WAVE Parser, through a test in-place filter, into a test
// renderer or Wine's Null Renderer.
#include "CTestInPlaceFilter.h"
#include "CTestSinkFilter.h"
#include "CTestSinkInputPin.h"
#include "CTestSourceFilter.h"
#include "CTestSourceOutputPin.h"
#include "PcmMediaType.h"
#include "TestGraph.h"
#include "WavFile.h"
#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/CMemAllocator.h"
#include "platform/baseclasses/CTransInPlaceInputPin.h"
#include "platform/baseclasses/CTransInPlaceOutputPin.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include "CaseTest.h"
#include "ComTestHelpers.h"

#include <evcode.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <mmreg.h>
#include <thread>

using Microsoft::WRL::ComPtr;

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

const long kTimeoutMs = 20000;

using comtest::RefCount;

// Where the received bytes start in the file's data, or -1 if they are
// not one contiguous tail of it.
long long TailOffset(const std::vector<BYTE> &file, const std::vector<BYTE> &received)
{
    if (received.empty() || received.size() > file.size())
        return -1;
    size_t offset = file.size() - received.size();
    return std::equal(received.begin(), received.end(), file.begin() + offset)
               ? static_cast<long long>(offset)
               : -1;
}

FILTER_STATE StateOf(IBaseFilter *filter)
{
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    return state;
}

class FilterGraphTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
        ASSERT_HRESULT_SUCCEEDED(m_com.emplace(COINIT_MULTITHREADED).Result());
        ASSERT_HRESULT_SUCCEEDED(m_graph.Create());
    }

    void TearDown() override
    {
        m_graph.Release();
        m_tip = nullptr;
        m_sink = nullptr;
        m_tipFilter.Reset();
        m_sinkFilter.Reset();
        m_source = nullptr;
        m_sourceFilter.Reset();
        m_renderer.Reset();
        m_files.clear();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        m_com.reset();
    }

    const WavFile &NewFile(const TestFormat &format, DWORD frames)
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

    // First made, last gone: the apartment outlives what the test made in it.
    std::optional<CComApartment> m_com;
    TestGraph m_graph;
    std::vector<std::unique_ptr<WavFile>> m_files;
    CTestInPlaceFilter *m_tip = nullptr;
    CTestSinkFilter *m_sink = nullptr;
    ComPtr<IBaseFilter> m_tipFilter;
    ComPtr<IBaseFilter> m_sinkFilter;
    ComPtr<IBaseFilter> m_renderer;
    CTestSourceOutputPin *m_source = nullptr;
    ComPtr<IBaseFilter> m_sourceFilter;
};

using StreamingFormatTest = CaseTest<FilterGraphTest, TestFormat>;

TEST_P(StreamingFormatTest, EveryByteArrivesUnchangedInOrderWithItsTimes)
{
    const WavFile &file = NewFile(GetParam(), GetParam().Rate() / 2);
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
    EXPECT_EQ(wave->nChannels, GetParam().Channels());
    EXPECT_EQ(wave->nSamplesPerSec, GetParam().Rate());
    EXPECT_EQ(wave->wBitsPerSample, GetParam().Bits());
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamingFormatTest,
                         testing::Values(TestFormat::Pcm(1, 8, 8000), TestFormat::Pcm(2, 16, 44100),
                                         TestFormat::Pcm(2, 24, 48000), TestFormat::Pcm(1, 32, 22050),
                                         TestFormat::Pcm(6, 16, 48000).Extensible()));

TEST_F(FilterGraphTest, WineNullRendererRunsToCompletion)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 44100), 22050);
    m_tip = new CTestInPlaceFilter();
    m_tipFilter = m_tip;
    ASSERT_HRESULT_SUCCEEDED(m_graph.AddWaveSource(file.Path()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_tipFilter.Get(), L"In place"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.AddNew(TestGraph::kNullRenderer, L"Null", m_renderer));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_graph.parser.Get(), m_tipFilter.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_tipFilter.Get(), m_renderer.Get()));
    RunToCompletion();
    EXPECT_TRUE(m_tip->Snapshot().bytes == file.Data());
}


// The input connects first with an allocator of its own; once the output
// connects to a renderer that insists on its allocator, the input is
// reconnected and the parser fills the renderer's buffers: nothing is copied.
TEST_F(FilterGraphTest, DownstreamWithItsOwnAllocatorGetsUpstreamsSamples)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 44100), 22050);
    BuildChain(file, false, true);
    EXPECT_EQ(m_tip->InputAllocator(), m_tip->OutputAllocator());
    RunToCompletion();
    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    CTestInPlaceFilter::Seen tip = m_tip->Snapshot();
    EXPECT_TRUE(sink.bytes == file.Data());
    EXPECT_TRUE(tip.bytes == file.Data());
    ASSERT_FALSE(sink.samples.empty());
    EXPECT_EQ(tip.arrived, sink.samples) << "samples were copied";
    EXPECT_EQ(tip.samples, sink.samples);
    EXPECT_EQ(tip.starts, sink.starts);
}

TEST_F(FilterGraphTest, PinsShareTheFiltersReferenceCount)
{
    const WavFile &file = NewFile(TestFormat::Pcm(1, 8, 8000), 800);
    BuildChain(file);
    ComPtr<IPin> in = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_INPUT);
    ComPtr<IPin> out = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(RefCount(in.Get()), RefCount(m_tipFilter.Get()));
    EXPECT_EQ(RefCount(out.Get()), RefCount(m_tipFilter.Get()));
    ULONG before = RefCount(m_tipFilter.Get());
    ComPtr<IMediaSeeking> seeking;
    ASSERT_HRESULT_SUCCEEDED(out.As(&seeking));
    EXPECT_EQ(RefCount(m_tipFilter.Get()), before + 1);
    seeking.Reset();
    EXPECT_EQ(RefCount(m_tipFilter.Get()), before);
}

TEST_F(FilterGraphTest, StopPauseRunCyclesReachEveryStateAndStreamAgain)
{
    const WavFile &file = NewFile(TestFormat::Pcm(1, 16, 22050), 11025);
    BuildChain(file);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_HRESULT_SUCCEEDED(m_graph.control->Pause());
        EXPECT_EQ(StateOf(m_tipFilter.Get()), State_Paused);
        EXPECT_EQ(StateOf(m_sinkFilter.Get()), State_Paused);
        ASSERT_HRESULT_SUCCEEDED(m_graph.control->Stop());
        EXPECT_EQ(StateOf(m_tipFilter.Get()), State_Stopped);
    }
    for (int cycle = 0; cycle < 2; ++cycle) {
        LONGLONG start = 0;
        ASSERT_HRESULT_SUCCEEDED(m_graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning,
                                                               nullptr, AM_SEEKING_NoPositioning));
        m_sink->Forget();
        RunToCompletion();
        EXPECT_EQ(StateOf(m_tipFilter.Get()), State_Running);
        CTestSinkFilter::Seen sink = m_sink->Snapshot();
        EXPECT_TRUE(sink.bytes == file.Data()) << "cycle " << cycle << ": " << sink.bytes.size() << " bytes, tail at "
                                               << TailOffset(file.Data(), sink.bytes) << ", flushes " << sink.beginFlush;
        ASSERT_HRESULT_SUCCEEDED(m_graph.control->Stop());
        EXPECT_EQ(StateOf(m_tipFilter.Get()), State_Stopped);
        EXPECT_EQ(StateOf(m_sinkFilter.Get()), State_Stopped);
    }
}

// The base filter's state machine calls the transform's streaming hooks once
// per start and stop; a failing hook leaves the state where it was.
TEST_F(FilterGraphTest, StateChangesCallTheStreamingHooksOnce)
{
    const WavFile &file = NewFile(TestFormat::Pcm(1, 16, 22050), 11025);
    BuildChain(file);
    IBaseFilter *tip = m_tipFilter.Get();
    ASSERT_EQ(tip->Pause(), S_OK);
    ASSERT_EQ(tip->Run(0), S_OK);
    ASSERT_EQ(tip->Pause(), S_OK);
    ASSERT_EQ(tip->Pause(), S_OK);
    EXPECT_EQ(m_tip->Snapshot().startStreaming, 1);
    EXPECT_EQ(m_tip->Snapshot().stopStreaming, 0);
    ASSERT_EQ(tip->Stop(), S_OK);
    ASSERT_EQ(tip->Stop(), S_OK);
    EXPECT_EQ(m_tip->Snapshot().stopStreaming, 1);
    ASSERT_EQ(tip->Run(0), S_OK) << "running from stopped pauses first";
    EXPECT_EQ(m_tip->Snapshot().startStreaming, 2);
    ASSERT_EQ(tip->Stop(), S_OK);

    m_tip->SetStreamingResults(E_ABORT, S_OK);
    EXPECT_EQ(tip->Pause(), E_ABORT);
    EXPECT_EQ(StateOf(tip), State_Stopped);
    EXPECT_EQ(m_tip->Snapshot().stopStreaming, 2);

    m_tip->SetStreamingResults(S_OK, E_ABORT);
    ASSERT_EQ(tip->Pause(), S_OK);
    EXPECT_EQ(tip->Stop(), E_ABORT);
    EXPECT_EQ(StateOf(tip), State_Paused);
    m_tip->SetStreamingResults(S_OK, S_OK);
    EXPECT_EQ(tip->Stop(), S_OK);
    EXPECT_EQ(StateOf(tip), State_Stopped);
}

// With nothing upstream nothing will ever arrive: pausing tells downstream
// at once, once, and starts no streaming.
TEST_F(FilterGraphTest, PausingWithoutInputEndsTheStreamDownstream)
{
    const WavFile &file = NewFile(TestFormat::Pcm(1, 16, 22050), 11025);
    BuildChain(file);
    ComPtr<IPin> tipIn = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_INPUT);
    ComPtr<IPin> parserOut;
    ASSERT_EQ(tipIn->ConnectedTo(&parserOut), S_OK);
    ASSERT_HRESULT_SUCCEEDED(m_graph.graph->Disconnect(tipIn.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.graph->Disconnect(parserOut.Get()));

    IBaseFilter *tip = m_tipFilter.Get();
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Pause());
        ASSERT_EQ(tip->Pause(), S_OK);
        ASSERT_EQ(tip->Run(0), S_OK);
        ASSERT_EQ(tip->Pause(), S_OK);
        EXPECT_EQ(m_sink->Snapshot().endOfStream, cycle + 1);
        ASSERT_EQ(tip->Stop(), S_OK);
        ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Stop());
    }
    EXPECT_EQ(m_tip->Snapshot().startStreaming, 0);
    EXPECT_EQ(m_tip->Snapshot().stopStreaming, 0);
}

TEST_F(FilterGraphTest, GraphReadsDurationAndSeeksThroughTheFilter)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 8000);
    BuildChain(file);
    LONGLONG duration = 0;
    ASSERT_EQ(m_graph.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, file.Duration());
    ComPtr<IPin> out = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_OUTPUT);
    ComPtr<IMediaSeeking> outSeeking;
    ASSERT_HRESULT_SUCCEEDED(out.As(&outSeeking));
    duration = 0;
    EXPECT_EQ(outSeeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, file.Duration());

    LONGLONG middle = file.Duration() / 2;
    ASSERT_HRESULT_SUCCEEDED(m_graph.seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning,
                                                           nullptr, AM_SEEKING_NoPositioning));
    RunToCompletion();
    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    long long offset = TailOffset(file.Data(), sink.bytes);
    ASSERT_GE(offset, 0) << "not a tail of the file";
    EXPECT_EQ(offset, static_cast<long long>(file.Data().size() / 2));
    ASSERT_FALSE(sink.segments.empty());
    EXPECT_EQ(sink.segments.back().start, middle);
}

TEST_F(FilterGraphTest, FlushDuringRunReachesDownstreamAndStreamingResumes)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 16000);
    BuildChain(file);
    m_sink->CloseGate();
    ASSERT_HRESULT_SUCCEEDED(m_graph.control->Run());
    ASSERT_TRUE(m_sink->WaitForSample(kTimeoutMs));

    // The streaming thread is held inside the sink's Receive, under our
    // receive lock: the flush must get past it.
    LONGLONG middle = file.Duration() / 2;
    ASSERT_HRESULT_SUCCEEDED(m_graph.seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning,
                                                           nullptr, AM_SEEKING_NoPositioning));
    m_sink->OpenGate();
    long code = 0;
    ASSERT_EQ(m_graph.WaitForCompletion(kTimeoutMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    EXPECT_GE(sink.beginFlush, 1);
    EXPECT_EQ(sink.beginFlush, sink.endFlush);
    EXPECT_EQ(TailOffset(file.Data(), sink.bytes), static_cast<long long>(file.Data().size() / 2));
    EXPECT_EQ(sink.endOfStream, 1);
}

TEST_F(FilterGraphTest, NewInputFormatReconnectsTheOutput)
{
    const WavFile &mono8 = NewFile(TestFormat::Pcm(1, 8, 11025), 5512);
    const WavFile &stereo16 = NewFile(TestFormat::Pcm(2, 16, 22050), 11025);
    BuildChain(mono8);
    RunToCompletion();
    EXPECT_TRUE(m_sink->Snapshot().bytes == mono8.Data());
    ASSERT_HRESULT_SUCCEEDED(m_graph.control->Stop());

    ASSERT_HRESULT_SUCCEEDED(m_graph.RemoveWaveSource());
    ComPtr<IPin> in = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_INPUT);
    ComPtr<IPin> peer;
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(peer);
    ASSERT_HRESULT_SUCCEEDED(m_graph.AddWaveSource(stereo16.Path()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_graph.parser.Get(), m_tipFilter.Get()));

    // The output was reconnected with the input's new type.
    CMediaType type = m_sink->ConnectionType();
    ASSERT_GE(type.FormatLength(), sizeof(WAVEFORMATEX));
    auto *wave = reinterpret_cast<const WAVEFORMATEX *>(type.Format());
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    EXPECT_EQ(wave->nSamplesPerSec, 22050u);
    EXPECT_TRUE(type == m_tip->InputPin()->CurrentMediaType());
    CTestInPlaceFilter::Seen tip = m_tip->Snapshot();
    EXPECT_EQ(tip.setInputType, 2);
    EXPECT_EQ(tip.setOutputType, 2);
    EXPECT_TRUE(tip.typeSetBeforeHook);

    m_sink->Forget();
    RunToCompletion();
    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    EXPECT_TRUE(sink.bytes == stereo16.Data()) << sink.bytes.size() << " of " << stereo16.Data().size() << " bytes, tail at "
                                               << TailOffset(stereo16.Data(), sink.bytes);
}

TEST_F(FilterGraphTest, InputPinRefusesSamplesWhileStoppedOrFlushing)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 800);
    BuildChain(file);
    ComPtr<IPin> in = TestGraph::FindPin(m_sinkFilter.Get(), PINDIR_INPUT);
    ComPtr<IMemInputPin> mem;
    ASSERT_HRESULT_SUCCEEDED(in.As(&mem));
    ComPtr<IMemAllocator> allocator;
    ASSERT_HRESULT_SUCCEEDED(mem->GetAllocator(&allocator));
    ALLOCATOR_PROPERTIES want{2, 64, 1, 0}, got{};
    ASSERT_HRESULT_SUCCEEDED(allocator->SetProperties(&want, &got));
    ASSERT_HRESULT_SUCCEEDED(allocator->Commit());
    ComPtr<IMediaSample> a, b;
    ASSERT_HRESULT_SUCCEEDED(allocator->GetBuffer(&a, nullptr, nullptr, 0));
    ASSERT_HRESULT_SUCCEEDED(allocator->GetBuffer(&b, nullptr, nullptr, 0));

    EXPECT_EQ(mem->Receive(a.Get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(mem->Receive(nullptr), E_POINTER);
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Pause());
    // Pausing committed the allocator the pin holds: ours, still committed.
    EXPECT_EQ(mem->Receive(a.Get()), S_OK);
    ASSERT_HRESULT_SUCCEEDED(in->BeginFlush());
    EXPECT_EQ(mem->Receive(a.Get()), S_FALSE);
    IMediaSample *both[] = {a.Get(), b.Get()};
    LONG processed = -1;
    EXPECT_EQ(mem->ReceiveMultiple(both, 2, &processed), S_FALSE);
    EXPECT_EQ(processed, 0);
    ASSERT_HRESULT_SUCCEEDED(in->EndFlush());
    EXPECT_EQ(mem->ReceiveMultiple(both, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(mem->ReceiveCanBlock(), S_OK);
    EXPECT_EQ(m_sink->Snapshot().received, 3);
    EXPECT_EQ(m_sink->Snapshot().beginFlush, 1);
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Stop());
    EXPECT_EQ(mem->Receive(a.Get()), VFW_E_WRONG_STATE);
}

TEST_F(FilterGraphTest, OutputPinNegotiatesTypesAndRefusesWhatItMustNot)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 800);
    BuildChain(file);
    ComPtr<IPin> out = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> sinkIn = TestGraph::FindPin(m_sinkFilter.Get(), PINDIR_INPUT);
    ComPtr<IPin> tipIn = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_INPUT);
    EXPECT_EQ(out->Connect(sinkIn.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_HRESULT_SUCCEEDED(m_graph.graph->Disconnect(out.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.graph->Disconnect(sinkIn.Get()));
    AM_MEDIA_TYPE cleared{};
    EXPECT_EQ(out->ConnectionMediaType(&cleared), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->Disconnect(), S_FALSE);

    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_RGB24);
    video.SetFormatType(&FORMAT_VideoInfo);
    EXPECT_EQ(out->QueryAccept(&video), S_FALSE);
    EXPECT_EQ(out->Connect(sinkIn.Get(), &video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(out->Connect(tipIn.Get(), nullptr), VFW_E_ALREADY_CONNECTED);

    // Our output offers exactly the input's type.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_HRESULT_SUCCEEDED(out->EnumMediaTypes(&types));
    AM_MEDIA_TYPE *offered[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(CMediaType(*offered[0]) == m_tip->InputPin()->CurrentMediaType());
    DeleteMediaType(offered[0]);

    CMediaType anyAudio(&MEDIATYPE_Audio);
    ASSERT_EQ(out->Connect(sinkIn.Get(), &anyAudio), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), sinkIn.Get());
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(out->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(CMediaType(connected) == m_tip->InputPin()->CurrentMediaType());
    FreeMediaType(connected);

    ASSERT_HRESULT_SUCCEEDED(m_graph.control->Pause());
    EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_HRESULT_SUCCEEDED(m_graph.control->Stop());

    PIN_INFO info{};
    ASSERT_EQ(out->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, m_tipFilter.Get());
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_STREQ(info.achName, L"Output");
    info.pFilter->Release();
    UniqueCoTaskMem<WCHAR> id;
    ASSERT_EQ(out->QueryId(id.put()), S_OK);
    EXPECT_STREQ(id.get(), L"Output");
    ULONG count = 0;
    EXPECT_EQ(out->QueryInternalConnections(nullptr, &count), E_NOTIMPL);
}

TEST_F(FilterGraphTest, FilterReportsItsGraphNameAndPins)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 800);
    BuildChain(file);
    FILTER_INFO info{};
    ASSERT_EQ(m_tipFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"In place");
    ASSERT_TRUE(info.pGraph);
    EXPECT_TRUE(ComPtr<IUnknown>(info.pGraph) == ComPtr<IUnknown>(m_graph.graph.Get()));
    info.pGraph->Release();

    ComPtr<IPin> pin;
    EXPECT_EQ(m_tipFilter->FindPin(L"Input", &pin), S_OK);
    EXPECT_EQ(m_tipFilter->FindPin(L"Nothing", &pin), VFW_E_NOT_FOUND);
    EXPECT_FALSE(pin);
    EXPECT_EQ(m_tipFilter->FindPin(L"Input", nullptr), E_POINTER);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(m_tipFilter->EnumPins(&pins), S_OK);
    IPin *got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(3), S_FALSE);
    ComPtr<IEnumPins> clone;
    EXPECT_EQ(pins->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    LPWSTR vendor = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(m_tipFilter->QueryVendorInfo(&vendor), E_NOTIMPL);
    CLSID clsid{};
    EXPECT_EQ(m_tipFilter->GetClassID(&clsid), S_OK);

    // Removal from the graph: no name, no graph, and no reference kept to it.
    ASSERT_HRESULT_SUCCEEDED(m_graph.graph->RemoveFilter(m_sinkFilter.Get()));
    ASSERT_EQ(m_sinkFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"");
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(m_sink->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
}

// What a streaming thread may ask of the filter while Stop holds the filter
// lock and waits for the receive lock that thread holds: none of it may wait
// for the filter lock, or the two deadlock.
TEST_F(FilterGraphTest, StreamingThreadCallsNeedNoFilterLock)
{
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 800);
    BuildChain(file);
    ComPtr<IPin> out = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_OUTPUT);
    HRESULT hrType = E_FAIL, hrPeer = E_FAIL, hrSeeking = E_FAIL, hrEvent = E_FAIL;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(done);

    m_tip->FilterLock()->Lock();
    std::thread streaming([&] {
        AM_MEDIA_TYPE type{};
        hrType = out->ConnectionMediaType(&type);
        if (SUCCEEDED(hrType))
            FreeMediaType(type);
        ComPtr<IPin> peer;
        hrPeer = out->ConnectedTo(&peer);
        ComPtr<IMediaSeeking> seeking;
        hrSeeking = out.As(&seeking);
        hrEvent = m_tip->NotifyEvent(EC_USER + 1, 0, 0);
        SetEvent(done);
    });
    const DWORD waited = WaitForSingleObject(done, 5000);
    m_tip->FilterLock()->Unlock();
    streaming.join();
    CloseHandle(done);

    EXPECT_EQ(waited, WAIT_OBJECT_0) << "a call waited for the filter lock";
    EXPECT_EQ(hrType, S_OK);
    EXPECT_EQ(hrPeer, S_OK);
    EXPECT_EQ(hrSeeking, S_OK);
    EXPECT_HRESULT_SUCCEEDED(hrEvent);
}

TEST_F(FilterGraphTest, SyncSourceHoldsOneReferenceToTheClock)
{
    m_sink = new CTestSinkFilter();
    m_sinkFilter = m_sink;
    ComPtr<IReferenceClock> clock;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&clock)));
    ULONG before = RefCount(clock.Get());
    ASSERT_EQ(m_sinkFilter->SetSyncSource(clock.Get()), S_OK);
    EXPECT_EQ(RefCount(clock.Get()), before + 1);
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(m_sinkFilter->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got.Get(), clock.Get());
    got.Reset();
    REFERENCE_TIME now = 0;
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Run(0));
    EXPECT_EQ(m_sink->StreamTime(now), S_OK);
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Stop());
    ASSERT_EQ(m_sinkFilter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(RefCount(clock.Get()), before);
    EXPECT_EQ(m_sinkFilter->GetSyncSource(&got), S_OK);
    EXPECT_FALSE(got);
    EXPECT_EQ(m_sink->StreamTime(now), VFW_E_NO_CLOCK);
}


// Test source -> test in-place filter -> test renderer: a quality message
// sent to the filter's output pin goes to its AlterQuality first, and only
// what that leaves (S_FALSE) goes on to the upstream pin, as the filter's.
TEST_F(FilterGraphTest, TransformOffersQualityToTheFilterBeforeUpstream)
{
    CTestSourceOutputPin::Options silent;
    silent.samples = 0;
    auto *source = new CTestSourceFilter({PcmMediaType(8000)}, silent);
    ComPtr<IBaseFilter> sourceFilter = source;
    m_tip = new CTestInPlaceFilter();
    m_tipFilter = m_tip;
    m_sink = new CTestSinkFilter();
    m_sinkFilter = m_sink;
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(sourceFilter.Get(), L"Source"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_tipFilter.Get(), L"In place"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_sinkFilter.Get(), L"Sink"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(sourceFilter.Get(), m_tipFilter.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Connect(m_tipFilter.Get(), m_sinkFilter.Get()));
    ComPtr<IQualityControl> output;
    ASSERT_HRESULT_SUCCEEDED(TestGraph::FindPin(m_tipFilter.Get(), PINDIR_OUTPUT).As(&output));
    source->Pin()->SetQualityResult(E_ABORT);

    Quality sent{};
    sent.Type = Flood;
    sent.Proportion = 1200;
    sent.Late = -300;
    sent.TimeStamp = 4500;
    const struct
    {
        HRESULT filterAnswer;
        HRESULT expected;
        size_t upstream;
    } cases[] = {
        {S_OK, S_OK, 0},           // the filter acts on it
        {E_FAIL, E_FAIL, 0},       // the filter's failure is the answer
        {S_FALSE, E_ABORT, 1},     // left to upstream, whose answer it is
    };
    int offered = 0;
    for (const auto &c : cases) {
        m_tip->SetQualityAnswer(c.filterAnswer);
        const size_t before = source->Pin()->QualityMessages().size();
        EXPECT_EQ(output->Notify(m_sinkFilter.Get(), sent), c.expected) << std::hex << c.filterAnswer;
        EXPECT_EQ(m_tip->Snapshot().qualityOffered, ++offered);
        const auto upstream = source->Pin()->QualityMessages();
        ASSERT_EQ(upstream.size(), before + c.upstream) << std::hex << c.filterAnswer;
        if (c.upstream) {
            EXPECT_EQ(upstream.back().sender, m_tipFilter.Get());
            EXPECT_EQ(upstream.back().quality.Type, sent.Type);
            EXPECT_EQ(upstream.back().quality.Proportion, sent.Proportion);
            EXPECT_EQ(upstream.back().quality.Late, sent.Late);
            EXPECT_EQ(upstream.back().quality.TimeStamp, sent.TimeStamp);
        }
    }

    // An input pin takes a quality message and sends it nowhere.
    ComPtr<IQualityControl> rendererInput;
    ASSERT_HRESULT_SUCCEEDED(TestGraph::FindPin(m_sinkFilter.Get(), PINDIR_INPUT).As(&rendererInput));
    EXPECT_EQ(rendererInput->Notify(m_tipFilter.Get(), sent), S_OK);
    EXPECT_EQ(source->Pin()->QualityMessages().size(), 1u);
    EXPECT_EQ(m_tip->Snapshot().qualityOffered, offered);
}

// A filter that gives no setup data has no listing to make or remove.
TEST_F(FilterGraphTest, WithoutSetupDataMovieSetupDoesNothing)
{
    m_tip = new CTestInPlaceFilter();
    m_tipFilter = m_tip;
    ComPtr<IUnknown> identity;
    ASSERT_EQ(m_tipFilter.As(&identity), S_OK);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(m_tipFilter.As(&setup), S_OK);
    EXPECT_INTERFACE_OF(setup.Get(), IID_IBaseFilter, identity.Get());
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
}

using ReadOnlyUpstreamTest = CaseTest<FilterGraphTest, bool>;

// Upstream marks its buffers read-only: a filter that writes must work on a
// copy, one that only reads passes upstream's own sample on.
TEST_P(ReadOnlyUpstreamTest, SampleIsCopiedOnlyWhenTheFilterWrites)
{
    const bool modifies = GetParam();
    const WavFile &file = NewFile(TestFormat::Pcm(2, 16, 8000), 800);
    BuildChain(file, modifies);
    ComPtr<IPin> in = TestGraph::FindPin(m_tipFilter.Get(), PINDIR_INPUT);
    ComPtr<IMemInputPin> mem;
    ASSERT_HRESULT_SUCCEEDED(in.As(&mem));
    HRESULT hr = S_OK;
    ComPtr<IMemAllocator> upstream(new CMemAllocator(L"Read-only buffers", nullptr, &hr));
    ALLOCATOR_PROPERTIES want{2, 256, 1, 0}, got{};
    ASSERT_HRESULT_SUCCEEDED(upstream->SetProperties(&want, &got));
    ASSERT_HRESULT_SUCCEEDED(mem->NotifyAllocator(upstream.Get(), TRUE));
    EXPECT_EQ(m_tip->InputAllocator() == m_tip->OutputAllocator(), !modifies);

    ASSERT_HRESULT_SUCCEEDED(upstream->Commit());
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Pause());
    ASSERT_HRESULT_SUCCEEDED(m_tipFilter->Pause());
    ComPtr<IMediaSample> sample;
    REFERENCE_TIME start = 1000, stop = 2000;
    ASSERT_HRESULT_SUCCEEDED(upstream->GetBuffer(&sample, &start, &stop, 0));
    BYTE *data = nullptr;
    ASSERT_HRESULT_SUCCEEDED(sample->GetPointer(&data));
    for (int n = 0; n < 100; ++n)
        data[n] = WavFile::PatternByte(static_cast<size_t>(n));
    ASSERT_HRESULT_SUCCEEDED(sample->SetActualDataLength(100));
    EXPECT_EQ(mem->Receive(sample.Get()), S_OK);

    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    ASSERT_EQ(sink.samples.size(), 1u);
    EXPECT_EQ(sink.samples[0] == sample.Get(), !modifies);
    EXPECT_EQ(m_tip->Snapshot().samples, sink.samples);
    ASSERT_EQ(sink.bytes.size(), 100u);
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), data));
    EXPECT_EQ(sink.starts[0], start);
    EXPECT_EQ(sink.stops[0], stop);
    ASSERT_HRESULT_SUCCEEDED(m_tipFilter->Stop());
    ASSERT_HRESULT_SUCCEEDED(m_sinkFilter->Stop());
}

INSTANTIATE_TEST_SUITE_P(Writes, ReadOnlyUpstreamTest, testing::Bool());

// How samples cross the filter for each allocator choice upstream and
// downstream, and what it costs: either upstream fills downstream's buffers
// or downstream takes upstream's (no copy), or each side keeps its own
// allocator and every sample is copied once into a downstream buffer.
struct AllocatorCase
{
    const char *name;
    bool outputFirst;
    bool sourceInsists;
    bool readOnly;
    bool modifies;
    bool sinkInsists;
    bool copied;
};

const AllocatorCase kAllocatorCases[] = {
    {"DownstreamInsists", false, false, false, false, true, false},
    {"DownstreamInsistsFilterWrites", false, false, false, true, true, false},
    {"OutputFirstDownstreamInsists", true, false, false, true, true, false},
    {"UpstreamInsists", false, true, false, true, false, false},
    {"BothInsist", false, true, false, false, true, true},
    {"OutputFirstBothInsist", true, true, false, false, true, true},
    {"ReadOnlyFilterReads", false, false, true, false, true, false},
    {"ReadOnlyFilterWrites", false, false, true, true, true, true},
    {"ReadOnlyFilterWritesOutputFirst", true, false, true, true, false, true},
    {"ReadOnlyFilterWritesAnyDownstream", false, false, true, true, false, true},
};

using AllocatorCaseTest = CaseTest<FilterGraphTest, AllocatorCase>;

TEST_P(AllocatorCaseTest, SamplesAreCopiedOnlyWhereOneAllocatorCannotServeBoth)
{
    const AllocatorCase &c = GetParam();
    CTestSourceOutputPin::Options options;
    options.insistOnOwnAllocator = c.sourceInsists;
    options.readOnly = c.readOnly;
    options.samples = 12;
    auto *source = new CTestSourceFilter({PcmMediaType(44100)}, options);
    m_sourceFilter = source;
    m_source = source->Pin();
    m_tip = new CTestInPlaceFilter(c.modifies);
    m_tipFilter = m_tip;
    m_sink = new CTestSinkFilter(c.sinkInsists);
    m_sinkFilter = m_sink;
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_sourceFilter.Get(), L"Source"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_tipFilter.Get(), L"In place"));
    ASSERT_HRESULT_SUCCEEDED(m_graph.Add(m_sinkFilter.Get(), L"Sink"));
    const CMediaType pcm = PcmMediaType(44100);
    if (c.outputFirst) {
        ASSERT_EQ(m_graph.Connect(m_tipFilter.Get(), m_sinkFilter.Get(), &pcm), S_OK);
        ASSERT_EQ(m_graph.Connect(m_sourceFilter.Get(), m_tipFilter.Get()), S_OK);
    } else {
        ASSERT_EQ(m_graph.Connect(m_sourceFilter.Get(), m_tipFilter.Get()), S_OK);
        ASSERT_EQ(m_graph.Connect(m_tipFilter.Get(), m_sinkFilter.Get()), S_OK);
    }
    // A filter that writes never shares read-only buffers with downstream.
    EXPECT_EQ(m_tip->InputAllocator() != m_tip->OutputAllocator(), c.copied);
    RunToCompletion();

    const std::vector<IMediaSample *> delivered = m_source->Delivered();
    CTestSinkFilter::Seen sink = m_sink->Snapshot();
    ASSERT_EQ(delivered.size(), 12u);
    ASSERT_EQ(sink.samples.size(), delivered.size());
    EXPECT_TRUE(sink.bytes == m_source->Bytes());
    EXPECT_EQ(sink.endOfStream, 1);
    EXPECT_EQ(sink.SameSamplesAs(delivered), c.copied ? 0u : delivered.size())
        << "samples downstream that upstream delivered";
    EXPECT_EQ(m_tip->Snapshot().samples, sink.samples) << "the hook works on what goes downstream";
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorCaseTest, testing::ValuesIn(kAllocatorCases), AllocatorCaseTest::CaseName);

} // namespace
