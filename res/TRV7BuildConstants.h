// Build constants shared by the resource script and the C++ code, so the
// version block and the about interface cannot disagree.
#ifndef TRV7_BUILD_CONSTANTS_H
#define TRV7_BUILD_CONSTANTS_H

#define TRV7_VERSION_MAJOR 1
#define TRV7_VERSION_MINOR 0
#define TRV7_VERSION_BUILD 8
#define TRV7_VERSION_REVISION 1027
#define TRV7_VERSION_TEXT "1.0.8.1027"

#define TRV7_COMPANY_NAME "TRV7 GmbH"
#define TRV7_WEB_ADDRESS "https://trv7.example.com"
#define TRV7_COMMENTS "visit " TRV7_WEB_ADDRESS
#define TRV7_PRODUCT_DESCRIPTION "TRV7AudioLevelMeter audio level meter filter"
#define TRV7_MODULE_FILE_NAME "TRV7AudioLevelMeter.ax"
#define TRV7_COPYRIGHT "Copyright (C) 2026 TRV7 GmbH"

#endif
