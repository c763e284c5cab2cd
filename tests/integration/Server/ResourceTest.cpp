// The page's dialog template and title string, read back from the module.
#include "MeterModule.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct DialogItem
{
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    std::wstring windowClass;
    std::wstring text;
};

struct DialogTemplate
{
    DWORD style;
    short cx, cy;
    WORD menu;
    WORD windowClass;
    std::wstring caption;
    WORD pointSize;
    std::wstring font;
    std::vector<DialogItem> items;
};

// Reads the classic (not extended) dialog template layout.
class TemplateReader
{
public:
    TemplateReader(const BYTE *data, size_t size) : m_Data(data), m_Size(size) {}

    template <class T>
    T Read()
    {
        T value{};
        if (m_Pos + sizeof(T) > m_Size)
            throw std::out_of_range("dialog template ends early");
        std::memcpy(&value, m_Data + m_Pos, sizeof(T));
        m_Pos += sizeof(T);
        return value;
    }

    std::wstring ReadString()
    {
        std::wstring text;
        for (WCHAR c = Read<WCHAR>(); c != 0; c = Read<WCHAR>())
            text.push_back(c);
        return text;
    }

    // A class or title field: an ordinal (0xFFFF, value) or a string.
    std::wstring ReadNameOrOrdinal()
    {
        const WORD first = Read<WORD>();
        if (first == 0xFFFF) {
            switch (Read<WORD>()) {
            case 0x0080: return L"BUTTON";
            case 0x0081: return L"EDIT";
            case 0x0082: return L"STATIC";
            default: return L"#ordinal";
            }
        }
        m_Pos -= sizeof(WORD);
        return ReadString();
    }

    void AlignToDword() { m_Pos = (m_Pos + 3) & ~static_cast<size_t>(3); }

private:
    const BYTE *m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

DialogTemplate ParseDialog(const BYTE *data, size_t size)
{
    TemplateReader reader(data, size);
    DialogTemplate dialog{};
    dialog.style = reader.Read<DWORD>();
    reader.Read<DWORD>();
    const WORD count = reader.Read<WORD>();
    reader.Read<short>();
    reader.Read<short>();
    dialog.cx = reader.Read<short>();
    dialog.cy = reader.Read<short>();
    dialog.menu = reader.Read<WORD>();
    dialog.windowClass = reader.Read<WORD>();
    dialog.caption = reader.ReadString();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.Read<WORD>();
        dialog.font = reader.ReadString();
    }
    for (WORD i = 0; i < count; ++i) {
        reader.AlignToDword();
        DialogItem item{};
        item.style = reader.Read<DWORD>();
        reader.Read<DWORD>();
        item.x = reader.Read<short>();
        item.y = reader.Read<short>();
        item.cx = reader.Read<short>();
        item.cy = reader.Read<short>();
        item.id = reader.Read<WORD>();
        item.windowClass = reader.ReadNameOrOrdinal();
        item.text = reader.ReadNameOrOrdinal();
        const WORD extra = reader.Read<WORD>();
        for (WORD b = 0; b < extra; ++b)
            reader.Read<BYTE>();
        dialog.items.push_back(item);
    }
    return dialog;
}

std::wstring Upper(std::wstring text)
{
    for (auto &c : text)
        c = static_cast<wchar_t>(towupper(c));
    return text;
}

const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

TEST(ServerResources, PageDialogIsTemplate101InUsEnglish)
{
    MeterModule module;
    HRSRC found = FindResourceExW(module.Handle(), RT_DIALOG, MAKEINTRESOURCEW(101), kEnglishUs);
    ASSERT_NE(found, nullptr);
    const auto *data = static_cast<const BYTE *>(LockResource(LoadResource(module.Handle(), found)));
    ASSERT_NE(data, nullptr);
    const DialogTemplate dialog = ParseDialog(data, SizeofResource(module.Handle(), found));

    EXPECT_EQ(dialog.style, static_cast<DWORD>(WS_CHILD | DS_SETFONT));
    EXPECT_EQ(dialog.cx, 186);
    EXPECT_EQ(dialog.cy, 95);
    EXPECT_EQ(dialog.menu, 0);
    EXPECT_EQ(dialog.windowClass, 0);
    EXPECT_EQ(dialog.caption, L"");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.font, L"MS Sans Serif");

    const DWORD edit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
    const DWORD label = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
    const DialogItem expected[] = {
        {edit, 79, 31, 40, 14, 1000, L"EDIT", L""},
        {label, 51, 33, 20, 8, 0xFFFF, L"STATIC", L"Prop1"},
        {edit, 79, 49, 40, 14, 1001, L"EDIT", L""},
        {label, 51, 51, 20, 8, 0xFFFF, L"STATIC", L"Prop2"},
    };
    ASSERT_EQ(dialog.items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const DialogItem &got = dialog.items[i];
        const DialogItem &want = expected[i];
        EXPECT_EQ(got.style, want.style) << "control " << i;
        EXPECT_EQ(got.x, want.x) << "control " << i;
        EXPECT_EQ(got.y, want.y) << "control " << i;
        EXPECT_EQ(got.cx, want.cx) << "control " << i;
        EXPECT_EQ(got.cy, want.cy) << "control " << i;
        EXPECT_EQ(got.id, want.id) << "control " << i;
        EXPECT_EQ(Upper(got.windowClass), want.windowClass) << "control " << i;
        EXPECT_EQ(got.text, want.text) << "control " << i;
    }
}

TEST(ServerResources, TitleIsStringOneInUsEnglish)
{
    MeterModule module;
    // String 1 lives in block 1 of the string table (16 strings a block).
    EXPECT_NE(FindResourceExW(module.Handle(), RT_STRING, MAKEINTRESOURCEW(1), kEnglishUs),
              nullptr);
    WCHAR title[64] = {};
    ASSERT_GT(LoadStringW(module.Handle(), 1, title, 64), 0);
    EXPECT_STREQ(title, L"InPlaceTransformTemplate");
}

} // namespace
