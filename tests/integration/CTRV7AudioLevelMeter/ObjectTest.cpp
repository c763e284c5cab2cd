// The filter object from the real module: its interfaces, pages, stream
// persistence, profile parameters and about information.
#include <initguid.h>

#include "ComTestSupport.h"
#include "platform/win32/CComApartment.h"
#include "MeterModule.h"

#include "TRV7AudioLevelMeter.h"
#include "platform/win32/UniqueBstr.h"
#include "platform/win32/UniqueCoTaskMem.h"

#include <control.h>
#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

const char kSection[] = "TRV7AudioLevelMeter";

std::string ProfileText(const char *key)
{
    char text[64] = {};
    GetProfileStringA(kSection, key, "<missing>", text, sizeof text);
    return text;
}

// The win.ini section as it was before the test, put back afterwards.
class SavedProfile
{
public:
    SavedProfile() : m_Param1(ProfileText("param1")), m_Param2(ProfileText("param2")) {}
    ~SavedProfile()
    {
        WriteProfileStringA(kSection, nullptr, nullptr);
        if (m_Param1 != "<missing>")
            WriteProfileStringA(kSection, "param1", m_Param1.c_str());
        if (m_Param2 != "<missing>")
            WriteProfileStringA(kSection, "param2", m_Param2.c_str());
    }

private:
    std::string m_Param1, m_Param2;
};

class MeterFilter : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, m_Filter), S_OK); }
    void TearDown() override
    {
        if (m_Filter) {
            EXPECT_EQ(m_Filter.Reset(), 0u);
        }
        EXPECT_EQ(m_Module.CanUnloadNow(), S_OK);
    }

    template <class I>
    ComPtr<I> As()
    {
        ComPtr<I> out;
        EXPECT_EQ(m_Filter.As(&out), S_OK);
        return out;
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    SavedProfile m_Profile;
    MeterModule m_Module;
    ComPtr<IBaseFilter> m_Filter;
};

TEST_F(MeterFilter, AnswersItsInterfacesWithOneIdentity)
{
    ComPtr<IUnknown> identity;
    ASSERT_EQ(m_Filter.As(&identity), S_OK);
    IUnknown *const filter = m_Filter.Get();
    EXPECT_INTERFACE_OF(filter, IID_ITRV7AudioLevelMeter, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_ITRV7AudioLevelStatistics, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_ITRV7AudioLoudness, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_ISpecifyPropertyPages, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IPersistStream, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_ITRV7FilterAbout, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_ITRV7XMLSettings, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IBaseFilter, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IMediaFilter, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IPersist, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IAMovieSetup, identity.Get());
    EXPECT_INTERFACE_OF(filter, IID_IUnknown, identity.Get());
    EXPECT_INTERFACE(filter, IID_IVideoWindow, false);
    EXPECT_INTERFACE(filter, IID_IClassFactory, false);
    EXPECT_INTERFACE(filter, IID_IPropertyPage, false);
    EXPECT_INTERFACE(filter, IID_IFileSourceFilter, false);
    EXPECT_EQ(m_Filter->QueryInterface(IID_ITRV7AudioLevelMeter, nullptr), E_POINTER);
    EXPECT_EQ(m_Filter->QueryInterface(IID_ITRV7AudioLevelStatistics, nullptr), E_POINTER);
    EXPECT_EQ(m_Filter->QueryInterface(IID_ITRV7AudioLoudness, nullptr), E_POINTER);

    // The statistics answer through their own table: unconnected, no data.
    ComPtr<ITRV7AudioLevelStatistics> statistics = As<ITRV7AudioLevelStatistics>();
    TRV7ChannelStatistics channels[1];
    ULONGLONG frames = 7;
    LONGLONG end = 7;
    WAVEFORMATEXTENSIBLE format;
    ULONG cbFormat = 7;
    EXPECT_EQ(statistics->GetStatistics(1, 100, 1, channels, &frames, &end, &format, &cbFormat), S_FALSE);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(cbFormat, 7u);
    EXPECT_EQ(statistics->GetStatistics(1, 100, 1, channels, &frames, &end, &format, nullptr), E_POINTER);
    statistics.Reset();

    // And the loudness through its own: unconnected, no data, times zeroed.
    ComPtr<ITRV7AudioLoudness> loudness = As<ITRV7AudioLoudness>();
    LONGLONG start = 7;
    end = 7;
    EXPECT_EQ(loudness->GetLoudnessSpan(&start, &end), S_FALSE);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(loudness->GetLoudnessSpan(&start, nullptr), E_POINTER);
    loudness.Reset();
    identity.Reset();
    EXPECT_EQ(RefCount(m_Filter.Get()), 1u);
}

