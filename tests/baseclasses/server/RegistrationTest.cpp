/*
 * Runs the server test module's registration from end to end. For the module tests, regsvr32 is
 * started as a child process to write or remove keys, and the result is then read back from
 * HKEY_CLASSES_ROOT, from the filter mapper and through COM activation. The fixture unregisters
 * the module before and after each test, so a test starts without its keys; the registry is shared
 * state, so these tests must not run in parallel. The last two tests call the linked setup helpers
 * directly with class identifiers of their own. This include has to come first, because it turns
 * the later DEFINE_GUID lines from declarations into definitions.
 */
#include <initguid.h>

#include "ServerTestIds.h"

#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/DllSetup.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/ModuleFileName.h"
#include "platform/win32/UniqueHkey.h"

#include <cguid.h>
#include <gtest/gtest.h>
#include <ocidl.h>
#include <uuids.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

// The registration helpers are linked into this program; its own table is
// never registered.
CFactoryTemplate g_Templates[] = {{L"unused", &CLSID_NULL, nullptr, nullptr, nullptr}};
// Must equal the number of rows in g_Templates.
int g_cTemplates = 1;

namespace {

// {4B1E2C3D-5A6F-4708-9A1B-2C3D4E5F6071}
DEFINE_GUID(CLSID_LegacyMapperTest, 0x4b1e2c3d, 0x5a6f, 0x4708, 0x9a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71);
// {4B1E2C3D-5A6F-4708-9A1B-2C3D4E5F6072}
DEFINE_GUID(CLSID_KeyTreeTest, 0x4b1e2c3d, 0x5a6f, 0x4708, 0x9a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x72);

// The names are compared with the default value of each class key, so they must match exactly what
// the module registers. A class without a row here is not covered by the loops that check for
// keys.
const struct
{
    const CLSID *clsid;
    const wchar_t *name;
} kModuleClasses[] = {
    {&CLSID_ServerTestFilter, kServerTestFilterName},
    {&CLSID_ServerTestPage, kServerTestPageName},
    {&CLSID_ServerTestRefused, L"Refused"},
    {&CLSID_ServerTestSilentNull, L"Silent null"},
    {&CLSID_ServerTestBroken, L"Broken"},
};

std::wstring GuidText(const GUID &guid)
{
    // A GUID in braces takes 38 characters, and the terminator makes 39.
    WCHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

std::wstring ClassKey(const CLSID &clsid)
{
    return L"CLSID\\" + GuidText(clsid);
}

// The second-generation mapper keeps one subkey per filter under its category's Instance key, so
// this path exists only for classes listed as filters.
std::wstring InstanceKey(const CLSID &clsid)
{
    return ClassKey(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + GuidText(clsid);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const std::wstring &path)
{
    UniqueHkey key;
    return key.Open(HKEY_CLASSES_ROOT, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

// A null value name reads the key's default value. A missing key, a missing value, a non-string or
// text too long for the buffer all give nullopt, so comparing with an expected string fails
// instead of matching an empty one.
std::optional<std::wstring> ReadString(const std::wstring &path, const wchar_t *value)
{
    WCHAR data[1024] = {};
    DWORD bytes = sizeof(data) - sizeof(WCHAR);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// Every subkey, value name, type and data below a key, as one text.
void DumpKey(HKEY key, const std::wstring &indent, std::wstring &out)
{
    // Values come before subkeys. A REG_SZ value v holding "x" becomes "value v type 1 bytes 4 120
    // 0 0 0": two UTF-16 units, the second being the terminator.
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        BYTE data[4096];
        // The sizes are both input and output of the call, so they must be reset to the full
        // capacity on each pass.
        DWORD chars = 256, bytes = sizeof(data), type = 0;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
            break;
        out += indent + L"value " + name + L" type " + std::to_wstring(type) + L" bytes " + std::to_wstring(bytes);
        for (DWORD b = 0; b < bytes; ++b)
            out += L' ' + std::to_wstring(data[b]);
        out += L'\n';
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out += indent + L"key " + name + L'\n';
        UniqueHkey sub;
        // A subkey that cannot be opened still appears by name, only without its contents.
        if (sub.Open(key, name, KEY_READ) == ERROR_SUCCESS)
            DumpKey(sub.get(), indent + L"  ", out);
    }
}

// An absent key gives "(absent)" while an existing empty key gives an empty text, so the two never
// compare equal.
std::wstring Snapshot(const std::wstring &path)
{
    UniqueHkey key;
    if (key.Open(HKEY_CLASSES_ROOT, path.c_str(), KEY_READ) != ERROR_SUCCESS)
        return L"(absent)";
    std::wstring out;
    DumpKey(key.get(), L"", out);
    return out;
}

std::wstring ProgramDirectory()
{
    std::wstring path;
    EXPECT_EQ(ReadModuleFileName(nullptr, path), S_OK);
    // Keeps the trailing backslash, so a file name can be appended directly: C:\t\x.exe gives
    // C:\t\. Without any backslash, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ModulePath()
{
    return ProgramDirectory() + kServerTestModule;
}

// regsvr32's exit code, or -1 when it could not be run or did not finish.
long RunRegsvr32(const std::wstring &options, const std::wstring &module)
{
    // The quotes keep a path with spaces as one argument; one test registers from such a
    // directory.
    std::wstring command = L"regsvr32.exe " + options + L" \"" + module + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    // Stays -1 if the wait of two minutes runs out, since the exit code is read only after the
    // process has ended. The stuck process is then terminated.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

struct MapperQuery
{
    DWORD merit;
    BOOL inputNeeded;
    BOOL outputNeeded;
};

// How many listings of the class the filter mapper gives for the query.
int CountListed(const CLSID &clsid, const MapperQuery &query)
{
    ComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void **>(mapper.GetAddressOf())),
              S_OK);
    // Minus one matches no expected count, so a failing mapper is never mistaken for a class that
    // is not listed.
    if (!mapper)
        return -1;
    // One pair of major type and subtype, both GUID_NULL, which the mapper takes as a wildcard.
    // The count passed with it is in pairs, hence 1 for two GUIDs.
    const GUID anyType[2] = {GUID_NULL, GUID_NULL};
    ComPtr<IEnumMoniker> monikers;
    if (mapper->EnumMatchingFilters(monikers.GetAddressOf(), 0, FALSE, query.merit, query.inputNeeded, 1, anyType,
                                    nullptr, nullptr, FALSE, query.outputNeeded, 1, anyType, nullptr,
                                    nullptr) != S_OK)
        return -1;
    int count = 0;
    ComPtr<IMoniker> moniker;
    // The mapper returns every filter that fits, so each moniker's CLSID property has to be
    // compared. ReleaseAndGetAddressOf drops the previous moniker before the pointer is
    // overwritten.
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void **>(bag.GetAddressOf()))))
            continue;
        VARIANT value;
        VariantInit(&value);
        CLSID listed = {};
        // The variant type is checked before bstrVal is read, because that member is valid only
        // for VT_BSTR.
        if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
            SUCCEEDED(CLSIDFromString(value.bstrVal, &listed)) && IsEqualCLSID(listed, clsid))
            ++count;
        VariantClear(&value);
    }
    return count;
}

