/*
 * Answers seeking and position calls on behalf of a filter by passing them upstream. Each
 * forwarded method hands Forward a lambda; Forward has GetPeer find the connected pin's interface,
 * then runs the lambda on it and returns its result unchanged. No position, rate or time format is
 * kept here, so the answers are those of the upstream pin at that moment. Only the IDispatch
 * methods are answered locally.
 */
#include "platform/baseclasses/CPosPassThru.h"

#include <vfwmsgs.h>

using Microsoft::WRL::ComPtr;

// The pin is kept as a plain pointer without a reference. phr is written only on failure, so a
// caller has to set it to S_OK beforehand.
CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr, IPin *pPin) noexcept
    : CUnknown(name, outer), m_pPin(pPin)
{
    if (!pPin && phr)
        *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // Each interface needs its own cast, because the two bases have separate vtables within the
    // object. IDispatch is served through IMediaPosition, the only one of the two that derives
    // from it.
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaPosition) || IsEqualIID(riid, IID_IDispatch))
        return GetInterface(static_cast<IMediaPosition *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Looks the peer up afresh for each call, so a reconnected input pin is followed at once and no
// reference to the upstream pin outlives the call. Whatever error the query gives is turned into
// E_NOTIMPL, so callers see one code for a peer without the interface.
template <class Interface> HRESULT CPosPassThru::GetPeer(REFIID iid, ComPtr<Interface> &peer)
{
    if (!m_pPin)
        return E_POINTER;
    ComPtr<IPin> connected;
    if (FAILED(m_pPin->ConnectedTo(&connected)) || !connected)
        return VFW_E_NOT_CONNECTED;
    // control.h gives IMediaPosition no __uuidof, so the IID comes with the call.
    HRESULT hr = connected->QueryInterface(iid, reinterpret_cast<void **>(peer.ReleaseAndGetAddressOf()));
    return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
}

// The local ComPtr holds the peer until the call returns, even if the pins are disconnected
// meanwhile. The lambda runs before Forward returns, which is why the callers may capture their
// parameters by reference. When no peer is found the lambda never runs, and the caller's output
// parameters stay untouched.
template <class Interface, class Call> HRESULT CPosPassThru::Forward(REFIID iid, Call call)
{
    ComPtr<Interface> peer;
    HRESULT hr = GetPeer(iid, peer);
    return FAILED(hr) ? hr : call(peer.Get());
}

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD *pCapabilities)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetCapabilities(pCapabilities); });
}

// pCapabilities goes to the peer as the caller's own pointer, so whatever the peer writes there
// reaches the caller directly. No argument is checked for null here; that is left to the peer.
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD *pCapabilities)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->CheckCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID *pFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->IsFormatSupported(pFormat); });
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID *pFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->QueryPreferredFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID *pFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetTimeFormat(pFormat); });
}

// Success codes other than S_OK matter here: S_FALSE from the peer means no, and Forward passes it
// on as it is.
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID *pFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->IsUsingTimeFormat(pFormat); });
}

// The format is set on the upstream pin itself, so it also governs later calls that reach that pin
// by another route.
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID *pFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->SetTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG *pDuration)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetDuration(pDuration); });
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG *pStop)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetStopPosition(pStop); });
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG *pCurrent)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetCurrentPosition(pCurrent); });
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat,
                                             LONGLONG Source, const GUID *pSourceFormat)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) {
        return p->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    });
}

// Both positions and their flags travel in one call, so the peer sees start and stop together. It
// may write back through the two pointers, which are the caller's own.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                        DWORD dwStopFlags)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) {
        return p->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    });
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetPositions(pCurrent, pStop); });
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetAvailable(pEarliest, pLatest); });
}

// The rate is neither checked nor remembered here; a peer that refuses it has its error returned.
STDMETHODIMP CPosPassThru::SetRate(double dRate)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->SetRate(dRate); });
}

STDMETHODIMP CPosPassThru::GetRate(double *pdRate)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetRate(pdRate); });
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG *pllPreroll)
{
    return Forward<IMediaSeeking>(IID_IMediaSeeking, [&](IMediaSeeking *p) { return p->GetPreroll(pllPreroll); });
}

// A count of 0 agrees with GetTypeInfo, which has nothing to hand out.
STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT *pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo **pptinfo)
{
    // The output is cleared before failing, so a caller that releases it regardless does not use a
    // stray pointer.
    if (!pptinfo)
        return E_POINTER;
    *pptinfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *)
{
    return E_NOTIMPL;
}

// Late-bound calls are not supported, so clients must call the IMediaPosition methods through the
// vtable.
STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                  UINT *)
{
    return E_NOTIMPL;
}

// From here on the peer is asked for IMediaPosition instead. The two interfaces are looked up
// independently and nothing is converted between them: a peer that offers only IMediaSeeking
// answers GetDuration, while get_Duration fails with E_NOTIMPL.
STDMETHODIMP CPosPassThru::get_Duration(REFTIME *plength)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->get_Duration(plength); });
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->put_CurrentPosition(llTime); });
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME *pllTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->get_CurrentPosition(pllTime); });
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME *pllTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->get_StopTime(pllTime); });
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->put_StopTime(llTime); });
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME *pllTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->get_PrerollTime(pllTime); });
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->put_PrerollTime(llTime); });
}

// Goes to the peer's IMediaPosition, not through SetRate above; keeping the two rates in step is
// up to the peer.
STDMETHODIMP CPosPassThru::put_Rate(double dRate)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->put_Rate(dRate); });
}

STDMETHODIMP CPosPassThru::get_Rate(double *pdRate)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->get_Rate(pdRate); });
}

// Without a peer this fails instead of reporting that seeking is impossible, so the caller must
// check the result before reading the value.
STDMETHODIMP CPosPassThru::CanSeekForward(LONG *pCanSeekForward)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->CanSeekForward(pCanSeekForward); });
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG *pCanSeekBackward)
{
    return Forward<IMediaPosition>(IID_IMediaPosition, [&](IMediaPosition *p) { return p->CanSeekBackward(pCanSeekBackward); });
}
