// Settings stream persistence: the version header, the settings records,
// their limits, and streams that fail or come up short.
#include "CFailingStream.h"
#include "CTextTestFilter.h"
#include "framework/SettingsRecord.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kHeader[] = L"00000000000 ";
constexpr ULONG kHeaderBytes = 24;

ComPtr<IStream> MemoryStream()
{
    ComPtr<IStream> stream;
    EXPECT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

ComPtr<IStream> StreamHolding(const std::wstring &text, ULONG cbExtra = 0)
{
    ComPtr<IStream> stream = MemoryStream();
    const std::vector<BYTE> extra(cbExtra, 'x');
    EXPECT_HRESULT_SUCCEEDED(
        stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(wchar_t)), nullptr));
    if (cbExtra) {
        EXPECT_HRESULT_SUCCEEDED(stream->Write(extra.data(), cbExtra, nullptr));
    }
    EXPECT_HRESULT_SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    return stream;
}

// Everything the stream holds, as wide characters (a trailing odd byte is
// not expected).
std::wstring Contents(IStream *stream)
{
    HGLOBAL memory = nullptr;
    EXPECT_HRESULT_SUCCEEDED(GetHGlobalFromStream(stream, &memory));
    STATSTG stat{};
    EXPECT_HRESULT_SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    const auto *data = static_cast<const wchar_t *>(GlobalLock(memory));
    std::wstring text(data, static_cast<size_t>(stat.cbSize.QuadPart / sizeof(wchar_t)));
    GlobalUnlock(memory);
    return text;
}

std::wstring Record(const std::wstring &length, const std::wstring &text)
{
    return length + text + std::wstring(1, L'\0');
}

class SettingsStream : public ComTest
{
};

TEST_F(SettingsStream, PlainTemplateSavesTheHeaderAlone)
{
    OwnedFilter<CPlainTestFilter> object;
    auto persist = object.As<IPersistStream>();
    ComPtr<IStream> stream = MemoryStream();
    ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
    EXPECT_EQ(std::wstring(kHeader), Contents(stream.Get()));

    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
    EXPECT_EQ(2097176u, size.LowPart);
    EXPECT_EQ(0u, size.HighPart);

    persist.Reset();
    EXPECT_EQ(0u, object.Release());
}

TEST_F(SettingsStream, ThreeCharactersMakeATwentyByteRecord)
{
    OwnedFilter<CTextTestFilter> object;
    object.filter->SetNames({L"X"});
    object.filter->texts[L"X"] = L"abc";
    ComPtr<IStream> stream = MemoryStream();
    ASSERT_EQ(S_OK, object.As<IPersistStream>()->Save(stream.Get(), TRUE));
    const std::wstring saved = Contents(stream.Get());
    ASSERT_EQ(kHeaderBytes + 20, saved.size() * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(kHeader) + Record(L"000008", L"abc"), saved);
    EXPECT_EQ(0u, object.Release());
}

TEST_F(SettingsStream, RecordsRoundTripByPosition)
{
    const std::vector<std::wstring> texts = {L"1", L"100% <set value=\"%s\"/>",
                                             std::wstring(499998, L'w')};
    OwnedFilter<CTextTestFilter> saver;
    saver.filter->SetNames({L"A", L"B", L"C"});
    saver.filter->texts = {{L"A", texts[0]}, {L"B", texts[1]}, {L"C", texts[2]}};
    ComPtr<IStream> stream = MemoryStream();
    ASSERT_EQ(S_OK, saver.As<IPersistStream>()->Save(stream.Get(), TRUE));
    EXPECT_EQ(0u, saver.Release());

    ASSERT_HRESULT_SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    OwnedFilter<CTextTestFilter> loader;
    loader.filter->SetNames({L"A", L"B", L"C"});
    EXPECT_EQ(S_OK, loader.As<IPersistStream>()->Load(stream.Get()));
    EXPECT_EQ(texts, loader.filter->received);
    EXPECT_EQ(0, loader.filter->incompleteCalls);
    EXPECT_EQ(0u, loader.Release());
}

