// Registration of the module's factory table: COM server keys for every
// entry, and the filter mapper's listing for entries with filter setup data.
#pragma once

#include "platform/baseclasses/CFactoryTemplate.h"
#include "platform/baseclasses/FilterMapperSetup.h"

#include <strmif.h>

// DllRegisterServer (TRUE) and DllUnregisterServer (FALSE) of a module.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// HKEY_CLASSES_ROOT\CLSID\{clsid} with the description as its default value,
// and the server subkey naming the module file and its threading model.
HRESULT AMovieSetupRegisterServer(const CLSID &clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel = L"Both", LPCWSTR szServerType = L"InprocServer32");
// Removes HKEY_CLASSES_ROOT\CLSID\{clsid} and everything below it. A key
// that is not there is no error.
HRESULT AMovieSetupUnregisterServer(const CLSID &clsServer);

// The setup data of the class's entry in the module's factory table: what
// DllRegisterServer lists the filter with. Null when the table has no entry
// for the class or the entry has no setup data.
const AMOVIESETUP_FILTER *AMovieSetupDataOf(const CLSID &clsFilter) noexcept;
