// Every object of the base classes counts itself while it lives, so that
// DllCanUnloadNow can tell whether anything of the module is still in use.
#pragma once

#include <windows.h>

class CBaseObject
{
public:
    explicit CBaseObject(LPCTSTR name) noexcept;
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject &) = delete;
    CBaseObject &operator=(const CBaseObject &) = delete;

    // Objects alive in the module right now (interlocked).
    static LONG ObjectsActive() noexcept;

protected:
    LPCTSTR m_pName;

private:
    static LONG s_cActiveObjects;
};
