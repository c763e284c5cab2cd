// COM for the calling thread while the object lives. It undoes only its own
// initialisation: a thread that COM already runs in another model
// (RPC_E_CHANGED_MODE) is left as it was. Made and destroyed on one thread.
#pragma once

#include <windows.h>

class CComApartment
{
public:
    // model: COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED.
    explicit CComApartment(DWORD model) noexcept;
    ~CComApartment();
    CComApartment(const CComApartment &) = delete;
    CComApartment &operator=(const CComApartment &) = delete;

    // S_OK, S_FALSE (COM was already running in this model) or the failure.
    HRESULT Result() const noexcept { return m_hr; }

private:
    const HRESULT m_hr;
};
