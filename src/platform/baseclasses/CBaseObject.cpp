/*
 * Keeps one module-wide object count, raised on construction and lowered on destruction.
 */
#include "platform/baseclasses/CBaseObject.h"

LONG CBaseObject::s_cActiveObjects = 0;

CBaseObject::CBaseObject(LPCTSTR name) noexcept : m_pObjectName(name)
{
    InterlockedIncrement(&s_cActiveObjects);
}

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&s_cActiveObjects);
}

LONG CBaseObject::ObjectsActive() noexcept
{
    // Swaps 0 for 0: an atomic read.
    return InterlockedCompareExchange(&s_cActiveObjects, 0, 0);
}
