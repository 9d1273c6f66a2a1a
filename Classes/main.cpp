// velto-player, the host shell: starts the engine on DIR/Data in a window when
// a display exists (headless otherwise), drives frames and ends through the
// terminate path.
#include "Classes/PlayerOptions.h"
#include "Classes/PlayerShell.h"
#include "Classes/RegisterMonoModules.h"
#include "PlatformDependent/Linux/ShellSignals.h"
#include "Runtime/Audio/SoundKit.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // First of all: the pause and stop signals only record themselves, and
    // the frames take them, so one that comes while the player sets itself up
    // waits for the first frame instead of ending the process.
    InstallShellSignalHandlers();
    PlayerShellOptions options;
    std::string error;
    if (!ParsePlayerOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fputs(PlayerUsageText(), stderr);
        return 2;
    }
    // Whoever reads the output (a person, the probe harness) tells an error
    // from a script's Debug.Log by the mark.
    SetConsoleSeverityMarks(true);
    RegisterManagedModules();
    // Read by the sound kit when the audio manager makes its system.
    if (!options.audioOut.empty())
        SoundKit::SetNoSoundCaptureFile(options.audioOut.c_str());
    return RunPlayerShell(options);
}
