// Registration of the real module with Wine's regsvr32, checked in the
// registry and through Wine's filter mapper.
#include <initguid.h>

#include "ComTestSupport.h"
#include "MeterModule.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/UniqueHkey.h"

#include "TRV7AudioLevelMeter.h"

#include <cguid.h>
#include <dshow.h>
#include <ocidl.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t kFilterKey[] = L"CLSID\\{19B16BC9-89D2-4FEF-AD6D-E7F74BE06876}";
const wchar_t kPageKey[] = L"CLSID\\{75064339-8544-4719-BAF9-BD8D4E992942}";
const wchar_t kInstanceKey[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{19B16BC9-89D2-4FEF-AD6D-E7F74BE06876}";
const wchar_t kPageInstanceKey[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{75064339-8544-4719-BAF9-BD8D4E992942}";

std::wstring ModulePath()
{
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(L"TRV7AudioLevelMeter.ax", MAX_PATH, full, nullptr);
    return full;
}

// regsvr32's exit code; ~0 when it could not be started or did not end.
DWORD RunRegsvr32(bool unregister)
{
    std::wstring command = L"regsvr32.exe /s ";
    if (unregister)
        command += L"/u ";
    command += L"\"" + ModulePath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool KeyExists(const wchar_t *path)
{
    UniqueHkey key;
    return key.Open(HKEY_CLASSES_ROOT, path, KEY_READ) == ERROR_SUCCESS;
}

// A value of a key under HKEY_CLASSES_ROOT; empty when it is missing.
std::vector<BYTE> ReadValue(const std::wstring &path, const wchar_t *name, DWORD *type = nullptr)
{
    DWORD size = 0;
    DWORD kind = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY, &kind, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(size);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY, &kind, data.data(), &size) != ERROR_SUCCESS)
        return {};
    data.resize(size);
    if (type)
        *type = kind;
    return data;
}

std::wstring ReadText(const std::wstring &path, const wchar_t *name)
{
    DWORD type = 0;
    std::vector<BYTE> data = ReadValue(path, name, &type);
    if (type != REG_SZ || data.size() < sizeof(wchar_t))
        return L"<missing>";
    return std::wstring(reinterpret_cast<const wchar_t *>(data.data()));
}

struct PinData
{
    DWORD flags;
    DWORD instances;
    DWORD mediaTypes;
    GUID major;
    GUID minor;
};

struct FilterData
{
    DWORD version = 0;
    DWORD merit = 0;
    std::vector<PinData> pins;
};

// The mapper's binary filter record: a header, then per pin a record tagged
// "0pi3", "1pi3", ... with its media types tagged "0ty3", ...; GUIDs are
// stored by offset from the start of the record.
FilterData ParseFilterData(const std::vector<BYTE> &blob)
{
    auto dword = [&blob](size_t at) {
        DWORD value = 0;
        if (at + 4 > blob.size())
            throw std::out_of_range("filter data ends early");
        std::memcpy(&value, blob.data() + at, 4);
        return value;
    };
    auto guid = [&blob](size_t at) {
        GUID value{};
        if (at + sizeof value > blob.size())
            throw std::out_of_range("filter data ends early");
        std::memcpy(&value, blob.data() + at, sizeof value);
        return value;
    };
    FilterData data;
    data.version = dword(0);
    data.merit = dword(4);
    const DWORD pins = dword(8);
    size_t at = 16;
    for (DWORD p = 0; p < pins; ++p) {
        PinData pin{};
        at += 4; // tag
        pin.flags = dword(at);
        pin.instances = dword(at + 4);
        pin.mediaTypes = dword(at + 8);
        const DWORD mediums = dword(at + 12);
        at += 20;
        for (DWORD t = 0; t < pin.mediaTypes; ++t) {
            pin.major = guid(dword(at + 8));
            pin.minor = guid(dword(at + 12));
            at += 16;
        }
        at += 4 * mediums;
        data.pins.push_back(pin);
    }
    return data;
}

// How many filters with this class identifier Wine's filter mapper lists.
int MapperEntries(REFCLSID clsid)
{
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper))))
        return -1;
    ComPtr<IEnumMoniker> monikers;
    if (FAILED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE, FALSE, 0, nullptr, nullptr,
                                           nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr)) ||
        !monikers)
        return -1;
    int found = 0;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag))) {
            VARIANT value;
            VariantInit(&value);
            CLSID listed{};
            if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
                SUCCEEDED(CLSIDFromString(value.bstrVal, &listed)) && IsEqualCLSID(listed, clsid))
                ++found;
            VariantClear(&value);
        }
        moniker.Reset();
    }
    return found;
}

// The filter mapper's record of the meter: what the graph's enumerators read.
struct Listing
{
    std::wstring name;
    std::wstring clsid;
    std::vector<BYTE> data;

    bool operator==(const Listing &other) const
    {
        return name == other.name && clsid == other.clsid && data == other.data;
    }
};

Listing ReadListing()
{
    return {ReadText(kInstanceKey, L"FriendlyName"), ReadText(kInstanceKey, L"CLSID"),
            ReadValue(kInstanceKey, L"FilterData")};
}

class ServerRegistration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(RunRegsvr32(true), 0u); }
    void TearDown() override { EXPECT_EQ(RunRegsvr32(true), 0u); }

    CComApartment m_Com{COINIT_APARTMENTTHREADED};
};

