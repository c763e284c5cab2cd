/*
 * Checks the about object's version items, version numbers, comments and company texts against
 * probe DLLs that carry different version resources. ProbeModule loads a DLL and makes objects
 * whose strings and result codes the tests compare with expected lists. Two fixtures go below that
 * interface: CountedReads redirects the DLL's import of GetFileVersionInfoW to count or fail block
 * reads, and SpiedStrings registers an allocator spy to count or fail string allocations.
 * Throughout, objects must be released before their DLL is unloaded, and Take frees each string it
 * compares.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <vfwmsgs.h>
#include <windows.h>
#include <wrl/client.h>

#include <initguid.h>
#include "TRV7AudioLevelMeter.h"
#include "TRV7BuildConstants.h"

#include "CTaskAllocatorSpy.h"
#include "platform/win32/CComApartment.h"
#include "platform/win32/UniqueBstr.h"
#include "platform/win32/UniqueHmodule.h"

namespace {

using Microsoft::WRL::ComPtr;
using Item = std::pair<std::wstring, std::wstring>;
using Items = std::vector<Item>;

// Out-parameters that must stay untouched are preset to this; it is never
// freed.
BSTR const kUntouched = reinterpret_cast<BSTR>(static_cast<INT_PTR>(0x5A5A5A58));

// Takes ownership: the string is freed on return, after its text has been copied. Null becomes the
// text (null), so a comparison can tell it from an empty string; the expected values below use the
// same spelling.
std::wstring Take(BSTR text)
{
    const UniqueBstr owned(text);
    return text != nullptr ? std::wstring(text, SysStringLen(text)) : L"(null)";
}

// One of the probe DLLs, with the about objects it makes. Every object the
// test made must be gone before the DLL is unloaded.
class ProbeModule
{
public:
    explicit ProbeModule(const std::wstring &path) : m_module(LoadLibraryW(path.c_str())) {}
    // The body runs before m_module is destroyed, so the exported counter can still be called
    // here. A DLL that failed to load is skipped, as it has no counter to ask.
    ~ProbeModule()
    {
        if (m_module) {
            EXPECT_EQ(0, Alive()) << "an about object leaked";
        }
    }
    ProbeModule(const ProbeModule &) = delete;
    ProbeModule &operator=(const ProbeModule &) = delete;

    bool Loaded() const { return static_cast<bool>(m_module); }
    HMODULE Handle() const { return m_module.get(); }

    // The factory is called without a check, so a test must assert Loaded() first. The new object
    // arrives with a count of one, which the ComPtr takes over without another AddRef.
    ComPtr<ITRV7FilterAbout> Create() const
    {
        using Factory = HRESULT (*)(ITRV7FilterAbout **);
        auto factory = reinterpret_cast<Factory>(
            reinterpret_cast<void *>(GetProcAddress(m_module.get(), "CreateProbeAbout")));
        ComPtr<ITRV7FilterAbout> about;
        EXPECT_EQ(S_OK, factory(about.GetAddressOf()));
        return about;
    }

    // The counter lives in the DLL and covers all objects made there, not just those made through
    // this ProbeModule.
    long Alive() const
    {
        using Count = long (*)();
        auto count = reinterpret_cast<Count>(
            reinterpret_cast<void *>(GetProcAddress(m_module.get(), "ProbeAboutObjectsAlive")));
        return count();
    }

private:
    UniqueHmodule m_module;
};

// Every item in order, up to the first result that is not S_OK.
Items AllItems(ITRV7FilterAbout *about, HRESULT *end = nullptr)
{
    Items items;
    for (DWORD index = 0;; ++index) {
        // Both are preset again on every round, so the null checks at the end prove that the last
        // call itself wrote null.
        BSTR name = kUntouched, value = kUntouched;
        const HRESULT hr = about->GetVersionItem(index, &name, &value);
        // The end of the list is VFW_S_NO_MORE_ITEMS, a success code. A SUCCEEDED test would not
        // stop there, hence the comparison with S_OK.
        if (hr != S_OK) {
            EXPECT_EQ(nullptr, name);
            EXPECT_EQ(nullptr, value);
            if (end != nullptr)
                *end = hr;
            return items;
        }
        items.emplace_back(Take(name), Take(value));
    }
}

// Asks for the comments alone and leaves the four numbers out as null. The string passes through
// Take, so callers have nothing to free.
std::wstring Comments(ITRV7FilterAbout *about)
{
    BSTR comments = kUntouched;
    EXPECT_EQ(S_OK, about->GetVersionInfo(nullptr, nullptr, nullptr, nullptr, &comments));
    return Take(comments);
}

// The empty wide literal in front makes the joined literal wide, whatever the macro's own text is:
// L"" "1.0" is L"1.0".
const wchar_t kVersion[] = L"" TRV7_VERSION_TEXT;
const wchar_t kDescription[] = L"" TRV7_PRODUCT_DESCRIPTION;
const wchar_t kModuleName[] = L"" TRV7_MODULE_FILE_NAME;

// Order and repetition both count: Product Version and File Version stand at 0 and 1 and again at
// 5 and 6, and the object is expected to list both pairs. Tests below use fixed positions in this
// list, 3 for Company Name and 7 for Comments, so a new entry in front of them shifts those tests.
const Items kRealItems = {
    {L"Product Version", kVersion},
    {L"File Version", kVersion},
    {L"Product Name", kDescription},
    {L"Company Name", L"TRV7 GmbH"},
    {L"Legal Copyright", L"" TRV7_COPYRIGHT},
    {L"Product Version", kVersion},
    {L"File Version", kVersion},
    {L"Comments", L"visit https://trv7.example.com"},
    {L"Original Filename", kModuleName},
    {L"Internal Name", kModuleName},
    {L"File Description", kDescription},
};

class RealBlock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Create would call through a null pointer if the DLL were not loaded. A failed ASSERT in
        // SetUp also keeps the test body from running.
        ASSERT_TRUE(module.Loaded());
        about = module.Create();
        ASSERT_NE(nullptr, about.Get());
    }
    // Members are destroyed in reverse order, so about is released before module checks for leaks
    // and lets the DLL go. Swapping the two would report a leak.
    ProbeModule module{L"about_block_real.dll"};
    ComPtr<ITRV7FilterAbout> about;
};

TEST_F(RealBlock, ItemsInOrderThenNoMore)
{
    HRESULT end = S_OK;
    EXPECT_EQ(kRealItems, AllItems(about.Get(), &end));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, end);
    ASSERT_EQ(11u, kRealItems.size());

    // 11 is the first index past the end. The two large values guard against a signed comparison,
    // in which 0xFFFFFFFF would be -1 and count as below 11.
    for (DWORD index : {11u, 12u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        BSTR name = kUntouched, value = kUntouched;
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, about->GetVersionItem(index, &name, &value)) << index;
        EXPECT_EQ(nullptr, name);
        EXPECT_EQ(nullptr, value);
    }
}

TEST_F(RealBlock, VersionNumbersAndComments)
{
    // No expected number is 99, so a field the call failed to write shows up.
    DWORD major = 99, minor = 99, build = 99, revision = 99;
    BSTR comments = kUntouched;
    ASSERT_EQ(S_OK, about->GetVersionInfo(&major, &minor, &build, &revision, &comments));
    EXPECT_EQ(1u, major);
    EXPECT_EQ(0u, minor);
    EXPECT_EQ(8u, build);
    EXPECT_EQ(1027u, revision);
    EXPECT_EQ(L"visit https://trv7.example.com", Take(comments));

    EXPECT_EQ(L"visit https://trv7.example.com", Comments(about.Get()));
    // Every out-parameter is optional, even all at once; the next call asks for a number from the
    // middle alone.
    EXPECT_EQ(S_OK, about->GetVersionInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
    DWORD onlyBuild = 0;
    EXPECT_EQ(S_OK, about->GetVersionInfo(nullptr, nullptr, &onlyBuild, nullptr, nullptr));
    EXPECT_EQ(8u, onlyBuild);
}

TEST_F(RealBlock, CompanyInfoSkipsEveryNullOutParameter)
{
    const std::wstring expected[] = {L"TRV7 GmbH", L"TRV7 GmbH", L"https://trv7.example.com"};
    // Each of the 8 masks is one choice of pointers, with bit i standing for parameter i. Mask 5,
    // binary 101, passes the first and third and leaves the second null, so texts[1] must still
    // hold the preset.
    for (int mask = 0; mask < 8; ++mask) {
        BSTR texts[3] = {kUntouched, kUntouched, kUntouched};
        BSTR *outs[3];
        for (int i = 0; i < 3; ++i)
            outs[i] = (mask & (1 << i)) ? &texts[i] : nullptr;
        ASSERT_EQ(S_OK, about->GetCompanyInfo(outs[0], outs[1], outs[2])) << mask;
        for (int i = 0; i < 3; ++i) {
            if (outs[i] != nullptr) {
                EXPECT_EQ(expected[i], Take(texts[i])) << mask << " " << i;
            } else {
                EXPECT_EQ(kUntouched, texts[i]) << mask << " " << i;
            }
        }
    }
}

// A null pointer leaves the other out-parameter as it was, whereas an index past the end sets both
// to null. The last call has both faults and must answer E_POINTER, so the pointers are checked
// before the index.
TEST_F(RealBlock, NullItemPointersAreRefusedFirst)
{
    BSTR value = kUntouched, name = kUntouched;
    EXPECT_EQ(E_POINTER, about->GetVersionItem(0, nullptr, &value));
    EXPECT_EQ(kUntouched, value);
    EXPECT_EQ(E_POINTER, about->GetVersionItem(0, &name, nullptr));
    EXPECT_EQ(kUntouched, name);
    EXPECT_EQ(E_POINTER, about->GetVersionItem(99, nullptr, nullptr));
}

TEST_F(RealBlock, EachObjectHandsOutItsOwnStrings)
{
    ComPtr<ITRV7FilterAbout> other = module.Create();
    BSTR a = nullptr, b = nullptr, va = nullptr, vb = nullptr;
    ASSERT_EQ(S_OK, about->GetVersionItem(3, &a, &va));
    ASSERT_EQ(S_OK, other->GetVersionItem(3, &b, &vb));
    // On BSTRs these compare addresses, not text. All the strings are still allocated here, so
    // equal addresses would mean a shared string and not a reused block; the texts are compared,
    // and the strings freed, by Take further down.
    EXPECT_NE(a, b);
    EXPECT_NE(va, vb);
    BSTR again = nullptr, vagain = nullptr;
    ASSERT_EQ(S_OK, about->GetVersionItem(3, &again, &vagain));
    EXPECT_NE(a, again) << "every call makes new strings";
    EXPECT_EQ(Take(a), Take(again));
    EXPECT_EQ(Take(va), Take(vagain));
    EXPECT_EQ(Take(b), L"Company Name");
    EXPECT_EQ(Take(vb), L"TRV7 GmbH");
}

// The two items expected in front of every block's own strings, even when the block has no strings
// to add.
Items FixedItems(const wchar_t *product, const wchar_t *file)
{
    return {{L"Product Version", product}, {L"File Version", file}};
}

Items Join(Items a, const Items &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What one probe DLL must show. The fileVersion numbers are in the order major, minor, build,
// revision, and comments is the text Take returns, so (null) means that the call handed out no
// string.
struct BlockCase
{
    const wchar_t *module;
    Items items;
    DWORD fileVersion[4];
    const wchar_t *comments;
};

TEST(VersionBlocks, ItemsOfOtherBlocks)
{
    const BlockCase cases[] = {
        {L"about_block_mainkeys.dll",
         Join(FixedItems(L"2.3.4.5", L"6.7.8.9"), {{L"Product Version", L"2.3 main"},
                                                    {L"File Version", L"6.7 main"},
                                                    {L"Product Name", L"Main Product"}}),
         {6, 7, 8, 9},
         L"(null)"},
        {L"about_block_empty.dll", FixedItems(L"3.1.4.1", L"3.1.4.1"), {3, 1, 4, 1}, L"(null)"},
        {L"about_block_two.dll",
         Join(FixedItems(L"1.2.3.4", L"1.2.3.4"), {{L"Company Name", L"Erste GmbH"}}),
         {1, 2, 3, 4},
         L"(null)"},
    };
    for (const auto &c : cases) {
        ProbeModule module(c.module);
        ASSERT_TRUE(module.Loaded()) << c.module;
        // Declared after module, so each round releases the object before that round's DLL goes.
        ComPtr<ITRV7FilterAbout> about = module.Create();
        HRESULT end = S_OK;
        EXPECT_EQ(c.items, AllItems(about.Get(), &end)) << c.module;
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, end);

        DWORD v[4] = {};
        BSTR comments = kUntouched;
        EXPECT_EQ(S_OK, about->GetVersionInfo(&v[0], &v[1], &v[2], &v[3], &comments));
        EXPECT_EQ(c.comments, Take(comments)) << c.module;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.fileVersion[i], v[i]) << c.module << " " << i;
    }
}

// Makes exactly four calls, a number that AFailedReadIsTriedAgainByTheNextCall relies on. The
// first two operations must leave their outputs untouched on failure, while GetVersionItem must
// set both of its outputs to null.
void ExpectEveryOperationFails(ITRV7FilterAbout *about)
{
    BSTR company = kUntouched, vendor = kUntouched, web = kUntouched;
    EXPECT_EQ(E_FAIL, about->GetCompanyInfo(&company, &vendor, &web));
    EXPECT_EQ(kUntouched, company);
    EXPECT_EQ(kUntouched, vendor);
    EXPECT_EQ(kUntouched, web);
    EXPECT_EQ(E_FAIL, about->GetCompanyInfo(nullptr, nullptr, nullptr));

    DWORD v[4] = {77, 77, 77, 77};
    BSTR comments = kUntouched;
    EXPECT_EQ(E_FAIL, about->GetVersionInfo(&v[0], &v[1], &v[2], &v[3], &comments));
    for (DWORD n : v)
        EXPECT_EQ(77u, n);
    EXPECT_EQ(kUntouched, comments);

    BSTR name = kUntouched, value = kUntouched;
    EXPECT_EQ(E_FAIL, about->GetVersionItem(0, &name, &value));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(nullptr, value);
}

TEST(VersionBlocks, ModuleWithoutABlock)
{
    ProbeModule module(L"about_block_none.dll");
    ASSERT_TRUE(module.Loaded());
    ComPtr<ITRV7FilterAbout> about = module.Create();
    ExpectEveryOperationFails(about.Get());
    // The second pass shows that an object whose load failed keeps reporting the failure and does
    // not pass for one with an empty list.
    ExpectEveryOperationFails(about.Get());
}

// Redirects one function that a loaded module imports, by rewriting its
// entry in the module's import address table; restores it when destroyed.
class ImportPatch
{
public:
    ImportPatch(HMODULE module, const char *dll, const char *function, void *replacement)
    {
        auto *base = reinterpret_cast<BYTE *>(module);
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        // A loaded module lies in memory at its relative virtual addresses, so adding base to an
        // offset from the headers gives a usable pointer.
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto *desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
             desc->Name != 0; ++desc) {
            if (lstrcmpiA(reinterpret_cast<const char *>(base + desc->Name), dll) != 0)
                continue;
            // The two tables run in parallel: the first still holds the imported names, the second
            // the addresses the loader filled in. The index of a matching name is therefore the
            // index of the slot to overwrite.
            auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + desc->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + desc->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An import by ordinal has no name to compare, and reading one would follow a
                // number as if it were an offset.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (lstrcmpA(reinterpret_cast<const char *>(byName->Name), function) == 0) {
                    // The original address is saved before the slot is overwritten; the destructor
                    // and Original() both depend on it. When no import matches, m_slot stays null
                    // and Applied() is false.
                    m_slot = &slots->u1.Function;
                    m_original = *m_slot;
                    Write(reinterpret_cast<ULONG_PTR>(replacement));
                    return;
                }
            }
        }
    }
    ~ImportPatch()
    {
        if (m_slot != nullptr)
            Write(m_original);
    }
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;

    bool Applied() const { return m_slot != nullptr; }
    void *Original() const { return reinterpret_cast<void *>(m_original); }

private:
    void Write(ULONG_PTR value)
    {
        DWORD old = 0;
        // The import table may sit in read-only memory, so the page is opened for this one write
        // and then gets its former protection back.
        VirtualProtect(m_slot, sizeof(*m_slot), PAGE_READWRITE, &old);
        *m_slot = value;
        VirtualProtect(m_slot, sizeof(*m_slot), old, &old);
    }

    decltype(IMAGE_THUNK_DATA::u1.Function) *m_slot = nullptr;
    ULONG_PTR m_original = 0;
};

// Counts the reads of version blocks, and fails them while asked to.
using ReadBlock = BOOL(WINAPI *)(LPCWSTR, DWORD, DWORD, LPVOID);
// CountingRead calls through this pointer, so SetUp must fill it before an about object first
// loads. The counter and the flag are atomic because the race test reads blocks from several
// threads.
ReadBlock s_realRead = nullptr;
std::atomic<long> s_reads{0};
std::atomic<bool> s_failReads{false};

BOOL WINAPI CountingRead(LPCWSTR path, DWORD handle, DWORD size, LPVOID data)
{
    // Counted before the forced failure, so failed attempts show in s_reads too.
    ++s_reads;
    if (s_failReads.load())
        return FALSE;
    return s_realRead(path, handle, size, data);
}

class CountedReads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.Loaded());
        ASSERT_TRUE(patch.Applied());
        s_realRead = reinterpret_cast<ReadBlock>(patch.Original());
        s_reads = 0;
        s_failReads = false;
    }
    // The flag is a global shared by the tests; left set, it would make the reads of the next one
    // fail.
    void TearDown() override { s_failReads = false; }

    ProbeModule module{L"about_block_real.dll"};
    // Declared after module, so the import is restored while the DLL is still loaded.
    ImportPatch patch{module.Handle(), "version.dll", "GetFileVersionInfoW",
                      reinterpret_cast<void *>(CountingRead)};
};

// Goes through all three operations and expects the real block's content from each, so one call
// makes well over ten requests to the object.
void UseEveryOperation(ITRV7FilterAbout *about)
{
    EXPECT_EQ(kRealItems, AllItems(about));
    EXPECT_EQ(L"visit https://trv7.example.com", Comments(about));
    BSTR web = nullptr;
    EXPECT_EQ(S_OK, about->GetCompanyInfo(nullptr, nullptr, &web));
    EXPECT_EQ(L"https://trv7.example.com", Take(web));
}

TEST_F(CountedReads, EachObjectReadsItsBlockOnce)
{
    ComPtr<ITRV7FilterAbout> first = module.Create();
    ComPtr<ITRV7FilterAbout> second = module.Create();
    // Loading waits for the first request. After that the object answers from what it kept, and
    // because nothing is shared between objects, the second one adds a read of its own.
    EXPECT_EQ(0, s_reads.load()) << "construction reads nothing";
    UseEveryOperation(first.Get());
    UseEveryOperation(first.Get());
    EXPECT_EQ(1, s_reads.load());
    UseEveryOperation(second.Get());
    EXPECT_EQ(2, s_reads.load());
}

TEST_F(CountedReads, AFailedReadIsTriedAgainByTheNextCall)
{
    ComPtr<ITRV7FilterAbout> about = module.Create();
    s_failReads = true;
    ExpectEveryOperationFails(about.Get());
    // Four failing calls give four reads, so a failure is not remembered. The call with a null
    // pointer adds none, and the many calls in UseEveryOperation add one, which makes 5.
    EXPECT_EQ(4, s_reads.load()) << "every call tried";

    s_failReads = false;
    BSTR value = kUntouched;
    EXPECT_EQ(E_POINTER, about->GetVersionItem(0, nullptr, &value));
    EXPECT_EQ(kUntouched, value);
    EXPECT_EQ(4, s_reads.load()) << "a refused call does not load";

    UseEveryOperation(about.Get());
    EXPECT_EQ(5, s_reads.load());
}

TEST_F(CountedReads, FirstLoadRacedFromManyThreadsReadsOnce)
{
    constexpr int kRounds = 30;
    constexpr int kThreads = 8;
    for (int round = 0; round < kRounds; ++round) {
        s_reads = 0;
        // An object loads only once, so every round needs a new one to race on.
        ComPtr<ITRV7FilterAbout> fresh = module.Create();
        std::atomic<int> waiting{kThreads};
        // Sized before the threads start: each thread writes its own element, and no vector grows
        // meanwhile.
        std::vector<Items> seen(kThreads);
        std::vector<std::wstring> comments(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // A starting gate: each thread counts itself in and spins until all eight have
                // arrived, so that their first calls fall close together.
                --waiting;
                while (waiting.load() > 0) {
                }
                // Even threads begin with GetVersionInfo and odd ones with GetVersionItem, so the
                // first load is raced through both operations.
                if (t % 2 == 0)
                    comments[t] = Comments(fresh.Get());
                seen[t] = AllItems(fresh.Get());
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Read after the joins, when no thread can still add to the count. A second load would
        // show as 2.
        ASSERT_EQ(1, s_reads.load()) << "round " << round;
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(kRealItems, seen[t]) << "round " << round << " thread " << t;
            if (t % 2 == 0) {
                ASSERT_EQ(L"visit https://trv7.example.com", comments[t]);
            }
        }
    }
}

// The string allocator keeps freed strings for reuse, which would hide them
// from the spy; it is switched off before the program makes any string.
const bool s_stringCacheOff = [] {
    using SetNoCache = void(WINAPI *)();
    // The function is looked up by name, so a system without it gives null; SetUp then fails the
    // spied tests, whose counts would mean nothing with the cache on.
    auto setNoCache = reinterpret_cast<SetNoCache>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"oleaut32.dll"), "SetOaNoCache")));
    if (setNoCache != nullptr)
        setNoCache();
    return setNoCache != nullptr;
}();

CTaskAllocatorSpy s_spy;

// Every string the about code makes is a block of the task allocator; when a
// test has released its objects and freed what it was handed, none is left.
class SpiedStrings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_stringCacheOff);
        ASSERT_TRUE(module.Loaded());
        ASSERT_TRUE(SUCCEEDED(m_com.emplace(COINIT_MULTITHREADED).Result()));
        // Cleared just before registration, so each test counts from zero. m_registered is set
        // last, and TearDown does not revoke a spy that was never registered.
        s_spy.Reset();
        ASSERT_EQ(S_OK, CoRegisterMallocSpy(&s_spy));
        m_registered = true;
    }
    void TearDown() override
    {
        if (m_registered) {
            // The test body's own ComPtrs are gone by now, so what is still outstanding has
            // leaked. The count is taken before the spy is revoked and COM is left.
            EXPECT_EQ(0, s_spy.Outstanding()) << "strings left behind";
            EXPECT_EQ(S_OK, CoRevokeMallocSpy());
        }
        m_com.reset();
    }

    // The allocations one call makes.
    template <class Call>
    static long AllocationsOf(Call call)
    {
        // The difference of two readings, so earlier allocations do not matter.
        const long before = s_spy.Allocations();
        call();
        return s_spy.Allocations() - before;
    }

    ProbeModule module{L"about_block_real.dll"};

private:
    std::optional<CComApartment> m_com;
    bool m_registered = false;
};

const std::wstring kCompanyTexts[] = {L"TRV7 GmbH", L"TRV7 GmbH", L"https://trv7.example.com"};

TEST_F(SpiedStrings, CallersOwnWhatTheyAreHandedAndNothingElseStays)
{
    ComPtr<ITRV7FilterAbout> about = module.Create();
    ASSERT_EQ(kRealItems, AllItems(about.Get()));
    // The baseline after loading: 11 items with a name and a value each make 22 blocks. Later
    // counts are this number plus whatever the caller holds at the time.
    const long kept = s_spy.Outstanding();
    EXPECT_EQ(2 * static_cast<long>(kRealItems.size()), kept) << "a name and a value per item";

    BSTR name = nullptr, value = nullptr;
    ASSERT_EQ(S_OK, about->GetVersionItem(7, &name, &value));
    EXPECT_EQ(kept + 2, s_spy.Outstanding());
    EXPECT_EQ(L"Comments", Take(name));
    // Called only to free the string; its text is not checked here.
    Take(value);

    BSTR comments = nullptr;
    ASSERT_EQ(S_OK, about->GetVersionInfo(nullptr, nullptr, nullptr, nullptr, &comments));
    // Any string the search for the comments needed for itself must be freed by now, or the count
    // would be higher than 23.
    EXPECT_EQ(kept + 1, s_spy.Outstanding()) << "only the comments stay with the caller";
    Take(comments);

    BSTR texts[3] = {};
    ASSERT_EQ(S_OK, about->GetCompanyInfo(&texts[0], &texts[1], &texts[2]));
    EXPECT_EQ(kept + 3, s_spy.Outstanding());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kCompanyTexts[i], Take(texts[i]));

    HRESULT end = S_OK;
    EXPECT_EQ(kRealItems, AllItems(about.Get(), &end));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, end);
    // The temporary object lives to the end of this statement, so its whole store is made and
    // freed here, and the count below must be back at the baseline.
    EXPECT_EQ(L"visit https://trv7.example.com", Comments(module.Create().Get()))
        << "an object that loads and goes at once";
    EXPECT_EQ(kept, s_spy.Outstanding());

    about.Reset();
    EXPECT_EQ(0, s_spy.Outstanding()) << "the store frees its items";
}

TEST_F(SpiedStrings, CallsThatHandOutNoStringAllocateNone)
{
    ComPtr<ITRV7FilterAbout> about = module.Create();
    // Loads the block first, so that the strings made by loading are not charged to the calls
    // measured below.
    ASSERT_EQ(kRealItems, AllItems(about.Get()));
    EXPECT_EQ(0, AllocationsOf([&] {
                  EXPECT_EQ(S_OK, about->GetCompanyInfo(nullptr, nullptr, nullptr));
                  EXPECT_EQ(S_OK, about->GetVersionInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
                  BSTR name = nullptr, value = nullptr;
                  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, about->GetVersionItem(11, &name, &value));
                  EXPECT_EQ(E_POINTER, about->GetVersionItem(0, nullptr, &value));
              }));

    ProbeModule none(L"about_block_none.dll");
    ASSERT_TRUE(none.Loaded());
    ComPtr<ITRV7FilterAbout> blockless = none.Create();
    // A load that finds no block must not make strings on its way to failing either.
    EXPECT_EQ(0, AllocationsOf([&] { ExpectEveryOperationFails(blockless.Get()); }));
}

TEST_F(SpiedStrings, AFailedStringWhileLoadingLeavesTheStoreToStartOver)
{
    // A trial run on a new object counts the allocations of loading plus the two copies handed
    // out. The loop then fails each of them in turn, with a new object every time.
    const long total = AllocationsOf([&] {
        BSTR name = nullptr, value = nullptr;
        EXPECT_EQ(S_OK, module.Create()->GetVersionItem(0, &name, &value));
        Take(name);
        Take(value);
    });
    ASSERT_GT(total, 2);
    // The last two are the copies handed to the caller.
    for (long n = 1; n <= total; ++n) {
        ComPtr<ITRV7FilterAbout> about = module.Create();
        s_spy.FailAllocation(n);
        BSTR name = nullptr, value = nullptr;
        const HRESULT hr = about->GetVersionItem(0, &name, &value);
        // Proves that the nth allocation was reached and refused; otherwise the round would have
        // tested an ordinary call.
        ASSERT_TRUE(s_spy.Failed()) << n;
        // If total were 24, failures 1 to 22 would hit the loading and give E_OUTOFMEMORY, 23 the
        // copy of the name and 24 the copy of the value, both E_FAIL. Only in the last case does
        // the caller already hold the name.
        EXPECT_EQ(n < total - 1 ? E_OUTOFMEMORY : E_FAIL, hr) << n;
        EXPECT_EQ(n == total ? L"Product Version" : L"(null)", Take(name)) << n;
        EXPECT_EQ(nullptr, value) << n;

        // The same object must now load in full: items left over from the failed attempt would
        // appear twice, and a load wrongly marked as done would leave the list short.
        EXPECT_EQ(kRealItems, AllItems(about.Get())) << n;
        about.Reset();
        EXPECT_EQ(0, s_spy.Outstanding()) << n;
    }
}

TEST_F(SpiedStrings, CommentsSearchFailsOnlyOnItsWorkingStrings)
{
    ComPtr<ITRV7FilterAbout> about = module.Create();
    ASSERT_EQ(kRealItems, AllItems(about.Get()));
    const long kept = s_spy.Outstanding();
    // The object is already loaded, so this counts only the search and the final copy.
    const long total = AllocationsOf([&] { Comments(about.Get()); });
    ASSERT_GT(total, 1);
    // The last one is the copy of the value handed to the caller.
    for (long n = 1; n <= total; ++n) {
        s_spy.FailAllocation(n);
        DWORD build = 0;
        BSTR comments = kUntouched;
        const HRESULT hr = about->GetVersionInfo(nullptr, nullptr, &build, nullptr, &comments);
        ASSERT_TRUE(s_spy.Failed()) << n;
        // A failed working string ends the call with E_OUTOFMEMORY, but a failed final copy still
        // gives S_OK with null comments. The build number is written in both cases.
        EXPECT_EQ(n < total ? E_OUTOFMEMORY : S_OK, hr) << n;
        EXPECT_EQ(nullptr, comments) << n;
        EXPECT_EQ(8u, build) << n;
        EXPECT_EQ(kept, s_spy.Outstanding()) << n;
    }
    EXPECT_EQ(L"visit https://trv7.example.com", Comments(about.Get()));
}

TEST_F(SpiedStrings, CompanyTextThatCannotBeMadeEndsTheCall)
{
    ComPtr<ITRV7FilterAbout> about = module.Create();
    // Loads the block without asking for a text, so the three allocations failed below are the
    // texts themselves.
    ASSERT_EQ(S_OK, about->GetCompanyInfo(nullptr, nullptr, nullptr));
    const long kept = s_spy.Outstanding();
    for (long n = 1; n <= 3; ++n) {
        s_spy.FailAllocation(n);
        // Preset to null and not to kUntouched, because Take frees whatever it finds in the
        // entries the call did not reach.
        BSTR texts[3] = {};
        EXPECT_EQ(E_OUTOFMEMORY, about->GetCompanyInfo(&texts[0], &texts[1], &texts[2])) << n;
        // With n = 3 the first two texts were made and the third is null; with n = 1 all three are
        // null.
        for (long i = 0; i < 3; ++i) {
            // The texts made before the failure stay with the caller.
            EXPECT_EQ(i + 1 < n ? kCompanyTexts[i] : L"(null)", Take(texts[i])) << n << " " << i;
        }
        EXPECT_EQ(kept, s_spy.Outstanding()) << n;
    }
}

} // namespace