TEST_F(MeterFilter, AggregatedItsInterfacesBelongToTheOuterObject)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_Module.GetClassObject(CLSID_TRV7AudioLevelMeter, IID_IClassFactory, &factory), S_OK);
    comtest::CFakeOuter outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&outer.m_pInner)), S_OK);
    for (const IID *iid : {&IID_ITRV7AudioLevelMeter, &IID_ITRV7AudioLevelStatistics, &IID_ITRV7AudioLoudness,
                           &IID_ISpecifyPropertyPages, &IID_IBaseFilter, &IID_IAMovieSetup}) {
        IUnknown *part = nullptr;
        ASSERT_EQ(outer.QueryInterface(*iid, reinterpret_cast<void **>(&part)), S_OK);
        EXPECT_EQ(outer.m_cRef, 2) << "the reference went to the outer object";
        IUnknown *identity = nullptr;
        ASSERT_EQ(part->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown *>(&outer));
        identity->Release();
        part->Release();
        EXPECT_EQ(outer.m_cRef, 1);
    }
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
}

TEST_F(MeterFilter, ListsExactlyTheBuiltInPage)
{
    // Offered although no external page library registered any page.
    const ComPtr<ISpecifyPropertyPages> pages = As<ISpecifyPropertyPages>();
    ASSERT_TRUE(pages);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    const UniqueCoTaskMem<GUID> elements(list.pElems);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], CLSID_TRV7AudioLevelMeterProperties));
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST_F(MeterFilter, HasTheTwoPinsOfItsRegistration)
{
    for (const wchar_t *name : {L"Input", L"Output"}) {
        ComPtr<IPin> pin;
        ASSERT_EQ(m_Filter->FindPin(name, &pin), S_OK) << name;
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, name);
        EXPECT_EQ(info.pFilter, m_Filter.Get());
        info.pFilter->Release();
    }
    CLSID clsid{};
    ASSERT_EQ(m_Filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TRV7AudioLevelMeter));
}

std::vector<BYTE> StreamBytes(IStream *stream)
{
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(GetHGlobalFromStream(stream, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return {};
    const auto *data = static_cast<const BYTE *>(GlobalLock(memory));
    std::vector<BYTE> bytes(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return bytes;
}

ComPtr<IStream> StreamOf(const void *data, size_t size)
{
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return nullptr;
    ULONG written = 0;
    stream->Write(data, static_cast<ULONG>(size), &written);
    const LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

TEST_F(MeterFilter, SavesExactlyTheVersionHeader)
{
    const ComPtr<IPersistStream> persist = As<IPersistStream>();
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    const std::vector<BYTE> bytes = StreamBytes(stream.Get());
    const wchar_t header[] = L"00000000000 ";
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), header, 24), 0);

    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 2097176u);
}

