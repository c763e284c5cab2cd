// A test DLL with its own copy of the CPU information and the byte
// primitives: every fresh load starts as a process does, uninitialised.
#include "about/CTRV7IPPCpuInfo.h"
#include "platform/ipp/ByteOps.h"

extern "C" __declspec(dllexport) int ProbeActiveVariant()
{
    return static_cast<int>(trv7ipp::ActiveVariant());
}

// Builds one object, as every filter does, and answers its CPU-type code.
extern "C" __declspec(dllexport) int ProbeConstructCpuInfo()
{
    const CTRV7IPPCpuInfo info;
    return info.GetCpuType();
}
