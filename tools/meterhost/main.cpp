// meterhost: plays a WAV file through the TRV7AudioLevelMeter filter and
// shows its levels live.
#include "common/TextOutput.h"
#include "meterhost/CHostOptions.h"
#include "meterhost/CMeterHost.h"

int wmain(int argc, wchar_t **argv)
{
    CHostOptions options;
    std::wstring error;
    if (!options.Parse(argc, argv, error)) {
        PrintError(L"meterhost: " + error + L"\n" + CHostOptions::Usage());
        return static_cast<int>(HostExitCode::Usage);
    }
    if (options.action == CHostOptions::Action::Help) {
        PrintOutput(CHostOptions::Usage());
        return 0;
    }
    if (options.action == CHostOptions::Action::Version) {
        PrintOutput(CHostOptions::VersionText());
        return 0;
    }
    return static_cast<int>(CMeterHost(std::move(options)).Run());
}
