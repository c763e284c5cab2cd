#include "platform/win32/CComApartment.h"

#include <objbase.h>

CComApartment::CComApartment(DWORD model) noexcept : m_hr(CoInitializeEx(nullptr, model)) {}

CComApartment::~CComApartment()
{
    if (SUCCEEDED(m_hr))
        CoUninitialize();
}
