// Small helpers shared by the module's tests.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "ComTestHelpers.h"

using comtest::RefCount;