// Asks for at least one input and one output pin, with the lowest accepted merit at
// MERIT_DO_NOT_USE.
const MapperQuery kAnyFilter = {MERIT_DO_NOT_USE, TRUE, TRUE};

class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // COM must be ready first, as the test bodies create mapper and filter objects on this
        // thread.
        ASSERT_EQ(m_com.emplace(COINIT_APARTMENTTHREADED).Result(), S_OK);
        // Removes keys left by an interrupted run. It also relies on unregistering being
        // successful when nothing is registered.
        ASSERT_EQ(RunRegsvr32(L"/u /s", ModulePath()), 0);
    }

    void TearDown() override
    {
        // Runs even when a test stopped at a failed assertion. Keys are named by class and not by
        // file, so this also clears entries that point to a copy of the module.
        EXPECT_EQ(RunRegsvr32(L"/u /s", ModulePath()), 0);
        for (const auto &c : kModuleClasses)
            EXPECT_FALSE(KeyExists(ClassKey(*c.clsid))) << c.name;
        // Has to happen while the apartment still exists.
        CoFreeUnusedLibraries();
        m_com.reset();
    }

    // The ASSERT inside returns from this helper only; the calling test carries on after the
    // failure is recorded.
    static void ExpectRegisteredFrom(const std::wstring &module)
    {
        for (const auto &c : kModuleClasses) {
            const std::wstring key = ClassKey(*c.clsid);
            EXPECT_EQ(ReadString(key, nullptr), std::wstring(c.name));
            const auto server = ReadString(key + L"\\InprocServer32", nullptr);
            ASSERT_TRUE(server) << c.name;
            // Compared without regard to case, as Windows paths may differ in case and still name
            // the same file.
            EXPECT_EQ(CompareStringOrdinal(server->c_str(), -1, module.c_str(), -1, TRUE), CSTR_EQUAL)
                << c.name;
            EXPECT_EQ(ReadString(key + L"\\InprocServer32", L"ThreadingModel"), std::wstring(L"Both"));
        }
    }

