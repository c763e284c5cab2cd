// Identifiers shared by the resource script and the property page code.
#ifndef TRV7_AUDIO_LEVEL_METER_RES_H
#define TRV7_AUDIO_LEVEL_METER_RES_H

#define IDD_TRV7AUDIOLEVELMETERPROPERTIES 101
#define IDS_TRV7AUDIOLEVELMETERPROPERTIES_TITLE 1
#define IDC_TRV7_PARAM1 1000
#define IDC_TRV7_PARAM2 1001

#endif