TEST_F(ServerRegistration, WritesBothClassKeys)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    struct Case
    {
        const wchar_t *key;
        const wchar_t *name;
    };
    for (const Case &c : {Case{kFilterKey, L"TRV7AudioLevelMeter"}, Case{kPageKey, L"TRV7AudioLevelMeter Properties"}}) {
        const std::wstring server = std::wstring(c.key) + L"\\InprocServer32";
        EXPECT_EQ(ReadText(c.key, nullptr), c.name);
        EXPECT_EQ(lstrcmpiW(ReadText(server, nullptr).c_str(), ModulePath().c_str()), 0) << ReadText(server, nullptr).c_str();
        EXPECT_EQ(ReadText(server, L"ThreadingModel"), L"Both");
    }
}

TEST_F(ServerRegistration, ListsOnlyTheFilterWithTheMapper)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 1);
    EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeterProperties), 0);
    EXPECT_FALSE(KeyExists(kPageInstanceKey));

    EXPECT_EQ(ReadText(kInstanceKey, L"FriendlyName"), L"TRV7AudioLevelMeter");
    DWORD type = 0;
    const std::vector<BYTE> blob = ReadValue(kInstanceKey, L"FilterData", &type);
    ASSERT_EQ(type, static_cast<DWORD>(REG_BINARY));
    const FilterData data = ParseFilterData(blob);
    EXPECT_EQ(data.merit, 0x00200000u);
    ASSERT_EQ(data.pins.size(), 2u);
    const DWORD flags[] = {0, REG_PINFLAG_B_OUTPUT};
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(data.pins[p].flags, flags[p]) << "pin " << p;
        EXPECT_EQ(data.pins[p].mediaTypes, 1u) << "pin " << p;
        EXPECT_TRUE(IsEqualGUID(data.pins[p].major, GUID_NULL)) << "pin " << p;
        EXPECT_TRUE(IsEqualGUID(data.pins[p].minor, GUID_NULL)) << "pin " << p;
    }
}

TEST_F(ServerRegistration, ComCreatesBothClassesOnceRegistered)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_TRV7AudioLevelMeter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)), S_OK);
    ComPtr<IPin> input, output;
    EXPECT_EQ(filter->FindPin(L"Input", &input), S_OK);
    EXPECT_EQ(filter->FindPin(L"Output", &output), S_OK);
    input.Reset();
    output.Reset();
    EXPECT_EQ(filter.Reset(), 0u);

    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_TRV7AudioLevelMeterProperties, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)),
              S_OK);
    EXPECT_EQ(page.Reset(), 0u);
    CoFreeUnusedLibraries();
}

TEST_F(ServerRegistration, UnregisteringRemovesEveryKey)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    ASSERT_TRUE(KeyExists(kInstanceKey));
    ASSERT_EQ(RunRegsvr32(true), 0u);
    for (const wchar_t *key : {kFilterKey, kPageKey, kInstanceKey})
        EXPECT_FALSE(KeyExists(key)) << key;
    EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 0);
}

// IAMovieSetup on a filter made through the module's own factory, with
// nothing registered: the listing it makes is the one regsvr32 makes, and it
// writes no COM class key (those are DllRegisterServer's).
TEST_F(ServerRegistration, MovieSetupListsTheFilterAsDllRegisterServerDoes)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    const Listing registered = ReadListing();
    ASSERT_FALSE(registered.data.empty());
    EXPECT_EQ(ParseFilterData(registered.data).merit, 0x00200000u);
    ASSERT_EQ(RunRegsvr32(true), 0u);
    ASSERT_FALSE(KeyExists(kInstanceKey));

    MeterModule module;
    {
        ComPtr<IAMovieSetup> setup;
        ASSERT_EQ(module.Create(CLSID_TRV7AudioLevelMeter, setup), S_OK);
        EXPECT_EQ(setup->Register(), S_OK);
        EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 1);
        EXPECT_EQ(ReadListing(), registered);
        EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeterProperties), 0);
        for (const wchar_t *key : {kFilterKey, kPageKey, kPageInstanceKey})
            EXPECT_FALSE(KeyExists(key)) << key;

        EXPECT_EQ(setup->Register(), S_OK);
        EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 1) << "listed once however often registered";
        EXPECT_EQ(ReadListing(), registered);

        EXPECT_EQ(setup->Unregister(), S_OK);
        EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 0);
        EXPECT_FALSE(KeyExists(kInstanceKey));
        EXPECT_EQ(setup->Unregister(), S_OK) << "a filter that is not listed counts as removed";
        EXPECT_EQ(setup.Reset(), 0u);
    }
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

// On a registered module, IAMovieSetup moves only the listing: the class
// keys stay, so the filter is still made through COM.
TEST_F(ServerRegistration, MovieSetupLeavesTheComClassKeysAlone)
{
    ASSERT_EQ(RunRegsvr32(false), 0u);
    const Listing registered = ReadListing();
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(CoCreateInstance(CLSID_TRV7AudioLevelMeter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&setup)), S_OK);

    EXPECT_EQ(setup->Unregister(), S_OK);
    EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 0);
    for (const wchar_t *key : {kFilterKey, kPageKey})
        EXPECT_TRUE(KeyExists(key)) << key;
    ComPtr<IBaseFilter> another;
    EXPECT_EQ(CoCreateInstance(CLSID_TRV7AudioLevelMeter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&another)), S_OK);
    if (another) {
        EXPECT_EQ(another.Reset(), 0u);
    }

    EXPECT_EQ(setup->Register(), S_OK);
    EXPECT_EQ(MapperEntries(CLSID_TRV7AudioLevelMeter), 1);
    EXPECT_EQ(ReadListing(), registered);
    EXPECT_EQ(setup.Reset(), 0u);
    CoFreeUnusedLibraries();
}

} // namespace
