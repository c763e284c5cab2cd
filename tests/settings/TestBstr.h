// A COM string owned by a test.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

class TestBstr
{
public:
    TestBstr() = default;
    explicit TestBstr(const wchar_t *text) : m_p(SysAllocString(text)) {}
    explicit TestBstr(const std::wstring &text)
        : m_p(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    ~TestBstr() { SysFreeString(m_p); }
    TestBstr(const TestBstr &) = delete;
    TestBstr &operator=(const TestBstr &) = delete;

    BSTR get() const { return m_p; }
    BSTR *out() { return &m_p; }
    std::wstring text() const { return m_p ? std::wstring(m_p, SysStringLen(m_p)) : L"(null)"; }

private:
    BSTR m_p = nullptr;
};
