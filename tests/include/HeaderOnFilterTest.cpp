// The public header against the real filter: the filter answers every
// interface by the header's identifiers (IID_ constants and __uuidof), and
// calls through the header's C++ declarations and through its C vtables
// reach the methods they name, with the documented answers of a filter that
// has captured nothing yet.
#include <initguid.h>

#include "MeterModule.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/UniqueBstr.h"

#include "TRV7AudioLevelMeter.h"

#include "HeaderOnFilterC.h"

#include <strmif.h>

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

namespace {

class HeaderOnFilter : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Module.Create(CLSID_TRV7AudioLevelMeter, m_Filter), S_OK); }
    void TearDown() override { EXPECT_EQ(m_Filter.Reset(), 0u); }

    // The statistics interface: the filter answers it.
    bool AnswersStatistics()
    {
        ComPtr<ITRV7AudioLevelStatistics> statistics;
        return SUCCEEDED(m_Filter.As(&statistics));
    }

    CComApartment m_Com{COINIT_MULTITHREADED};
    MeterModule m_Module;
    ComPtr<IBaseFilter> m_Filter;
};

template <class I>
void ExpectAnswered(IBaseFilter *filter, const IID &iid, bool required)
{
    EXPECT_TRUE(IsEqualGUID(__uuidof(I), iid));
    ComPtr<I> byUuidOf;
    ComPtr<IUnknown> byConstant;
    const HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(&byUuidOf));
    if (!required && hr == E_NOINTERFACE)
        return;
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(filter->QueryInterface(iid, &byConstant), S_OK);
    EXPECT_EQ(static_cast<IUnknown *>(byUuidOf.Get()), byConstant.Get());
}

TEST_F(HeaderOnFilter, AnswersEachInterfaceByTheHeadersIdentifiers)
{
    ExpectAnswered<ITRV7AudioLevelMeter>(m_Filter.Get(), IID_ITRV7AudioLevelMeter, true);
    ExpectAnswered<ITRV7FilterAbout>(m_Filter.Get(), IID_ITRV7FilterAbout, true);
    ExpectAnswered<ITRV7XMLSettings>(m_Filter.Get(), IID_ITRV7XMLSettings, true);
    ExpectAnswered<ITRV7AudioLevelStatistics>(m_Filter.Get(), IID_ITRV7AudioLevelStatistics, true);
    ExpectAnswered<ITRV7AudioLoudness>(m_Filter.Get(), IID_ITRV7AudioLoudness, true);
}

TEST_F(HeaderOnFilter, CallsThroughCAndCppReachTheSameMethods)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(m_Filter.As(&unknown), S_OK);
    ComPtr<ITRV7AudioLevelMeter> meter;
    ASSERT_EQ(m_Filter.As(&meter), S_OK);
    ComPtr<ITRV7FilterAbout> about;
    ASSERT_EQ(m_Filter.As(&about), S_OK);
    ComPtr<ITRV7XMLSettings> xml;
    ASSERT_EQ(m_Filter.As(&xml), S_OK);

    LONG params[2] = {0, 0};
    ASSERT_EQ(CMeterSetAndGetParams(unknown.Get(), 11, -4, params), S_OK);
    EXPECT_EQ(params[0], 11);
    EXPECT_EQ(params[1], -4);
    ASSERT_EQ(meter->SetParams(-6, 9), S_OK);
    ASSERT_EQ(meter->GetParams(params), S_OK);
    EXPECT_EQ(params[0], -6);
    EXPECT_EQ(params[1], 9);

    // Nothing captured: no data, nothing written but the end time.
    WAVEFORMATEX format{};
    format.nChannels = 77;
    LONG levels[2] = {-1, -1};
    LONGLONG end = -1;
    ASSERT_EQ(CMeterGetLevels(unknown.Get(), 100, &end, &format, levels), S_OK);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(format.nChannels, 77);
    EXPECT_EQ(levels[0], -1);
    end = -1;
    ASSERT_EQ(meter->GetLevels(1, 100, &end, &format, levels), S_OK);
    EXPECT_EQ(end, 0);

    DWORD viaC[4] = {0, 0, 0, 0}, viaCpp[4] = {1, 1, 1, 1};
    ASSERT_EQ(CAboutGetVersion(unknown.Get(), viaC), S_OK);
    ASSERT_EQ(about->GetVersionInfo(&viaCpp[0], &viaCpp[1], &viaCpp[2], &viaCpp[3], nullptr), S_OK);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(viaC[i], viaCpp[i]) << i;

    // The method stores null over what the pointer held (the caller's to free).
    UniqueBstr stale(SysAllocString(L"stale"));
    ASSERT_TRUE(stale);
    BSTR text = stale.get();
    EXPECT_EQ(CXmlGetSettings(unknown.Get(), &text, L"name"), E_NOTIMPL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(xml->GetXMLSettings(&text, nullptr), E_POINTER);

    if (AnswersStatistics()) {
        ComPtr<ITRV7AudioLevelStatistics> statistics;
        ASSERT_EQ(m_Filter.As(&statistics), S_OK);
        ULONGLONG frames = 5;
        end = -1;
        EXPECT_EQ(CStatisticsGet(unknown.Get(), 100, &frames, &end), S_FALSE);
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(end, 0);
        TRV7ChannelStatistics channels[2]{};
        WAVEFORMATEXTENSIBLE extensible{};
        ULONG size = 0;
        frames = 5;
        end = -1;
        EXPECT_EQ(statistics->GetStatistics(1, 100, 2, channels, &frames, &end, &extensible, &size), S_FALSE);
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(end, 0);
    } else {
        EXPECT_EQ(CStatisticsGet(unknown.Get(), 100, nullptr, nullptr), E_NOINTERFACE);
    }

    // Never connected: no data, both times zeroed, through C and C++ alike.
    LONGLONG start = -1;
    end = -1;
    EXPECT_EQ(CLoudnessSpan(unknown.Get(), &start, &end), S_FALSE);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    ComPtr<ITRV7AudioLoudness> loudness;
    ASSERT_EQ(m_Filter.As(&loudness), S_OK);
    double lufs = 1.0;
    EXPECT_EQ(loudness->GetMomentary(0, &lufs), S_FALSE);
    EXPECT_EQ(lufs, 1.0);
    EXPECT_EQ(loudness->GetShortTerm(0, nullptr), E_POINTER);
}

} // namespace
