// IMediaSeeking and IMediaPosition of a filter that does not seek itself:
// every call goes to the pin that the filter's input pin is connected to.
// Without an upstream connection the calls fail with VFW_E_NOT_CONNECTED;
// an upstream pin that cannot seek gives E_NOTIMPL.
#pragma once

#include "platform/baseclasses/CUnknown.h"

#include <control.h>
#include <strmif.h>
#include <wrl/client.h>

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition
{
public:
    // pPin: our own input pin, which lives as long as this object's owner.
    CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr, IPin *pPin) noexcept;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                   const GUID *pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double *pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

    // IDispatch: no type information is offered.
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo **pptinfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                               DISPID *rgdispid) override;
    STDMETHODIMP Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS *pdispparams, VARIANT *pvarResult, EXCEPINFO *pexcepinfo,
                        UINT *puArgErr) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME *plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME *pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME *pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME *pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double *pdRate) override;
    STDMETHODIMP CanSeekForward(LONG *pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG *pCanSeekBackward) override;

private:
    template <class Interface> HRESULT GetPeer(REFIID iid, Microsoft::WRL::ComPtr<Interface> &peer);
    template <class Interface, class Call> HRESULT Forward(REFIID iid, Call call);

    IPin *const m_pPin;
};
