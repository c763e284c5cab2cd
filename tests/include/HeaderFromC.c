/* The public header must compile as C, with the C vtable form. */
#include <initguid.h>
#include "TRV7AudioLevelMeter.h"

HRESULT trv7_c_call(ITRV7AudioLevelMeter *meter)
{
    LONG params[2];
    return meter->lpVtbl->GetParams(meter, params);
}

int main(void)
{
    return IsEqualGUID(&IID_ITRV7AudioLevelMeter, &IID_ITRV7AudioLevelMeter) ? 0 : 1;
}
