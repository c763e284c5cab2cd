// A library that loads but exports no DllGetClassObject: it stands in for an
// unrelated file that happens to carry the page library's name.
#include <windows.h>

extern "C" __declspec(dllexport) int NoFactoryLibraryMarker()
{
    return 1;
}
