#include "GraphHelpers.h"

#include <evcode.h>

using Microsoft::WRL::ComPtr;

namespace testgraph {

ComPtr<IPin> FindPin(IBaseFilter *filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION found;
        if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction)
            return pin;
        pin.Reset();
    }
    return nullptr;
}

HRESULT ConnectFirstPins(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to,
                         const AM_MEDIA_TYPE *pmt)
{
    ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT);
    ComPtr<IPin> in = FindPin(to, PINDIR_INPUT);
    if (!out || !in)
        return E_FAIL;
    return graph->ConnectDirect(out.Get(), in.Get(), pmt);
}

void DiscardEvents(IMediaEvent *events)
{
    long event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&event, &p1, &p2, 0) == S_OK)
        events->FreeEventParams(event, p1, p2);
}

// Reads the queue itself: WaitForCompletion would also take an EC_COMPLETE
// left over from an earlier run, and Wine's GetEvent may answer E_ABORT
// before its timeout has passed.
HRESULT WaitForEnd(IMediaEvent *events, DWORD timeoutMs, long &code)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        long event = 0;
        LONG_PTR p1 = 0, p2 = 0;
        const HRESULT hr = events->GetEvent(&event, &p1, &p2, static_cast<long>(deadline - now));
        if (hr == E_ABORT) {
            Sleep(1);
            continue;
        }
        if (FAILED(hr))
            return hr;
        events->FreeEventParams(event, p1, p2);
        if (event == EC_COMPLETE || event == EC_ERRORABORT || event == EC_USERABORT) {
            code = event;
            return S_OK;
        }
    }
    return E_ABORT;
}

} // namespace testgraph
