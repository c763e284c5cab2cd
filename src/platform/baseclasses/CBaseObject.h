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

    // The name given for debugging; not owned (callers pass literals).
    LPCTSTR ObjectName() const noexcept { return m_pObjectName; }

private:
    LPCTSTR const m_pObjectName;
    static LONG s_cActiveObjects;
};
