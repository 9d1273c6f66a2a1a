/*
 * Parses the arguments of one verb, builds a sample clip in memory, writes it to the named file
 * and destroys it; the result is 2 for bad usage, 1 for a failed write and 0 otherwise.
 */
#include "Runtime/Animation/AnimationClip.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstring>
#include <string>

// velto-data animation-clip FILE [--compressed] [--resource-image]
int RunAnimationClipVerb(int argc, char** argv)
{
    std::string path;
    bool compressed = false;
    bool resourceImage = false;
    for (int i = 0; i < argc; ++i)
    {
        // argc doubles as the error flag: an unknown option or a second file name sets it to -1,
        // which ends the loop and fails the check below.
        if (std::strcmp(argv[i], "--compressed") == 0)
            compressed = true;
        else if (std::strcmp(argv[i], "--resource-image") == 0)
            resourceImage = true;
        else if (path.empty() && argv[i][0] != '-')
            path = argv[i];
        else
            path.clear(), argc = -1;
    }
    if (path.empty() || argc < 0)
    {
        std::fprintf(stderr, "usage: velto-data animation-clip FILE [--compressed] [--resource-image]\n");
        return 2;
    }
    AnimationClip* clip = BuildSampleAnimationClip("sample", compressed);
    const bool written = WriteAnimationClipFile(path, {clip}, resourceImage);
    Object::Destroy(clip);
    return written ? 0 : 1;
}
