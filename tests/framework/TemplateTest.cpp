// The framework template: interface lookup and identity, aggregation, the
// filter-name rule, the settings interface and the framework's page list
// while no page is registered in the module.
#include "CFakeOuterOf.h"
#include "CPlainTestFilter.h"

#include <control.h>
#include <evcode.h>
#include <uuids.h>

#include <string>

namespace {

class FrameworkTemplate : public ComTest
{
};

std::wstring FilterName(IBaseFilter *filter)
{
    FILTER_INFO info{};
    EXPECT_HRESULT_SUCCEEDED(filter->QueryFilterInfo(&info));
    if (info.pGraph)
        info.pGraph->Release();
    return info.achName;
}

struct Offer
{
    const IID *iid;
    const char *name;
    bool offered;
};

const Offer kOffers[] = {
    {&IID_IUnknown, "IUnknown", true},
    {&IID_IPersist, "IPersist", true},
    {&IID_IMediaFilter, "IMediaFilter", true},
    {&IID_IBaseFilter, "IBaseFilter", true},
    {&IID_IPersistStream, "IPersistStream", true},
    {&IID_ITRV7FilterAbout, "ITRV7FilterAbout", true},
    {&IID_ITRV7XMLSettings, "ITRV7XMLSettings", true},
    // No page is registered in this program.
    {&IID_ISpecifyPropertyPages, "ISpecifyPropertyPages", false},
    {&IID_ITRV7AudioLevelMeter, "ITRV7AudioLevelMeter", false},
    {&IID_IPersistPropertyBag, "IPersistPropertyBag", false},
};

void ExpectOffers(IUnknown *object, IUnknown *identity)
{
    for (const Offer &offer : kOffers) {
        SCOPED_TRACE(offer.name);
        void *itf = reinterpret_cast<void *>(static_cast<UINT_PTR>(0xbad));
        const HRESULT hr = object->QueryInterface(*offer.iid, &itf);
        if (!offer.offered) {
            EXPECT_EQ(E_NOINTERFACE, hr);
            EXPECT_EQ(nullptr, itf);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        // Not ComPtr::Attach: mingw's adds a reference.
        auto *held = static_cast<IUnknown *>(itf);
        EXPECT_EQ(identity, Identity(held).Get());
        held->Release();
    }
}

TEST_F(FrameworkTemplate, EveryInterfaceLeadsBackToTheFilter)
{
    OwnedFilter<CPlainTestFilter> object;
    const ULONG before = RefCount(object.unknown.Get());
    ExpectOffers(object.unknown.Get(), object.unknown.Get());
    // Each sub-object's IUnknown counts on the filter.
    auto about = object.As<ITRV7FilterAbout>();
    auto settings = object.As<ITRV7XMLSettings>();
    auto persist = object.As<IPersistStream>();
    EXPECT_EQ(before + 3, RefCount(object.unknown.Get()));
    ExpectOffers(about.Get(), object.unknown.Get());
    ExpectOffers(settings.Get(), object.unknown.Get());
    ExpectOffers(persist.Get(), object.unknown.Get());
    about.Reset();
    settings.Reset();
    persist.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, LookupRefusesANullResultPointer)
{
    OwnedFilter<CPlainTestFilter> object;
    EXPECT_EQ(E_POINTER, object.filter->NonDelegatingQueryInterface(IID_IPersistStream, nullptr));
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, PersistStreamIsOfferedOnlyWhileEnabled)
{
    OwnedFilter<CPlainTestFilter> object;
    object.filter->SetPersistStream(false);
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(E_NOINTERFACE, object.unknown.As(&persist));
    EXPECT_EQ(nullptr, persist.Get());
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, AggregatedFilterAnswersWithTheOuterObject)
{
    {
        CFakeOuterOf<CPlainTestFilter> outer;
        ComPtr<IPersistStream> persist;
        ASSERT_HRESULT_SUCCEEDED(outer.QueryInterface(IID_PPV_ARGS(&persist)));
        EXPECT_EQ(2u, outer.References());
        EXPECT_EQ(static_cast<IUnknown *>(&outer), Identity(persist.Get()).Get());

        ComPtr<ITRV7FilterAbout> about;
        ASSERT_HRESULT_SUCCEEDED(persist.As(&about));
        ComPtr<IBaseFilter> filter;
        ASSERT_HRESULT_SUCCEEDED(about.As(&filter));
        EXPECT_EQ(4u, outer.References());
        ExpectOffers(filter.Get(), &outer);

        filter.Reset();
        about.Reset();
        persist.Reset();
        EXPECT_EQ(1u, outer.References());
    }
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
}

TEST_F(FrameworkTemplate, ClassIdentifierThroughBothInterfaces)
{
    OwnedFilter<CPlainTestFilter> object(CLSID_OtherTestFilter);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, object.As<IBaseFilter>()->GetClassID(&clsid));
    EXPECT_EQ(CLSID_OtherTestFilter, clsid);
    clsid = GUID_NULL;
    EXPECT_EQ(S_OK, object.As<IPersistStream>()->GetClassID(&clsid));
    EXPECT_EQ(CLSID_OtherTestFilter, clsid);
    EXPECT_EQ(E_POINTER, object.As<IPersistStream>()->GetClassID(nullptr));
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, VendorInfoIsNotImplemented)
{
    OwnedFilter<CPlainTestFilter> object;
    LPWSTR vendor = reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(0xbad));
    EXPECT_EQ(E_NOTIMPL, object.As<IBaseFilter>()->QueryVendorInfo(&vendor));
    EXPECT_EQ(nullptr, vendor);
    EXPECT_EQ(E_NOTIMPL, object.As<IBaseFilter>()->QueryVendorInfo(nullptr));
    EXPECT_EQ(0u, object.Release());
}

