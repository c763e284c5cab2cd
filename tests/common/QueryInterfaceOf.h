// QueryInterface for the tests' own small COM objects, written once: the
// object answers IUnknown and the interfaces named as template arguments,
// the first of which stands for its IUnknown; on failure the out-pointer is
// null. Header-only, so that the test DLLs can use it without the test
// framework.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace comtest {

template <class Primary, class... Others, class Object>
HRESULT QueryInterfaceOf(Object *object, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Primary)))
        *ppv = static_cast<Primary *>(object);
    else
        (void)((IsEqualIID(riid, __uuidof(Others)) && (*ppv = static_cast<Others *>(object)) != nullptr) || ...);
    if (!*ppv)
        return E_NOINTERFACE;
    static_cast<Primary *>(object)->AddRef();
    return S_OK;
}

} // namespace comtest
