// A test double that lives on the stack or inside its owner: it starts with
// the one reference its owner holds, frees nothing at zero, and its count
// shows whether whoever it was handed to let go of it again.
#pragma once

#include "QueryInterfaceOf.h"

namespace comtest {

template <class Primary, class... Others>
class CHeldObject : public Primary, public Others...
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        return QueryInterfaceOf<Primary, Others...>(this, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }

    LONG m_cRef = 1;
};

} // namespace comtest