// A name without text leaves no record, so the next record moves onto it
// when loading, and the stream ends early.
TEST_F(SettingsStream, NamesWithoutTextShiftTheRecords)
{
    const struct
    {
        const char *what;
        bool emptyText; // else GetXMLSettings fails for A
    } cases[] = {{"A fails", false}, {"A has empty text", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OwnedFilter<CTextTestFilter> saver;
        saver.filter->SetNames({L"A", L"B"});
        saver.filter->texts[L"B"] = L"btext";
        if (c.emptyText)
            saver.filter->texts[L"A"] = L"";
        ComPtr<IStream> stream = MemoryStream();
        ASSERT_EQ(S_OK, saver.As<IPersistStream>()->Save(stream.Get(), TRUE));
        EXPECT_EQ(std::wstring(kHeader) + Record(L"000012", L"btext"), Contents(stream.Get()));
        EXPECT_EQ(0u, saver.Release());

        ASSERT_HRESULT_SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
        OwnedFilter<CTextTestFilter> loader;
        loader.filter->SetNames({L"A", L"B"});
        EXPECT_EQ(E_FAIL, loader.As<IPersistStream>()->Load(stream.Get()));
        EXPECT_EQ(std::vector<std::wstring>{L"btext"}, loader.filter->received);
        EXPECT_EQ(0, loader.filter->incompleteCalls);
        EXPECT_EQ(0u, loader.Release());
    }
}

TEST_F(SettingsStream, NoNamesMeansNoRecords)
{
    for (HRESULT hrNames : {S_OK, E_OUTOFMEMORY}) {
        SCOPED_TRACE(hrNames);
        OwnedFilter<CTextTestFilter> object;
        object.filter->SetNames(hrNames == S_OK ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"X"},
                                hrNames);
        object.filter->texts[L"X"] = L"abc";
        ComPtr<IStream> stream = MemoryStream();
        EXPECT_EQ(S_OK, object.filter->WriteToStream(stream.Get()));
        EXPECT_EQ(std::wstring(), Contents(stream.Get()));
        ComPtr<IStream> records = StreamHolding(Record(L"000008", L"abc"));
        EXPECT_EQ(S_OK, object.filter->ReadFromStream(records.Get()));
        EXPECT_TRUE(object.filter->received.empty());
        EXPECT_EQ(0u, object.Release());
    }
}

TEST_F(SettingsStream, NullStreams)
{
    OwnedFilter<CTextTestFilter> object;
    EXPECT_EQ(E_POINTER, object.filter->WriteToStream(nullptr));
    EXPECT_EQ(E_POINTER, object.filter->ReadFromStream(nullptr));
    CDSFSimpleBuffer buffer;
    std::wstring text = L"old";
    EXPECT_EQ(E_POINTER, dsf::WriteSettingsRecord(nullptr, buffer, 0x200000, L"abc"));
    EXPECT_EQ(E_POINTER, dsf::ReadSettingsRecord(nullptr, buffer, 0x200000, text));
    EXPECT_EQ(0u, object.Release());
}

// A record that cannot be written fails the save and keeps the stream dirty:
// the host must not take a damaged stream for a saved filter.
struct WriteFailureCase
{
    const char *what;
    ULONG cbMaxRecord;
    std::wstring text;
    CFailingStream::Limits limits;
    HRESULT expected;
};

TEST_F(SettingsStream, FailedRecordWriteFailsTheSave)
{
    const WriteFailureCase cases[] = {
        {"record above the limit", 21, L"abcd", {}, E_OUTOFMEMORY},
        {"payload needs seven digits", 0x200000, std::wstring(499999, L'x'), {}, E_OUTOFMEMORY},
        {"short write", 0x200000, L"abc", {kHeaderBytes + 19, S_OK}, E_FAIL},
        {"failing write", 0x200000, L"abc", {kHeaderBytes, STG_E_MEDIUMFULL}, STG_E_MEDIUMFULL},
    };
    for (const WriteFailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        OwnedFilter<CTextTestFilter> object;
        object.filter->SetNames({L"X", L"Y"});
        object.filter->texts = {{L"X", c.text}, {L"Y", L"never"}};
        object.filter->SetMaxRecord(c.cbMaxRecord);
        object.filter->SetDirty(TRUE);
        auto persist = object.As<IPersistStream>();
        CFailingStream stream(MemoryStream().Get(), c.limits);
        EXPECT_EQ(c.expected, persist->Save(&stream, TRUE));
        EXPECT_EQ(S_OK, persist->IsDirty());
        EXPECT_EQ(1u, stream.References());
        persist.Reset();
        EXPECT_EQ(0u, object.Release());
    }
}

struct RecordSizeCase
{
    size_t chars;
    ULONG cbMaxRecord;
    HRESULT expected;
};

TEST_F(SettingsStream, RecordWriterLimits)
{
    const RecordSizeCase cases[] = {
        {0, 0x200000, E_INVALIDARG},
        {3, 20, S_OK},
        {3, 19, E_OUTOFMEMORY},
        {499998, 0x200000, S_OK},        // payload 999998 bytes
        {499999, 0x200000, E_OUTOFMEMORY}, // payload 1000000 bytes
        {499999, 0xFFFFFFFF, E_OUTOFMEMORY},
    };
    CDSFSimpleBuffer buffer;
    for (const RecordSizeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chars << " characters, limit " << c.cbMaxRecord);
        ComPtr<IStream> stream = MemoryStream();
        const std::wstring text(c.chars, L't');
        EXPECT_EQ(c.expected, dsf::WriteSettingsRecord(stream.Get(), buffer, c.cbMaxRecord, text.c_str()));
        const std::wstring written = Contents(stream.Get());
        if (c.expected == S_OK) {
            wchar_t length[7];
            swprintf(length, 7, L"%06u", static_cast<unsigned>(2 * c.chars + 2));
            EXPECT_EQ(Record(length, text), written);
        } else {
            EXPECT_TRUE(written.empty());
        }
    }
    EXPECT_EQ(E_INVALIDARG, dsf::WriteSettingsRecord(MemoryStream().Get(), buffer, 0x200000, nullptr));
}

