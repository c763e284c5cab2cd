// Small helpers shared by the module's tests.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "ComTestHelpers.h"

// COM for the life of a test fixture.
class ComApartment
{
public:
    explicit ComApartment(DWORD model = COINIT_MULTITHREADED) : m_hr(CoInitializeEx(nullptr, model)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

using comtest::RefCount;
