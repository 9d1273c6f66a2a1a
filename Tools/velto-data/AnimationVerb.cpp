/*
 * Writes a sample animated object to a file: the options fill one settings record, two sample
 * clips built here join it, and the writer gets the whole.
 */
#include "Runtime/Animation/AnimationClip.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// velto-data animation FILE [--wrap-mode N] [--culling-type N] [--no-play] [--animate-physics]
int RunAnimationVerb(int argc, char** argv)
{
    std::string path;
    AnimationComponentSettings settings;
    bool ok = true;
    for (int i = 0; i < argc && ok; ++i)
    {
        // A value option given last fails its own test and, starting with '-', is no path either,
        // so it ends in the usage message. With a value, ++i steps over it: in "--wrap-mode 2 out"
        // the 2 is not taken for the path.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--wrap-mode") == 0 && hasValue)
            settings.wrapMode = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--culling-type") == 0 && hasValue)
            settings.cullingType = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-play") == 0)
            settings.playAutomatically = false;
        else if (std::strcmp(argv[i], "--animate-physics") == 0)
            settings.animatePhysics = true;
        else if (path.empty() && argv[i][0] != '-')
            path = argv[i];
        else
            ok = false;
    }
    if (path.empty() || !ok)
    {
        std::fprintf(stderr, "usage: velto-data animation FILE [--wrap-mode N] [--culling-type N] [--no-play] "
                             "[--animate-physics]\n");
        return 2;
    }
    // The settings refer to both clips, idle also being the default, so they are destroyed only
    // after the write.
    AnimationClip* idle = BuildSampleAnimationClip("idle", false);
    AnimationClip* run = BuildSampleAnimationClip("run", false);
    settings.clips = {idle, run};
    settings.defaultClip = idle;
    const bool written = WriteAnimatedObjectFile(path, "Animated", settings);
    Object::Destroy(run);
    Object::Destroy(idle);
    return written ? 0 : 1;
}