struct ReadCase
{
    const char *what;
    std::wstring stream;
    ULONG cbExtra; // odd bytes behind the characters
    ULONG cbMaxRecord;
    HRESULT expected;
    std::wstring text;
};

TEST_F(SettingsStream, RecordReader)
{
    using namespace std::string_literals;
    const ReadCase cases[] = {
        {"whole record", Record(L"000008", L"abc"), 0, 20, S_OK, L"abc"},
        {"payload without NUL", L"000004ab", 0, 20, S_OK, L"ab"},
        {"text ends at the first NUL", L"000008a\0c\0"s, 0, 20, S_OK, L"a"},
        {"empty payload", L"000000", 0, 20, S_OK, L""},
        {"odd payload", L"000005ab", 1, 20, S_OK, L"ab"},
        {"payload at the limit", L"000020" + std::wstring(10, L'p'), 0, 20, S_OK, std::wstring(10, L'p')},
        {"payload above the limit", L"000022" + std::wstring(11, L'p'), 0, 20, E_INVALIDARG, L""},
        {"empty stream", L"", 0, 20, E_FAIL, L""},
        {"short length field", L"00000", 1, 20, E_FAIL, L""},
        {"short payload", L"000008ab", 0, 20, S_FALSE, L""},
        {"missing payload", L"000008", 0, 20, S_FALSE, L""},
        {"negative length", L"-00001", 0, 20, E_INVALIDARG, L""},
        {"letter in the length", L"00a008abc", 0, 20, E_INVALIDARG, L""},
        {"blank in the length", L" 00008abc", 0, 20, E_INVALIDARG, L""},
    };
    CDSFSimpleBuffer buffer;
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IStream> stream = StreamHolding(c.stream, c.cbExtra);
        std::wstring text = L"old";
        EXPECT_EQ(c.expected, dsf::ReadSettingsRecord(stream.Get(), buffer, c.cbMaxRecord, text));
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(SettingsStream, FailingReads)
{
    const struct
    {
        const char *what;
        ULONG cbReadable;
    } cases[] = {{"length field", 0}, {"payload", 12}, {"inside the payload", 16}};
    CDSFSimpleBuffer buffer;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CFailingStream stream(StreamHolding(Record(L"000008", L"abc")).Get(),
                              {ULONG_MAX, S_OK, c.cbReadable, STG_E_READFAULT});
        std::wstring text;
        EXPECT_EQ(S_FALSE, dsf::ReadSettingsRecord(&stream, buffer, 20, text));
        EXPECT_EQ(1u, stream.References());
    }
}

// A missing or cut record ends loading with S_FALSE after telling the filter.
TEST_F(SettingsStream, IncompleteSettingsOnLoad)
{
    const std::wstring saved = std::wstring(kHeader) + Record(L"000008", L"abc") + L"000010ab";
    const struct
    {
        const char *what;
        ULONG cbReadable;
        std::vector<std::wstring> received;
    } cases[] = {
        {"first length field fails", kHeaderBytes, {}},
        {"second length field fails", kHeaderBytes + 20, {L"abc"}},
        {"second payload is short", ULONG_MAX, {L"abc"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OwnedFilter<CTextTestFilter> object;
        object.filter->SetNames({L"A", L"B", L"C"});
        CFailingStream stream(StreamHolding(saved).Get(), {ULONG_MAX, S_OK, c.cbReadable, STG_E_READFAULT});
        EXPECT_EQ(S_FALSE, object.As<IPersistStream>()->Load(&stream));
        EXPECT_EQ(1, object.filter->incompleteCalls);
        EXPECT_EQ(c.received, object.filter->received);
        EXPECT_EQ(1u, stream.References());
        EXPECT_EQ(0u, object.Release());
    }
}

TEST_F(SettingsStream, RecordBufferIsReusedAcrossRecords)
{
    CDSFSimpleBuffer buffer;
    ComPtr<IStream> stream = MemoryStream();
    ASSERT_EQ(S_OK, dsf::WriteSettingsRecord(stream.Get(), buffer, 0x200000, L"a longer text"));
    ASSERT_EQ(S_OK, dsf::WriteSettingsRecord(stream.Get(), buffer, 0x200000, L"ab"));
    EXPECT_EQ(Record(L"000028", L"a longer text") + Record(L"000006", L"ab"), Contents(stream.Get()));

    ASSERT_HRESULT_SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    std::wstring text;
    ASSERT_EQ(S_OK, dsf::ReadSettingsRecord(stream.Get(), buffer, 0x200000, text));
    EXPECT_EQ(L"a longer text", text);
    ASSERT_EQ(S_OK, dsf::ReadSettingsRecord(stream.Get(), buffer, 0x200000, text));
    EXPECT_EQ(L"ab", text);
}

} // namespace