TEST_F(MeterFilter, SetParamsMakesTheStreamDirty)
{
    const ComPtr<IPersistStream> persist = As<IPersistStream>();
    const ComPtr<ITRV7AudioLevelMeter> meter = As<ITRV7AudioLevelMeter>();
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ASSERT_EQ(meter->SetParams(5, -3), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "a save that keeps the flag";
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(MeterFilter, LoadsTheHeaderAndReadsNothingAfterIt)
{
    const ComPtr<IPersistStream> persist = As<IPersistStream>();
    const wchar_t good[] = L"00000000000 trailing data";
    ComPtr<IStream> stream = StreamOf(good, sizeof good);
    ASSERT_EQ(persist->Load(stream.Get()), S_OK);
    const LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 24u);

    const wchar_t bad[] = L"000000x0000 ";
    stream = StreamOf(bad, 24);
    EXPECT_EQ(persist->Load(stream.Get()), VFW_E_INVALID_FILE_FORMAT);
}

TEST_F(MeterFilter, KeepsItsParametersInTheProfile)
{
    m_Filter.Reset();
    WriteProfileStringA(kSection, nullptr, nullptr);

    ComPtr<ITRV7AudioLevelMeter> meter;
    ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, meter), S_OK);
    LONG params[2] = {-1, -1};
    ASSERT_EQ(meter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], 0) << "a missing section reads as 0";
    EXPECT_EQ(params[1], 0);
    EXPECT_EQ(meter->GetParams(nullptr), E_POINTER);
    EXPECT_EQ(meter.Reset(), 0u);
    EXPECT_EQ(ProfileText("param1"), "0") << "written even without SetParams";
    EXPECT_EQ(ProfileText("param2"), "0");

    ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, meter), S_OK);
    ASSERT_EQ(meter->SetParams(5, -3), S_OK);
    EXPECT_EQ(ProfileText("param1"), "0") << "not written before destruction";
    EXPECT_EQ(meter.Reset(), 0u);
    EXPECT_EQ(ProfileText("param1"), "5");
    EXPECT_EQ(ProfileText("param2"), "-3");

    ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, meter), S_OK);
    ASSERT_EQ(meter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], 5);
    EXPECT_EQ(params[1], -3);
    EXPECT_EQ(meter.Reset(), 0u);
}

TEST_F(MeterFilter, ReportsTheModulesOwnVersionItems)
{
    const ComPtr<ITRV7FilterAbout> about = As<ITRV7FilterAbout>();
    DWORD index = 0;
    HRESULT hr = S_OK;
    bool sawFileVersion = false;
    for (;; ++index) {
        UniqueBstr name, value;
        hr = about->GetVersionItem(index, name.put(), value.put());
        if (hr != S_OK) {
            EXPECT_EQ(name.get(), nullptr);
            EXPECT_EQ(value.get(), nullptr);
            break;
        }
        ASSERT_NE(name.get(), nullptr);
        ASSERT_NE(value.get(), nullptr);
        if (index == 0) {
            EXPECT_STREQ(name.get(), L"Product Version");
            EXPECT_STREQ(value.get(), L"1.0.8.1027");
        }
        sawFileVersion |= std::wcscmp(value.get(), L"1.0.8.1027") == 0;
    }
    EXPECT_EQ(hr, VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(index, 11u) << "items 0 to 10";
    EXPECT_TRUE(sawFileVersion);

    DWORD major = 0, minor = 9, build = 0, revision = 0;
    UniqueBstr comments;
    ASSERT_EQ(about->GetVersionInfo(&major, &minor, &build, &revision, comments.put()), S_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 8u);
    EXPECT_EQ(revision, 1027u);
    ASSERT_NE(comments.get(), nullptr);
    EXPECT_STREQ(comments.get(), L"visit https://trv7.example.com");

    UniqueBstr company;
    ASSERT_EQ(about->GetCompanyInfo(company.put(), nullptr, nullptr), S_OK);
    EXPECT_STREQ(company.get(), L"TRV7 GmbH");
}

TEST_F(MeterFilter, TakesTheNameTheGraphGives)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    ASSERT_EQ(graph->AddFilter(m_Filter.Get(), L"Meter 1"), S_OK);
    FILTER_INFO info{};
    ASSERT_EQ(m_Filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Meter 1");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph *>(graph.Get()));
    info.pGraph->Release();
    ASSERT_EQ(graph->RemoveFilter(m_Filter.Get()), S_OK);
    EXPECT_EQ(graph.Reset(), 0u);
}

} // namespace