private:
    std::optional<CComApartment> m_com;
};

TEST_F(RegistrationTest, RegisterWritesAServerKeyForEveryEntry)
{
    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    ExpectRegisteredFrom(ModulePath());
}

TEST_F(RegistrationTest, FilterMapperListsOnlyTheFilterWithItsMeritAndPins)
{
    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    // The two rows that ask for a single pin direction, and the one that asks for both, show that
    // the filter has an input and an output. Merit is a lower bound: 0x00200000 lists the filter
    // and 0x00200001 does not, which fixes the registered merit at exactly MERIT_DO_NOT_USE.
    const struct
    {
        MapperQuery query;
        int expected;
    } cases[] = {
        {kAnyFilter, 1},
        {{MERIT_DO_NOT_USE, TRUE, FALSE}, 1},
        {{MERIT_DO_NOT_USE, FALSE, TRUE}, 1},
        {{MERIT_DO_NOT_USE + 1, TRUE, TRUE}, 0},
        {{0, FALSE, FALSE}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountListed(CLSID_ServerTestFilter, c.query), c.expected) << c.query.merit;
    // The widest query is used here, so a count of 0 cannot be due to merit or pins.
    EXPECT_EQ(CountListed(CLSID_ServerTestPage, {0, FALSE, FALSE}), 0);
    EXPECT_EQ(ReadString(InstanceKey(CLSID_ServerTestFilter), L"FriendlyName"),
              std::wstring(kServerTestFilterName));
    EXPECT_FALSE(KeyExists(InstanceKey(CLSID_ServerTestPage)));
}

TEST_F(RegistrationTest, RegisteredClassesAreCreatedThroughCom)
{
    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    ComPtr<IPersist> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_ServerTestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<void **>(filter.GetAddressOf())),
              S_OK);
    CLSID clsid = {};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ServerTestFilter));
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(CLSID_ServerTestPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void **>(page.GetAddressOf())),
              S_OK);

    // Looking up the full path shows that the registered file itself was loaded. GetModuleHandleW
    // adds no reference, so the handle and the function taken from it are good only while COM
    // keeps the module loaded.
    HMODULE module = GetModuleHandleW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "COM loaded the registered file";
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE *)();
    auto canUnload = reinterpret_cast<CanUnloadNowFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    // Two objects are still held here, so the module must refuse to unload; after both are
    // released it must agree.
    EXPECT_EQ(canUnload(), S_FALSE);
    filter.Reset();
    page.Reset();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(RegistrationTest, RegisteringTwiceChangesNothing)
{
    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    std::vector<std::wstring> before;
    for (const auto &c : kModuleClasses)
        before.push_back(Snapshot(ClassKey(*c.clsid)));
    // Six texts in all: five class keys and the filter's listing.
    before.push_back(Snapshot(InstanceKey(CLSID_ServerTestFilter)));

    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    std::vector<std::wstring> after;
    for (const auto &c : kModuleClasses)
        after.push_back(Snapshot(ClassKey(*c.clsid)));
    after.push_back(Snapshot(InstanceKey(CLSID_ServerTestFilter)));
    EXPECT_EQ(before, after);
    // Equal snapshots alone would not reveal a second listing under another key, so the mapper is
    // asked as well.
    EXPECT_EQ(CountListed(CLSID_ServerTestFilter, kAnyFilter), 1);
}