struct NameCase
{
    const wchar_t *version;
    const wchar_t *displayName;
    const wchar_t *given; // null: leaving the graph
    const wchar_t *expected;
};

const NameCase kNameCases[] = {
    {L"", L"", L"Meter 1", L"Meter 1"},
    {L"", L"", L"", L"Unknown...."},
    {L"", L"", nullptr, L"Unknown...."},
    {L"", L"Level", nullptr, L"Unknown...."},
    {L"", L"", L"50%s %d off", L"50%s %d off"},
    {L"1.0", L"Level", L"A", L"A ver.: 1.0."},
    {L"1.0", L"Level", nullptr, L"Level ver.: 1.0."},
    {L"1.0", L"Level", L"", L"Unknown...."},
    {L"1.0", L"", nullptr, L"Unknown...."},
};

TEST_F(FrameworkTemplate, FilterNameRule)
{
    for (const NameCase &c : kNameCases) {
        SCOPED_TRACE(testing::Message() << "version \"" << c.version << "\", display name \""
                                        << c.displayName << "\", given "
                                        << (c.given ? c.given : L"(none)"));
        OwnedFilter<CPlainTestFilter> object;
        object.filter->SetNameParts(c.version, c.displayName);
        auto filter = object.As<IBaseFilter>();
        EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, c.given));
        EXPECT_EQ(std::wstring(c.expected), FilterName(filter.Get()));
        filter.Reset();
        EXPECT_EQ(0u, object.Release());
    }
}

TEST_F(FrameworkTemplate, ANameLongerThanTheFilterInfoIsCut)
{
    OwnedFilter<CPlainTestFilter> object;
    object.filter->SetNameParts(L"2.5", L"");
    const std::wstring given(300, L'n');
    auto filter = object.As<IBaseFilter>();
    EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, given.c_str()));
    EXPECT_EQ(std::wstring(MAX_FILTER_NAME - 1, L'n'), FilterName(filter.Get()));
    filter.Reset();
    EXPECT_EQ(0u, object.Release());
}

