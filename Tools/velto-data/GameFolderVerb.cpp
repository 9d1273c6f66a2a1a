// velto-data game-folder DIR [--start NAME] [--bundle-base URL] [--test-scenes]
//   [--scene-script CLASS] [--skip-attribute NAMESPACE.NAME] [TEST-ASSEMBLY...]:
// the game's data folder, written by the content generator (GameFolder.h).
// The game's assemblies come from the build's managed folder, the font from
// the default font's face; nothing else is read. Refused options exit 2.
#include "Tools/GameContent/GameFolder.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstring>

namespace
{
int GameFolderUsage()
{
    std::fprintf(stderr, "usage: velto-data game-folder DIR [--start NAME] [--bundle-base URL] [--test-scenes] "
                         "[--scene-script CLASS] [--skip-attribute NAMESPACE.NAME] [TEST-ASSEMBLY...]\n");
    return 2;
}
} // namespace

int RunGameFolderVerb(int argc, char** argv)
{
    if (argc < 1 || argv[0][0] == '-')
        return GameFolderUsage();
    GameFolderOptions options;
    options.folder = PathFromStartFolder(argv[0]);
    options.managedFolder = VELTO_GAME_MANAGED_DIR;
    options.fontFile = VELTO_GAME_FONT_FILE;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc)
            options.start = argv[++i];
        else if (std::strcmp(argv[i], "--bundle-base") == 0 && i + 1 < argc)
            options.bundleBase = argv[++i];
        else if (std::strcmp(argv[i], "--test-scenes") == 0)
            options.testScenes = true;
        else if (std::strcmp(argv[i], "--scene-script") == 0 && i + 1 < argc)
            options.runnerSceneScript = argv[++i];
        else if (std::strcmp(argv[i], "--skip-attribute") == 0 && i + 1 < argc)
            options.skipAttribute = argv[++i];
        else if (argv[i][0] == '-')
            return GameFolderUsage();
        else
            options.testAssemblies.push_back(PathFromStartFolder(argv[i]));
    }
    // A bundle base given empty is no URL either.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--bundle-base") == 0 && argv[i + 1][0] == '\0')
        {
            std::fprintf(stderr, "velto-data: the bundle base must be an http or https URL\n");
            return 2;
        }
    std::string error;
    const int status = WriteGameFolder(options, &error);
    if (status != 0)
        std::fprintf(stderr, "velto-data: %s\n", error.c_str());
    return status;
}
