// Small helpers shared by the module's tests.
#pragma once

#include <windows.h>
#include <objbase.h>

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

// The object's reference count as AddRef and Release report it.
inline ULONG RefCount(IUnknown *object)
{
    object->AddRef();
    return object->Release();
}
