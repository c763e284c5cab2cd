// Quality messages through the real filter in Wine's filter graph: a test
// source on our base classes upstream, the meter, Wine's Null Renderer
// downstream. A message the renderer sends the meter's output pin must reach
// the source's pin, or the quality manager set on the meter's input pin.
#include <initguid.h>

#include "CTestSourceFilter.h"
#include "CTestSourceOutputPin.h"
#include "ComTestSupport.h"
#include "MeterFilterTest.h"
#include "PcmMediaType.h"

#include "TRV7AudioLevelMeter.h"

#include <dshow.h>
#include <mmreg.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <mutex>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// A quality manager: counts its references and records what it is sent.
class CQualitySinkSpy : public IQualityControl
{
public:
    struct Message
    {
        IBaseFilter *sender;
        Quality quality;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IQualityControl))
            return E_NOINTERFACE;
        *ppv = static_cast<IQualityControl *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.push_back({pSelf, q});
        return m_hrAnswer;
    }
    STDMETHODIMP SetSink(IQualityControl *) override { return S_OK; }

    std::vector<Message> Messages()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Messages;
    }

    LONG m_cRef = 1;
    HRESULT m_hrAnswer = S_OK;

private:
    std::mutex m_Lock;
    std::vector<Message> m_Messages;
};

// A renderer's report that it is late: every field its own value.
Quality LateReport()
{
    Quality q{};
    q.Type = Famine;
    q.Proportion = 800;
    q.Late = 1234567;
    q.TimeStamp = 89012345;
    return q;
}

void ExpectSameQuality(const Quality &seen, const Quality &sent)
{
    EXPECT_EQ(seen.Type, sent.Type);
    EXPECT_EQ(seen.Proportion, sent.Proportion);
    EXPECT_EQ(seen.Late, sent.Late);
    EXPECT_EQ(seen.TimeStamp, sent.TimeStamp);
}

ComPtr<IQualityControl> QualityOf(IPin *pin)
{
    ComPtr<IQualityControl> control;
    EXPECT_EQ(pin->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    return control;
}

class MeterQuality : public MeterFilterTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MeterFilterTest::SetUp());
        FindPins();
    }

    void TearDown() override
    {
        m_MeterIn.Reset();
        m_MeterOut.Reset();
        if (m_Graph.graph) {
            EXPECT_EQ(m_Graph.RemoveAll(), S_OK);
            EXPECT_EQ(m_Graph.Release(), 0u);
        }
        m_Source = nullptr;
        if (m_SourceFilter) {
            EXPECT_EQ(m_SourceFilter.Reset(), 0u);
        }
        m_Renderer.Reset();
        MeterFilterTest::TearDown();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }

    // Test source -> meter -> Null Renderer, connected in a real graph.
    void BuildGraph()
    {
        ASSERT_EQ(m_Graph.Create(), S_OK);
        CTestSourceOutputPin::Options silent;
        silent.samples = 0;
        m_Source = new CTestSourceFilter({PcmMediaType(44100)}, silent);
        m_SourceFilter = m_Source;
        ASSERT_EQ(m_Graph.Add(m_SourceFilter.Get(), L"Source"), S_OK);
        ASSERT_EQ(m_Graph.Add(m_Filter.Get(), L"Meter"), S_OK);
        ASSERT_EQ(m_Graph.AddNew(TestGraph::kNullRenderer, L"Renderer", m_Renderer), S_OK);
        ASSERT_EQ(m_Graph.Connect(m_SourceFilter.Get(), m_Filter.Get()), S_OK);
        ASSERT_EQ(m_Graph.Connect(m_Filter.Get(), m_Renderer.Get()), S_OK);
    }

    std::vector<CTestSourceOutputPin::QualityMessage> Upstream() { return m_Source->Pin()->QualityMessages(); }

    TestGraph m_Graph;
    ComPtr<IBaseFilter> m_Renderer;
    CTestSourceFilter *m_Source = nullptr;
    ComPtr<IBaseFilter> m_SourceFilter;
};

TEST_F(MeterQuality, BothPinsAnswerQualityControlAsThemselves)
{
    for (IPin *pin : {m_MeterIn.Get(), m_MeterOut.Get()}) {
        ComPtr<IUnknown> pinIdentity;
        ASSERT_EQ(pin->QueryInterface(IID_PPV_ARGS(&pinIdentity)), S_OK);
        ComPtr<IQualityControl> control = QualityOf(pin);
        ASSERT_TRUE(control);
        EXPECT_INTERFACE_OF(control.Get(), IID_IUnknown, pinIdentity.Get());
        EXPECT_INTERFACE_OF(control.Get(), IID_IPin, pinIdentity.Get());
        EXPECT_INTERFACE_OF(control.Get(), IID_IQualityControl, pinIdentity.Get());
        EXPECT_INTERFACE_OF(pin, IID_IQualityControl, pinIdentity.Get());
        EXPECT_EQ(pin->QueryInterface(IID_IQualityControl, nullptr), E_POINTER);
        // The pin's count is the filter's.
        EXPECT_EQ(RefCount(control.Get()), RefCount(m_Filter.Get()));
    }
    EXPECT_EQ(RefCount(m_Filter.Get()), 3u) << "the filter and its two pins";
}

