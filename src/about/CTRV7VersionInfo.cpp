#include "about/CTRV7VersionInfo.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vfwmsgs.h>

#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"
#include "support/BoundedFormat.h"
#include "support/CDSFSimpleBuffer.h"
#include "support/ModulePath.h"

namespace {

constexpr size_t kPathChars = 260;

struct VersionKey
{
    wchar_t key[32];
    wchar_t displayName[64];
};

const VersionKey kVersionKeys[] = {
    {L"ProductVersionMain", L"Product Version"},
    {L"FileVersionMain", L"File Version"},
    {L"ProductName", L"Product Name"},
    {L"CompanyName", L"Company Name"},
    {L"LegalCopyright", L"Legal Copyright"},
    {L"ProductVersion", L"Product Version"},
    {L"FileVersion", L"File Version"},
    {L"Comments", L"Comments"},
    {L"OriginalFilename", L"Original Filename"},
    {L"InternalName", L"Internal Name"},
    {L"FileDescription", L"File Description"},
    {L"LegalTrademarks", L"Legal Trademarks"},
    {L"PrivateBuild", L"Private Build"},
    {L"SpecialBuild", L"Special Build"},
};

const wchar_t *const kProductVersionName = kVersionKeys[0].displayName;
const wchar_t *const kFileVersionName = kVersionKeys[1].displayName;

void SplitVersion(DWORD ms, DWORD ls, WORD (&out)[4])
{
    out[0] = HIWORD(ms);
    out[1] = LOWORD(ms);
    out[2] = HIWORD(ls);
    out[3] = LOWORD(ls);
}

UniqueBstr NewString(const wchar_t *text, size_t length)
{
    UniqueBstr s(SysAllocStringLen(text, static_cast<UINT>(length)));
    if (!s)
        throw std::bad_alloc();
    return s;
}

void AppendItem(std::vector<CTRV7VersionInfo::Item> &items, const wchar_t *name,
                const wchar_t *value, size_t valueLength)
{
    CTRV7VersionInfo::Item item{NewString(name, std::wcslen(name)), NewString(value, valueLength)};
    items.push_back(std::move(item));
}

void AppendVersionItem(std::vector<CTRV7VersionInfo::Item> &items, const wchar_t *name,
                       const WORD (&version)[4])
{
    wchar_t text[kPathChars];
    if (FAILED(dsf::StringCchPrintfW(text, kPathChars, L"%d.%d.%d.%d", unsigned(version[0]),
                                     unsigned(version[1]), unsigned(version[2]),
                                     unsigned(version[3]))))
        text[0] = L'\0';
    AppendItem(items, name, text, std::wcslen(text));
}

// A value of the block, or null when the block does not answer. The block
// came from the version services, which hand out pointers into it; a pointer
// outside it, or a value too short for what it should hold, counts as no
// answer.
const BYTE *Query(const CDSFSimpleBuffer &block, const wchar_t *path, UINT minBytes, UINT &bytes)
{
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.Data(), path, &value, &length) || value == nullptr)
        return nullptr;
    const BYTE *p = static_cast<const BYTE *>(value);
    const BYTE *end = block.Data() + block.Capacity();
    if (p < block.Data() || p >= end || static_cast<size_t>(end - p) < minBytes)
        return nullptr;
    bytes = length;
    return p;
}

} // namespace

HRESULT CTRV7VersionInfo::Load() noexcept
{
    CAutoLock lock(&m_csLoad);
    if (m_loaded)
        return S_OK;
    Reset();
    const HRESULT hr = CallAtComBoundary([this] { return Read(); });
    if (FAILED(hr))
        Reset();
    return hr;
}

HRESULT CTRV7VersionInfo::Read()
{
    std::wstring directory, baseName, extension;
    RETURN_IF_FAILED(GetModulePathParts(directory, baseName, extension));
    const std::wstring path = directory + baseName + extension;

    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0)
        return E_FAIL;
    if (size > MAXDWORD - 2)
        return E_OUTOFMEMORY;
    // Two zero bytes stay behind the data, so every text in it ends.
    CDSFSimpleBuffer block;
    RETURN_IF_FAILED(block.Reserve(size + 2));
    block.ZeroFill();
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.Data()))
        return E_FAIL;

    UINT bytes = 0;
    const BYTE *root = Query(block, L"\\", sizeof(VS_FIXEDFILEINFO), bytes);
    if (root != nullptr && bytes >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, root, sizeof(fixed));
        SplitVersion(fixed.dwProductVersionMS, fixed.dwProductVersionLS, m_productVersion);
        SplitVersion(fixed.dwFileVersionMS, fixed.dwFileVersionLS, m_fileVersion);
    }
    AppendVersionItem(m_items, kProductVersionName, m_productVersion);
    AppendVersionItem(m_items, kFileVersionName, m_fileVersion);

    const BYTE *translation = Query(block, L"\\VarFileInfo\\Translation", 4, bytes);
    if (translation != nullptr && bytes >= 4) {
        std::memcpy(&m_language, translation, sizeof(WORD));
        std::memcpy(&m_codePage, translation + sizeof(WORD), sizeof(WORD));
        const BYTE *end = block.Data() + block.Capacity();
        for (const auto &row : kVersionKeys) {
            wchar_t keyPath[kPathChars];
            if (FAILED(dsf::StringCchPrintfW(keyPath, kPathChars, L"\\StringFileInfo\\%04x%04x\\%s",
                                             unsigned(m_language), unsigned(m_codePage), row.key)))
                continue;
            const BYTE *text = Query(block, keyPath, sizeof(wchar_t), bytes);
            if (text == nullptr)
                continue;
            const auto *value = reinterpret_cast<const wchar_t *>(text);
            AppendItem(m_items, row.displayName, value,
                       wcsnlen(value, static_cast<size_t>(end - text) / sizeof(wchar_t)));
        }
    }
    if (!m_items.empty())
        m_loaded = true;
    return S_OK;
}

void CTRV7VersionInfo::Reset() noexcept
{
    m_loaded = false;
    m_items.clear();
    m_language = 0;
    m_codePage = 0;
    for (int i = 0; i < 4; ++i) {
        m_productVersion[i] = 0;
        m_fileVersion[i] = 0;
    }
}

namespace {

// A copy of a null string is null and counts as made.
bool CopyString(BSTR source, BSTR *out)
{
    if (source == nullptr)
        return true;
    *out = SysAllocStringLen(source, SysStringLen(source));
    return *out != nullptr;
}

} // namespace

HRESULT CTRV7VersionInfo::GetItem(DWORD index, BSTR *name, BSTR *value) const noexcept
{
    if (name == nullptr || value == nullptr)
        return E_POINTER;
    *name = nullptr;
    *value = nullptr;
    if (index >= m_items.size())
        return VFW_S_NO_MORE_ITEMS;
    const Item &item = m_items[index];
    if (!CopyString(item.name.get(), name))
        return E_FAIL;
    if (!CopyString(item.value.get(), value))
        return E_FAIL;
    return S_OK;
}
