#include "platform/baseclasses/CPersistStream.h"
#include "platform/baseclasses/CUnknown.h"

#include "CFailingStream.h"

#include <gtest/gtest.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// {9C0D1B6A-3E52-4F0B-8A47-2D6E1F0A9B11}
const CLSID CLSID_PersistTestObject = {0x9c0d1b6a, 0x3e52, 0x4f0b, {0x8a, 0x47, 0x2d, 0x6e, 0x1f, 0x0a, 0x9b, 0x11}};

// A filter-like owner that mixes CPersistStream into its own COM identity
// and records what the base class asked of it.
class CTestPersist : public CUnknown, public CPersistStream
{
public:
    CTestPersist() noexcept : CUnknown(L"Persist test", nullptr), CPersistStream(nullptr, nullptr) {}

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv && (IsEqualIID(riid, IID_IPersistStream) || IsEqualIID(riid, IID_IPersist)))
            return GetInterface(static_cast<IPersistStream *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetClassID(CLSID *clsid) override
    {
        *clsid = CLSID_PersistTestObject;
        return S_OK;
    }

    HRESULT WriteToStream(IStream *stream) override
    {
        if (m_throwOnWrite)
            throw std::bad_alloc();
        if (FAILED(m_writeResult))
            return m_writeResult;
        return stream->Write(m_payload.data(), static_cast<ULONG>(m_payload.size() * sizeof(WCHAR)), nullptr);
    }

    HRESULT ReadFromStream(IStream *stream) override
    {
        ++m_reads;
        WCHAR next = 0;
        ULONG read = 0;
        stream->Read(&next, sizeof(next), &read);
        m_nextChar = read == sizeof(next) ? next : 0;
        return S_OK;
    }

    int SizeMax() override { return m_sizeMax; }
    DWORD GetSoftwareVersion() override { return m_version; }

    DWORD FileVersion() const { return m_dwFileVersion; }

    DWORD m_version = 0;
    int m_sizeMax = 0;
    std::wstring m_payload;
    HRESULT m_writeResult = S_OK;
    bool m_throwOnWrite = false;
    int m_reads = 0;
    WCHAR m_nextChar = 0;
};

class PersistStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_object = new CTestPersist;
        m_object->NonDelegatingAddRef();
        ASSERT_EQ(m_object->QueryInterface(IID_IPersistStream, reinterpret_cast<void **>(m_persist.GetAddressOf())),
                  S_OK);
    }

    void TearDown() override
    {
        m_persist.Reset();
        EXPECT_EQ(m_object->NonDelegatingRelease(), 0u);
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }

    static ComPtr<IStream> NewStream()
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), S_OK);
        return stream;
    }

    // A stream holding the given characters as UTF-16LE, read from the start.
    static ComPtr<IStream> StreamOf(const std::wstring &text)
    {
        ComPtr<IStream> stream = NewStream();
        EXPECT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(WCHAR)), nullptr), S_OK);
        Rewind(stream.Get());
        return stream;
    }

    static void Rewind(IStream *stream)
    {
        LARGE_INTEGER zero = {};
        EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    }

    static std::vector<BYTE> Bytes(IStream *stream)
    {
        HGLOBAL memory = nullptr;
        EXPECT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
        STATSTG stat = {};
        EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        const auto *data = static_cast<const BYTE *>(GlobalLock(memory));
        std::vector<BYTE> bytes(data, data + stat.cbSize.LowPart);
        GlobalUnlock(memory);
        return bytes;
    }

    static std::vector<BYTE> Utf16(const std::string &ascii)
    {
        std::vector<BYTE> bytes;
        for (char c : ascii) {
            bytes.push_back(static_cast<BYTE>(c));
            bytes.push_back(0);
        }
        return bytes;
    }

    CTestPersist *m_object = nullptr;
    ComPtr<IPersistStream> m_persist;
};

