// Keeps exceptions from crossing a COM interface: the body of a COM method
// runs inside CallAtComBoundary, and whatever it throws becomes a status.
#pragma once

#include <windows.h>

#include <new>

template <class Body>
HRESULT CallAtComBoundary(Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
