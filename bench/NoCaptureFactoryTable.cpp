// The factory table of the benchmark-only module: its filter is the product's
// in every way but one, its transform hook reads each sample as the
// product's does and captures nothing, so the two modules side by side show
// what the capture costs in a real graph.
#include <initguid.h>

#include "meter/CTRV7AudioLevelMeter.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include "TRV7AudioLevelMeter.h"

#include <new>

namespace {

class CNoCaptureMeter : public CTRV7AudioLevelMeter
{
public:
    using CTRV7AudioLevelMeter::CTRV7AudioLevelMeter;

    static CUnknown *WINAPI CreateInstance(LPUNKNOWN outer, HRESULT *phr)
    {
        auto *filter = new (std::nothrow) CNoCaptureMeter(outer, phr);
        if (!filter && phr)
            *phr = E_OUTOFMEMORY;
        return filter;
    }

    HRESULT Transform(IMediaSample *pSample) override
    {
        REFERENCE_TIME start = 0, stop = 0;
        BYTE *data = nullptr;
        if (pSample && SUCCEEDED(pSample->GetTime(&start, &stop)) && pSample->GetSize() > 0 &&
            pSample->GetActualDataLength() > 0)
            pSample->GetPointer(&data);
        return pSample ? S_OK : E_POINTER;
    }
};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"TRV7AudioLevelMeter", &CLSID_TRV7AudioLevelMeter, CNoCaptureMeter::CreateInstance, nullptr,
     nullptr},
};

int g_cTemplates = static_cast<int>(sizeof g_Templates / sizeof g_Templates[0]);
