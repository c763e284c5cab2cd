// The version block of the library's own module, read on the first Load
// that succeeds and kept as ordered (display name, value) pairs together
// with the numeric versions of its fixed part.
#pragma once

#include <vector>
#include <windows.h>
#include <oleauto.h>

#include "platform/win32/CCritSec.h"
#include "platform/win32/UniqueBstr.h"

class CTRV7VersionInfo
{
public:
    struct Item
    {
        UniqueBstr name;
        UniqueBstr value;
    };

    CTRV7VersionInfo() noexcept = default;
    CTRV7VersionInfo(const CTRV7VersionInfo &) = delete;
    CTRV7VersionInfo &operator=(const CTRV7VersionInfo &) = delete;

    // S_OK once the block is in memory; a failed read is tried again by the
    // next call. Safe to call from several threads: the first read is done
    // once, and no caller sees a half-filled list.
    HRESULT Load() noexcept;

    // New strings owned by the caller. Does not load.
    HRESULT GetItem(DWORD index, BSTR *name, BSTR *value) const noexcept;

    // Written only by Load, before it marks the store m_loaded.
    std::vector<Item> m_items;
    WORD m_language = 0;
    WORD m_codePage = 0;
    WORD m_productVersion[4] = {};
    WORD m_fileVersion[4] = {};
    bool m_loaded = false;

private:
    HRESULT Read();
    void Reset() noexcept;

    CCritSec m_csLoad;
};
