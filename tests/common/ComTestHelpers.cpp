#include "ComTestHelpers.h"

#include <cstdio>

namespace comtest {

std::string IidText(REFIID iid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    return text;
}

void CheckInterface(const char *file, int line, IUnknown *object, REFIID iid, bool supported,
                    IUnknown *identity)
{
    IUnknown *out = reinterpret_cast<IUnknown *>(1);
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void **>(&out));
    if (!supported) {
        if (hr != E_NOINTERFACE || out != nullptr)
            ADD_FAILURE_AT(file, line) << "interface " << IidText(iid) << " should be refused with "
                                       << "E_NOINTERFACE and a null pointer, got 0x" << std::hex
                                       << static_cast<unsigned long>(hr);
        if (SUCCEEDED(hr) && out)
            out->Release();
        return;
    }
    if (hr != S_OK || !out) {
        ADD_FAILURE_AT(file, line) << "interface " << IidText(iid) << " is missing: 0x" << std::hex
                                   << static_cast<unsigned long>(hr);
        return;
    }
    if (identity) {
        IUnknown *back = nullptr;
        if (FAILED(out->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&back))) || back != identity)
            ADD_FAILURE_AT(file, line) << "interface " << IidText(iid)
                                       << " does not lead back to the object's identity";
        if (back)
            back->Release();
    }
    out->Release();
}

} // namespace comtest
