// Pins, connections and the end of a run in Wine's filter graph manager.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>
#include <wrl/client.h>

namespace testgraph {

// The filter's first pin of that direction, or null.
Microsoft::WRL::ComPtr<IPin> FindPin(IBaseFilter *filter, PIN_DIRECTION direction);

// The first output pin of from to the first input pin of to, directly.
HRESULT ConnectFirstPins(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to,
                         const AM_MEDIA_TYPE *pmt = nullptr);

// Empties the event queue, so a wait sees only what the next run sends.
void DiscardEvents(IMediaEvent *events);

// Waits, at most timeoutMs, for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT
// and puts it in code; E_ABORT when the time runs out.
HRESULT WaitForEnd(IMediaEvent *events, DWORD timeoutMs, long &code);

} // namespace testgraph
