#include "meterhost/CComScope.h"

#include <objbase.h>

// The multithreaded apartment needs no message loop, and the meter is free
// threaded; graph events are read by polling.
CComScope::CComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

CComScope::~CComScope()
{
    if (SUCCEEDED(m_hr))
        CoUninitialize();
}
