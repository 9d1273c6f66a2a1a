/*
 * Prints a serialized file to standard output, installing the describers before the dump starts;
 * the dump's own status becomes the exit status, while a wrong argument count gives 2 before
 * anything is installed.
 */
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/GameContent/GameDataDescribers.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>

// velto-data dump FILE
int RunDumpVerb(int argc, char** argv)
{
    if (argc != 1)
    {
        std::fprintf(stderr, "usage: velto-data dump FILE\n");
        return 2;
    }
    InstallAnimationClipDescriber();
    InstallAnimationDescriber();
    InstallGameDataDescribers();
    const int status = DumpSerializedFile(argv[0], stdout);
    if (status != 0)
        std::fprintf(stderr, "velto-data: %s could not be opened as a serialized file\n", argv[0]);
    return status;
}