TEST_F(RegistrationTest, UnregisterRemovesEveryKeyAndTheListing)
{
    ASSERT_EQ(RunRegsvr32(L"/s", ModulePath()), 0);
    ASSERT_EQ(RunRegsvr32(L"/u /s", ModulePath()), 0);
    for (const auto &c : kModuleClasses)
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid))) << c.name;
    EXPECT_FALSE(KeyExists(InstanceKey(CLSID_ServerTestFilter)));
    // Merit 0 with no pins required would still find a leftover listing.
    EXPECT_EQ(CountListed(CLSID_ServerTestFilter, {0, FALSE, FALSE}), 0);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_ServerTestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(object.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, UnregisteringAModuleNeverRegisteredSucceeds)
{
    // SetUp has already removed the keys, so both calls find nothing to delete.
    EXPECT_EQ(RunRegsvr32(L"/u /s", ModulePath()), 0);
    EXPECT_EQ(RunRegsvr32(L"/u /s", ModulePath()), 0);
}

// A directory name outside any ANSI code page must reach the registry whole.
TEST_F(RegistrationTest, ModulePathOutsideTheAnsiCodePageRegistersExactly)
{
    WCHAR temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring dir = std::wstring(temp) + L"h3 \x041C\x043E\x0434\x0443\x043B\x044C \x6A21\x5757";
    const std::wstring module = dir + L"\\" + kServerTestModule;
    // The result is ignored because the directory may remain from an earlier run; the copy below
    // overwrites an existing file and is the step that is checked.
    CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(ModulePath().c_str(), module.c_str(), FALSE)) << GetLastError();

    EXPECT_EQ(RunRegsvr32(L"/s", module), 0);
    ExpectRegisteredFrom(module);
    ComPtr<IPersist> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_ServerTestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<void **>(filter.GetAddressOf())),
              S_OK);
    EXPECT_NE(GetModuleHandleW(module.c_str()), nullptr);
    // A loaded file cannot be deleted, so the object is released and COM is asked to unload before
    // the cleanup.
    filter.Reset();
    EXPECT_EQ(RunRegsvr32(L"/u /s", module), 0);
    CoFreeUnusedLibraries();
    CoFreeUnusedLibraries();
    DeleteFileW(module.c_str());
    RemoveDirectoryW(dir.c_str());
}

// A module whose file name does not fit the name buffer must not register
// a cut path.
TEST_F(RegistrationTest, ModulePathTooLongForTheBufferFailsRegistration)
{
    WCHAR temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring dir = std::wstring(L"\\\\?\\") + temp + L"h3long";
    std::vector<std::wstring> made;
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    // Each pass adds 61 characters until the directory alone reaches 280. Starting from 40, the
    // lengths are 101, 162, 223 and 284, so four levels are made.
    while (dir.size() < MAX_PATH + 20) {
        dir += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        made.push_back(dir);
    }
    const std::wstring module = dir + L"\\" + kServerTestModule;
    ASSERT_TRUE(CopyFileW(ModulePath().c_str(), module.c_str(), FALSE)) << GetLastError();

    // Loaded in this process instead of through regsvr32, so the exact HRESULT can be compared.
    HMODULE loaded = LoadLibraryW(module.c_str());
    if (loaded) {
        using RegisterFn = HRESULT(STDAPICALLTYPE *)();
        auto registerServer = reinterpret_cast<RegisterFn>(
            reinterpret_cast<void *>(GetProcAddress(loaded, "DllRegisterServer")));
        ASSERT_NE(registerServer, nullptr);
        EXPECT_EQ(registerServer(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        // A failed registration must leave neither class keys nor a listing behind.
        for (const auto &c : kModuleClasses)
            EXPECT_FALSE(KeyExists(ClassKey(*c.clsid))) << c.name;
        EXPECT_EQ(CountListed(CLSID_ServerTestFilter, {0, FALSE, FALSE}), 0);
        FreeLibrary(loaded);
    }
    DeleteFileW(module.c_str());
    // Only empty directories can be removed, so the deepest goes first. The top one is not in the
    // list and is removed separately.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        RemoveDirectoryW(it->c_str());
    RemoveDirectoryW((std::wstring(L"\\\\?\\") + temp + L"h3long").c_str());
    // The skip comes last so that the files are cleaned up on systems that refuse the load too.
    if (!loaded)
        GTEST_SKIP() << "this system does not load a module from a path that long";
}

TEST_F(RegistrationTest, UnregisterServerRemovesAWholeTreeAndForgivesAMissingKey)
{
    const std::wstring root = ClassKey(CLSID_KeyTreeTest);
    // Nested keys with siblings on two levels, each holding a value, so deletion must descend and
    // also continue sideways.
    for (const wchar_t *sub : {L"\\a\\b\\c", L"\\a\\b2", L"\\a2", L"\\InprocServer32"}) {
        UniqueHkey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, (root + sub).c_str(), KEY_WRITE), ERROR_SUCCESS);
        RegSetValueExW(key.get(), L"v", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"x"), 2 * sizeof(WCHAR));
    }
    EXPECT_EQ(AMovieSetupUnregisterServer(CLSID_KeyTreeTest), S_OK);
    EXPECT_FALSE(KeyExists(root));
    EXPECT_EQ(AMovieSetupUnregisterServer(CLSID_KeyTreeTest), S_OK);
}

