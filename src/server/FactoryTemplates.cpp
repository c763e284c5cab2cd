// The module's factory table and the filter's listing for the filter mapper.
#include <initguid.h>

#include "meter/CTRV7AudioLevelMeter.h"
#include "pages/CTRV7AudioLevelMeterProperties.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include "TRV7AudioLevelMeter.h"

#include <cguid.h>
#include <uuids.h>

namespace {

// Registered as taking and giving any type; the pins refuse non-audio when
// they connect.
const AMOVIESETUP_MEDIATYPE s_AnyType = {&GUID_NULL, &GUID_NULL};

const AMOVIESETUP_PIN s_Pins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"", 1, &s_AnyType},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"", 1, &s_AnyType},
};

const AMOVIESETUP_FILTER s_MeterSetup = {
    &CLSID_TRV7AudioLevelMeter, L"TRV7AudioLevelMeter", MERIT_DO_NOT_USE,
    static_cast<UINT>(sizeof s_Pins / sizeof s_Pins[0]), s_Pins,
};

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"TRV7AudioLevelMeter", &CLSID_TRV7AudioLevelMeter, CTRV7AudioLevelMeter::CreateInstance,
     nullptr, &s_MeterSetup},
    {L"TRV7AudioLevelMeter Properties", &CLSID_TRV7AudioLevelMeterProperties,
     CTRV7AudioLevelMeterProperties::CreateInstance, nullptr, nullptr},
};

int g_cTemplates = static_cast<int>(sizeof g_Templates / sizeof g_Templates[0]);
