// Defines the identifiers of the public header for this program.
#include <initguid.h>

#include "TRV7AudioLevelMeter.h"
