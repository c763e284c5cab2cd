/*
 * Turns filter setup data into calls on the system's filter mapper. AMovieSetupUpdateFilterMapper
 * checks its arguments, then UpdateFilterMapper starts COM, creates a mapper and passes each setup
 * to the function for that mapper's interface. Both of those functions remove the old listing
 * first and, when registering, write a new one. The newer interface takes the pins in one
 * structure; the older one takes filter, pins and media types in separate calls.
 */
#include "platform/baseclasses/FilterMapperSetup.h"

#include "platform/win32/CComApartment.h"
#include "platform/win32/ComBoundary.h"
#include "platform/win32/ReturnIfFailed.h"

#include <cguid.h>
#include <uuids.h>
#include <wrl/client.h>

#include <type_traits>

using Microsoft::WRL::ComPtr;

namespace {

// What the filter mapper answers for a filter it does not list.
const HRESULT kNotListed = static_cast<HRESULT>(0x80070002);

// Registration also begins with a removal, so a filter that is not listed yet must not count as a
// failure.
HRESULT ForgiveNotListed(HRESULT hr) noexcept
{
    return hr == kNotListed ? S_OK : hr;
}

template <class Mapper>
HRESULT UpdateFilters(Mapper *mapper, const AMOVIESETUP_FILTER *const *setups, int count, BOOL bRegister)
{
    for (int i = 0; i < count; ++i) {
        const AMOVIESETUP_FILTER *setup = setups[i];
        // Chosen at compile time, because each branch compiles only for its own mapper type.
        if constexpr (std::is_same_v<Mapper, IFilterMapper2>)
            RETURN_IF_FAILED(AMovieSetupRegisterFilter2(setup, mapper, bRegister));
        else
            RETURN_IF_FAILED(AMovieSetupRegisterFilter(setup, mapper, bRegister));
    }
    return S_OK;
}

HRESULT UpdateFilterMapper(const AMOVIESETUP_FILTER *const *setups, int count, BOOL bRegister)
{
    const CComApartment com(COINIT_APARTMENTTHREADED);
    HRESULT hr;
    {
        // Both pointers live in this block so that they are released before CoFreeUnusedLibraries
        // runs and before com goes out of scope.
        ComPtr<IFilterMapper2> mapper2;
        ComPtr<IFilterMapper> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void **>(mapper2.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            hr = UpdateFilters(mapper2.Get(), setups, count, bRegister);
        } else {
            // Only a failed creation leads here; an error while updating with FilterMapper2 is
            // returned without trying the older mapper.
            hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                  reinterpret_cast<void **>(mapper.GetAddressOf()));
            if (SUCCEEDED(hr))
                hr = UpdateFilters(mapper.Get(), setups, count, bRegister);
        }
    }
    CoFreeUnusedLibraries();
    return hr;
}

HRESULT RegisterPinWithMapper(IFilterMapper *mapper, const CLSID &filter, const AMOVIESETUP_PIN &pin)
{
    // RegisterPin takes the class by value, so a missing one is passed as CLSID_NULL.
    const CLSID connectsTo = pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL;
    HRESULT hr = mapper->RegisterPin(filter, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany, connectsTo,
                                     pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
        const AMOVIESETUP_MEDIATYPE &type = pin.lpMediaType[t];
        hr = mapper->RegisterPinType(filter, pin.strName, type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType ? *type.clsMinorType : GUID_NULL);
    }
    return hr;
}

} // namespace

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper2 *pIFM2, BOOL bRegister)
{
    if (!psetupdata || !psetupdata->clsID || !pIFM2)
        return E_POINTER;
    const CLSID &filter = *psetupdata->clsID;
    // Unregistering first makes a repeated registration replace the old listing.
    HRESULT hr = ForgiveNotListed(pIFM2->UnregisterFilter(nullptr, nullptr, filter));
    if (FAILED(hr) || !bRegister)
        return hr;
    REGFILTER2 data = {};
    // Version 1 makes the mapper read cPins and rgPins. rgPins points straight at the setup data,
    // which must stay valid during the call.
    data.dwVersion = 1;
    data.dwMerit = psetupdata->dwMerit;
    data.cPins = psetupdata->nPins;
    data.rgPins = psetupdata->lpPin;
    return ForgiveNotListed(pIFM2->RegisterFilter(filter, psetupdata->strName, nullptr, nullptr, nullptr, &data));
}

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper *pIFM, BOOL bRegister)
{
    if (!psetupdata || !psetupdata->clsID || !pIFM)
        return E_POINTER;
    const CLSID &filter = *psetupdata->clsID;
    HRESULT hr = ForgiveNotListed(pIFM->UnregisterFilter(filter));
    if (FAILED(hr) || !bRegister)
        return hr;
    // The mapper has to know the filter before its pins, and each pin before its media types.
    hr = pIFM->RegisterFilter(filter, psetupdata->strName, psetupdata->dwMerit);
    for (UINT p = 0; SUCCEEDED(hr) && p < psetupdata->nPins; ++p)
        hr = RegisterPinWithMapper(pIFM, filter, psetupdata->lpPin[p]);
    return ForgiveNotListed(hr);
}

HRESULT AMovieSetupUpdateFilterMapper(const AMOVIESETUP_FILTER *const *setups, int count, BOOL bRegister)
{
    // A null array passes only when count is 0 or less, where the loop never reads it.
    if (count > 0 && !setups)
        return E_POINTER;
    return CallAtComBoundary([&] { return UpdateFilterMapper(setups, count, bRegister); });
}
