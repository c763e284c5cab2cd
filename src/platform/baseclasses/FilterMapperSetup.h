// The filter mapper's side of registration: listing filters from their setup
// data with either generation of the mapper. Nothing here reads the module's
// factory table, so a program with filters but without a table (a host's own
// in-process filter) links it as it is.
#pragma once

#include "platform/baseclasses/CFactoryTemplate.h"

#include <strmif.h>

// Lists (bRegister) or removes one filter with either generation of the
// filter mapper. A filter that was not listed counts as removed.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper2 *pIFM2, BOOL bRegister);
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper *pIFM, BOOL bRegister);

// Lists (bRegister) or removes each of count filters in order, stopping at
// the first failure, with the FilterMapper2 object, or the first-generation
// one where there is no FilterMapper2. COM is started for the call in a
// single-threaded apartment unless the thread already runs it.
HRESULT AMovieSetupUpdateFilterMapper(const AMOVIESETUP_FILTER *const *setups, int count, BOOL bRegister);