TEST_F(PersistStreamTest, SavesTheVersionHeaderAsTwelveUtf16Characters)
{
    const struct
    {
        DWORD version;
        const char *header;
    } cases[] = {
        {0, "00000000000 "},
        {7, "00000000007 "},
        {123456789, "00123456789 "},
        {static_cast<DWORD>(INT_MAX), "02147483647 "},
        {static_cast<DWORD>(-1), "-0000000001 "},
        {static_cast<DWORD>(INT_MIN), "-2147483648 "},
    };
    for (const auto &c : cases) {
        m_object->m_version = c.version;
        ComPtr<IStream> stream = NewStream();
        ASSERT_EQ(m_persist->Save(stream.Get(), TRUE), S_OK);
        EXPECT_EQ(Bytes(stream.Get()), Utf16(c.header)) << c.header;

        Rewind(stream.Get());
        ASSERT_EQ(m_persist->Load(stream.Get()), S_OK) << c.header;
        EXPECT_EQ(m_object->FileVersion(), c.version) << c.header;
    }
}

TEST_F(PersistStreamTest, SaveWritesTheOwnDataAfterTheHeader)
{
    m_object->m_payload = L"ab";
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(m_persist->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(Bytes(stream.Get()), Utf16("00000000000 ab"));
}

TEST_F(PersistStreamTest, LoadAcceptsEachTerminatorAndLeavesTheRestToTheOwner)
{
    const std::wstring headers[] = {
        std::wstring(L"00000000042 X"), std::wstring(L"42\tX"), std::wstring(L"42\rX"),
        std::wstring(L"42\nX"), std::wstring(L"42\0X", 4),
    };
    for (const auto &header : headers) {
        m_object->m_reads = 0;
        ASSERT_EQ(m_persist->Load(StreamOf(header).Get()), S_OK);
        EXPECT_EQ(m_object->FileVersion(), 42u);
        EXPECT_EQ(m_object->m_reads, 1);
        EXPECT_EQ(m_object->m_nextChar, L'X') << "the terminator is consumed, nothing more";
    }
    ASSERT_EQ(m_persist->Load(StreamOf(L"-17 ").Get()), S_OK);
    EXPECT_EQ(m_object->FileVersion(), static_cast<DWORD>(-17));
}

TEST_F(PersistStreamTest, LoadRefusesAMalformedHeaderWithoutReadingOn)
{
    const wchar_t *headers[] = {
        L"000000a0000 ", L"12x", L"--1 ", L"1-2 ", L"+5 ", L"12,", L"99999999999 ", L"2147483648 ", L"-2147483649 ",
    };
    for (const wchar_t *header : headers) {
        m_object->m_reads = 0;
        EXPECT_EQ(m_persist->Load(StreamOf(header).Get()), VFW_E_INVALID_FILE_FORMAT) << header;
        EXPECT_EQ(m_object->m_reads, 0) << header;
        EXPECT_EQ(m_object->FileVersion(), 0u) << header;
    }
}

TEST_F(PersistStreamTest, LoadReportsAReadThatFailsOrEndsEarly)
{
    // A memory stream reads nothing past its end and still answers S_OK.
    EXPECT_EQ(m_persist->Load(StreamOf(L"").Get()), E_FAIL);
    EXPECT_EQ(m_persist->Load(StreamOf(L"0000").Get()), E_FAIL);
    CFailingStream failing(StreamOf(L"00000000000").Get(), {ULONG_MAX, S_OK, 0, STG_E_READFAULT});
    EXPECT_EQ(m_persist->Load(&failing), STG_E_READFAULT);
    EXPECT_EQ(failing.References(), 1u);
    CFailingStream halfCharacter(StreamOf(L"00000000000").Get(), {ULONG_MAX, S_OK, 1, S_OK});
    EXPECT_EQ(m_persist->Load(&halfCharacter), E_FAIL);
    EXPECT_EQ(halfCharacter.References(), 1u);
    EXPECT_EQ(m_object->m_reads, 0);
    EXPECT_EQ(m_persist->Load(nullptr), E_POINTER);
}

TEST_F(PersistStreamTest, DirtyFlagFollowsSetDirtyAndSuccessfulSaves)
{
    EXPECT_EQ(m_persist->IsDirty(), S_FALSE);
    m_object->SetDirty(TRUE);
    EXPECT_EQ(m_persist->IsDirty(), S_OK);
    ASSERT_EQ(m_persist->Save(NewStream().Get(), TRUE), S_OK);
    EXPECT_EQ(m_persist->IsDirty(), S_FALSE);
    ASSERT_EQ(m_persist->Save(NewStream().Get(), FALSE), S_OK);
    EXPECT_EQ(m_persist->IsDirty(), S_OK) << "a save that keeps the flag sets it";

    // Loading never changes it, in either state.
    ASSERT_EQ(m_persist->Load(StreamOf(L"0 ").Get()), S_OK);
    EXPECT_EQ(m_persist->IsDirty(), S_OK);
    m_object->SetDirty(FALSE);
    ASSERT_EQ(m_persist->Load(StreamOf(L"0 ").Get()), S_OK);
    EXPECT_EQ(m_persist->IsDirty(), S_FALSE);
}

TEST_F(PersistStreamTest, FailedSaveReturnsItsCodeAndKeepsTheFlag)
{
    m_object->SetDirty(TRUE);
    CFailingStream refusing(NewStream().Get(), {0, STG_E_MEDIUMFULL});
    EXPECT_EQ(m_persist->Save(&refusing, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(refusing.References(), 1u);
    CFailingStream shortWrite(NewStream().Get(), {10, S_OK});
    EXPECT_EQ(m_persist->Save(&shortWrite, TRUE), E_FAIL);
    EXPECT_EQ(shortWrite.References(), 1u);
    m_object->m_writeResult = E_ABORT;
    EXPECT_EQ(m_persist->Save(NewStream().Get(), TRUE), E_ABORT);
    m_object->m_writeResult = S_OK;
    m_object->m_throwOnWrite = true;
    EXPECT_EQ(m_persist->Save(NewStream().Get(), TRUE), E_OUTOFMEMORY);
    EXPECT_EQ(m_persist->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(m_persist->IsDirty(), S_OK);

    m_object->SetDirty(FALSE);
    m_object->m_throwOnWrite = false;
    m_object->m_writeResult = E_ABORT;
    EXPECT_EQ(m_persist->Save(NewStream().Get(), FALSE), E_ABORT);
    EXPECT_EQ(m_persist->IsDirty(), S_FALSE);
}

TEST_F(PersistStreamTest, SizeMaxIsTheHeaderPlusTheOwnersLimit)
{
    const struct
    {
        int own;
        ULONGLONG expected;
    } cases[] = {{0, 24}, {100, 124}, {2097152, 2097176}, {-5, 24}};
    for (const auto &c : cases) {
        m_object->m_sizeMax = c.own;
        ULARGE_INTEGER size;
        size.QuadPart = ~0ull;
        ASSERT_EQ(m_persist->GetSizeMax(&size), S_OK);
        EXPECT_EQ(size.QuadPart, c.expected) << c.own;
        EXPECT_EQ(size.HighPart, 0u);
    }
    EXPECT_EQ(m_persist->GetSizeMax(nullptr), E_POINTER);
}

TEST_F(PersistStreamTest, InterfaceReferencesBelongToTheOwner)
{
    ComPtr<IPersist> persist;
    ASSERT_EQ(m_persist.As(&persist), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_PersistTestObject));
    // The owner plus the fixture's two interface pointers.
    EXPECT_EQ(m_persist->AddRef(), 4u);
    EXPECT_EQ(m_persist->Release(), 3u);
}

} // namespace