TEST_F(MeterQuality, AggregatedThePinsCountOnTheOuterObject)
{
    m_MeterIn.Reset();
    m_MeterOut.Reset();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory, &factory), S_OK);
    comtest::CFakeOuter outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&outer.m_pInner)), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(outer.QueryInterface(IID_PPV_ARGS(&filter)), S_OK);
    for (PIN_DIRECTION direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        ComPtr<IPin> pin = TestGraph::FindPin(filter.Get(), direction);
        ASSERT_TRUE(pin);
        const LONG before = outer.m_cRef;
        IQualityControl *control = nullptr;
        ASSERT_EQ(pin->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(&control)), S_OK);
        EXPECT_EQ(outer.m_cRef, before + 1) << "the reference went to the outer object";
        control->Release();
        EXPECT_EQ(outer.m_cRef, before);
    }
    filter.Reset();
    EXPECT_EQ(outer.m_cRef, 1);
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
}

TEST_F(MeterQuality, OutputPinPassesTheMessageUpstreamAndReturnsItsAnswer)
{
    BuildGraph();
    ComPtr<IQualityControl> output = QualityOf(m_MeterOut.Get());
    ASSERT_TRUE(output);
    const Quality sent = LateReport();
    // The meter does not act on quality itself: whatever upstream answers,
    // success or refusal, is the answer.
    for (HRESULT answer : {S_OK, S_FALSE, E_FAIL, E_NOTIMPL}) {
        m_Source->Pin()->SetQualityResult(answer);
        const size_t before = Upstream().size();
        EXPECT_EQ(output->Notify(m_Renderer.Get(), sent), answer);
        const auto seen = Upstream();
        ASSERT_EQ(seen.size(), before + 1) << std::hex << answer;
        EXPECT_EQ(seen.back().sender, m_Filter.Get()) << "the meter sends it on";
        ExpectSameQuality(seen.back().quality, sent);
    }
}

TEST_F(MeterQuality, InputPinSinkTakesTheMessagesUntilCleared)
{
    BuildGraph();
    ComPtr<IQualityControl> input = QualityOf(m_MeterIn.Get());
    ComPtr<IQualityControl> output = QualityOf(m_MeterOut.Get());
    ASSERT_TRUE(input && output);
    CQualitySinkSpy manager;
    manager.m_hrAnswer = S_FALSE;
    const Quality sent = LateReport();

    EXPECT_EQ(input->SetSink(&manager), S_OK);
    EXPECT_EQ(manager.m_cRef, 1) << "the sink is held without a reference";
    EXPECT_EQ(output->Notify(m_Renderer.Get(), sent), S_FALSE);
    const auto managed = manager.Messages();
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_EQ(managed[0].sender, m_Filter.Get());
    ExpectSameQuality(managed[0].quality, sent);
    EXPECT_TRUE(Upstream().empty()) << "the manager, not upstream";
    EXPECT_EQ(manager.m_cRef, 1);

    EXPECT_EQ(input->SetSink(nullptr), S_OK);
    EXPECT_EQ(output->Notify(m_Renderer.Get(), sent), S_OK);
    EXPECT_EQ(manager.Messages().size(), 1u);
    EXPECT_EQ(Upstream().size(), 1u) << "upstream again once the sink is cleared";
    EXPECT_EQ(manager.m_cRef, 1);
}

// What routes a message is the input pin's sink; a sink set on the output
// pin is recorded and passes nothing, and a message sent to the input pin
// is taken and goes nowhere.
TEST_F(MeterQuality, OnlyTheOutputPinPassesMessagesAndOnlyTheInputPinsSinkRoutesThem)
{
    BuildGraph();
    ComPtr<IQualityControl> input = QualityOf(m_MeterIn.Get());
    ComPtr<IQualityControl> output = QualityOf(m_MeterOut.Get());
    ASSERT_TRUE(input && output);
    CQualitySinkSpy manager;
    const Quality sent = LateReport();

    EXPECT_EQ(output->SetSink(&manager), S_OK);
    EXPECT_EQ(output->Notify(m_Renderer.Get(), sent), S_OK);
    EXPECT_EQ(Upstream().size(), 1u);
    EXPECT_TRUE(manager.Messages().empty());
    EXPECT_EQ(output->SetSink(nullptr), S_OK);

    EXPECT_EQ(input->Notify(m_Renderer.Get(), sent), S_OK);
    EXPECT_EQ(Upstream().size(), 1u);
    EXPECT_EQ(manager.m_cRef, 1);
}

TEST_F(MeterQuality, WithNothingUpstreamTheMessageIsNotFound)
{
    ComPtr<IQualityControl> output = QualityOf(m_MeterOut.Get());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->Notify(nullptr, LateReport()), VFW_E_NOT_FOUND);
}

} // namespace
