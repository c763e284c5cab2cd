#pragma once

#include <windows.h>

// COM for the calling thread, for as long as the object lives.
class CComScope
{
public:
    CComScope();
    ~CComScope();
    CComScope(const CComScope &) = delete;
    CComScope &operator=(const CComScope &) = delete;

    HRESULT Status() const { return m_hr; }

private:
    HRESULT m_hr;
};