TEST_F(RegistrationTest, FirstGenerationMapperListsTheFilterAndItsPins)
{
    ComPtr<IFilterMapper> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void **>(mapper.GetAddressOf())),
              S_OK);
    const AMOVIESETUP_MEDIATYPE anyType = {&GUID_NULL, &GUID_NULL};
    const AMOVIESETUP_PIN pins[] = {
        {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"", 1, &anyType},
        {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"", 1, &anyType},
    };
    const AMOVIESETUP_FILTER setup = {&CLSID_LegacyMapperTest, L"Legacy mapper test", MERIT_NORMAL, 2, pins};

    // The first-generation mapper keeps its listing in the registry: the
    // filter under Filter, its pins and their types under the class key.
    const std::wstring filterKey = L"Filter\\" + GuidText(CLSID_LegacyMapperTest);
    const std::wstring pinsKey = ClassKey(CLSID_LegacyMapperTest) + L"\\Pins\\";
    const std::wstring anyTypeKey = L"\\Types\\" + GuidText(GUID_NULL) + L"\\" + GuidText(GUID_NULL);
    // The filter key is checked by its default value, with nullopt standing for removed; the pins
    // are checked by the existence of their type keys.
    auto expectListed = [&](bool listed) {
        EXPECT_EQ(ReadString(filterKey, nullptr), listed ? std::optional<std::wstring>(setup.strName) : std::nullopt);
        for (const wchar_t *pin : {L"Input", L"Output"})
            EXPECT_EQ(KeyExists(pinsKey + pin + anyTypeKey), listed) << pin;
    };

    EXPECT_EQ(AMovieSetupRegisterFilter(&setup, mapper.Get(), FALSE), S_OK) << "not listed counts as removed";
    ASSERT_EQ(AMovieSetupRegisterFilter(&setup, mapper.Get(), TRUE), S_OK);
    expectListed(true);
    // Starts at 7, which is neither direction, so a value that was not written cannot pass for the
    // expected 1.
    DWORD direction = 7, bytes = sizeof(direction);
    EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, (pinsKey + L"Output").c_str(), L"Direction", RRF_RT_REG_DWORD, nullptr,
                           &direction, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(direction, 1u);
    // Registering again must leave the pins and types under the class key unchanged, without
    // duplicates.
    const std::wstring first = Snapshot(ClassKey(CLSID_LegacyMapperTest));
    ASSERT_EQ(AMovieSetupRegisterFilter(&setup, mapper.Get(), TRUE), S_OK);
    EXPECT_EQ(Snapshot(ClassKey(CLSID_LegacyMapperTest)), first);
    EXPECT_EQ(AMovieSetupRegisterFilter(&setup, mapper.Get(), FALSE), S_OK);
    expectListed(false);
    EXPECT_EQ(AMovieSetupRegisterFilter(nullptr, mapper.Get(), TRUE), E_POINTER);
    // This class is not in kModuleClasses, so TearDown does not cover it and the test removes its
    // key itself.
    EXPECT_EQ(AMovieSetupUnregisterServer(CLSID_LegacyMapperTest), S_OK);
}

} // namespace
