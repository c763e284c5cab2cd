// Early returns for the failure paths of code that reports a status, so that
// its main path reads straight down. Each evaluates its argument once.
#pragma once

#include <windows.h>

// Returns the status from the calling function when it is a failure.
#define RETURN_IF_FAILED(expr)                                                                                         \
    do {                                                                                                               \
        const HRESULT hrReturned_ = (expr);                                                                            \
        if (FAILED(hrReturned_))                                                                                       \
            return hrReturned_;                                                                                        \
    } while (0)

// Returns a Win32 error code (registry calls answer LONG, others DWORD) as
// HRESULT_FROM_WIN32 when it is not ERROR_SUCCESS.
#define RETURN_IF_WIN32_ERROR(expr)                                                                                    \
    do {                                                                                                               \
        const DWORD errorReturned_ = static_cast<DWORD>(expr);                                                         \
        if (errorReturned_ != ERROR_SUCCESS)                                                                           \
            return HRESULT_FROM_WIN32(errorReturned_);                                                                 \
    } while (0)

// Returns E_OUTOFMEMORY when an allocation answered null.
#define RETURN_IF_NULL_ALLOC(pointer)                                                                                  \
    do {                                                                                                               \
        if ((pointer) == nullptr)                                                                                      \
            return E_OUTOFMEMORY;                                                                                      \
    } while (0)