class FrameworkInGraph : public FrameworkTemplate
{
protected:
    void SetUp() override
    {
        FrameworkTemplate::SetUp();
        ASSERT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    }
    void TearDown() override
    {
        if (graph) {
            EXPECT_EQ(0u, graph.Reset());
        }
        FrameworkTemplate::TearDown();
    }

    ComPtr<IGraphBuilder> graph;
};

TEST_F(FrameworkInGraph, JoiningAndLeavingARealGraph)
{
    OwnedFilter<CPlainTestFilter> object;
    auto filter = object.As<IBaseFilter>();
    ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Meter 1"));

    FILTER_INFO info{};
    ASSERT_HRESULT_SUCCEEDED(filter->QueryFilterInfo(&info));
    EXPECT_EQ(std::wstring(L"Meter 1"), info.achName);
    ComPtr<IUnknown> graphIdentity = Identity(graph.Get());
    EXPECT_EQ(graphIdentity.Get(), Identity(info.pGraph).Get());
    info.pGraph->Release();

    ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
    EXPECT_EQ(std::wstring(L"Unknown...."), FilterName(filter.Get()));
    filter.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkInGraph, VersionFormInARealGraph)
{
    OwnedFilter<CPlainTestFilter> object;
    object.filter->SetNameParts(L"1.0", L"Level");
    auto filter = object.As<IBaseFilter>();
    ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"A"));
    EXPECT_EQ(std::wstring(L"A ver.: 1.0."), FilterName(filter.Get()));
    ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
    EXPECT_EQ(std::wstring(L"Level ver.: 1.0."), FilterName(filter.Get()));
    filter.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkInGraph, AbortWithErrorSendsTheGraphAnErrorAbort)
{
    OwnedFilter<CPlainTestFilter> object;
    auto filter = object.As<IBaseFilter>();
    ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Meter 1"));

    EXPECT_EQ(E_ABORT, object.filter->AbortWithError(E_ABORT));

    ComPtr<IMediaEvent> events;
    // control.h gives IMediaEvent no __uuidof.
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.GetAddressOf())));
    long code = 0;
    LONG_PTR first = 0, second = 1;
    ASSERT_EQ(S_OK, events->GetEvent(&code, &first, &second, 0));
    EXPECT_EQ(EC_ERRORABORT, code);
    EXPECT_EQ(static_cast<LONG_PTR>(E_ABORT), first);
    EXPECT_EQ(0, second);
    events->FreeEventParams(code, first, second);
    events.Reset();

    ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
    filter.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, SettingsTextPlaceholders)
{
    OwnedFilter<CPlainTestFilter> object;
    auto settings = object.As<ITRV7XMLSettings>();

    EXPECT_EQ(E_POINTER, settings->SetXMLSettings(nullptr));
    UniqueBstr text(SysAllocString(L"<settings/>"));
    EXPECT_EQ(E_NOTIMPL, settings->SetXMLSettings(text.get()));

    BSTR result = reinterpret_cast<BSTR>(static_cast<UINT_PTR>(0xbad));
    EXPECT_EQ(E_POINTER, settings->GetXMLSettings(nullptr, L"TRV7AudioLevelMeter"));
    EXPECT_EQ(E_POINTER, settings->GetXMLSettings(&result, nullptr));
    EXPECT_EQ(E_NOTIMPL, settings->GetXMLSettings(&result, L"TRV7AudioLevelMeter"));
    EXPECT_EQ(nullptr, result);

    settings.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(FrameworkTemplate, NoPagesWithoutARegisteredPage)
{
    OwnedFilter<CPlainTestFilter> object;
    CAUUID pages{5, reinterpret_cast<GUID *>(static_cast<UINT_PTR>(0xbad))};
    EXPECT_EQ(E_UNEXPECTED, object.filter->GetPages(&pages));
    EXPECT_EQ(0u, pages.cElems);
    EXPECT_EQ(nullptr, pages.pElems);
    EXPECT_EQ(E_POINTER, object.filter->GetPages(nullptr));
    EXPECT_EQ(0u, object.Release());
}

} // namespace
