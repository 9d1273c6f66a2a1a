// velto-data: the data builder's command line, built as build/<preset>/velto-data.
// Each verb is a row of the table below (see Verbs.h).
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{
// The folder the process started in, set once at the top of main before any verb runs. It stays
// empty when the system can't name the folder, and PathFromStartFolder then hands paths back as
// given.
std::filesystem::path gStartFolder;

// One command of the tool. `run` gets only the arguments after the verb's name, and its result
// becomes the exit status of the process.
struct Verb
{
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// The order here is the order of the usage text. The rows inside the #ifdef exist only in builds
// with scripting, so elsewhere those names end as unknown verbs with status 2.
const Verb kVerbs[] = {
    {"dump", "FILE", "list what a serialized file holds (exit 1 when it does not open)", &RunDumpVerb},
    {"unpack", "CONTAINER [DIR]",
     "list the files of a compressed web-stream container, writing them into DIR when given (exit 1 when invalid)",
     &RunUnpackVerb},
    {"player-folder", "DIR [--wrong-class SLOT CLASS | --script CLASS ASSEMBLY | --scene NAME]",
     "write a minimal player data folder (DIR/Data) with one scene; --wrong-class puts CLASS in a manager slot, "
     "--script adds a game object with a script component of CLASS from the game assembly ASSEMBLY, "
     "--scene fills the scene with the named test scene (--scene list names them)",
     &RunPlayerFolderVerb},
    {"shader", "FILE [KIND]",
     "parse a shader text without a graphics device for renderer KIND (default 8, the OpenGL ES 2.0 device; 7 is "
     "the OpenGL ES 1.1 device): every message as LINE: MESSAGE, then the shader's name and subshader count when "
     "it parses (exit 1 when a message is an error)",
     &RunShaderVerb},
    {"animation-clip", "FILE [--compressed] [--resource-image]",
     "write a serialized file holding one sample animation clip (rotation, position, scale and float curves, two "
     "events); --compressed packs its rotation curves, --resource-image puts every curve's keys in "
     "FILE.resourceImage",
     &RunAnimationClipVerb},
    {"animation", "FILE [--wrap-mode N] [--culling-type N] [--no-play] [--animate-physics]",
     "write a serialized file holding the sample clips \"idle\" and \"run\" and a game object \"Animated\" whose "
     "Animation component lists both, with \"idle\" as its default clip and the given settings",
     &RunAnimationVerb},
    {"mesh", "FILE cube|quad [1|2|3]",
     "write a serialized file holding one mesh of that shape (side 1, normals and one UV set), compressed at the "
     "level when given",
     &RunMeshVerb},
#ifdef VELTO_DATA_WITH_SCRIPTING
    {"script-folder",
     "DIR [--scene-script CLASS] [--skip-attribute NAMESPACE.NAME] [--text-resource PATH FILE | --object-resource "
     "PATH]... [--sprite-content] ASSEMBLY...",
     "write a player data folder (DIR/Data) for script assemblies: copies of them and VeltoEngine.dll, a script "
     "manager listing them, a script asset for each MonoBehaviour and ScriptableObject class (not those with the "
     "attribute), a first scene with one game object carrying a script component of CLASS, and Resources entries "
     "under PATH in the order given: a text asset of FILE's bytes, or a game object with a Transform",
     &RunScriptFolderVerb},
    {"game-folder",
     "DIR [--start NAME] [--bundle-base URL] [--test-scenes] [--scene-script CLASS] [--skip-attribute "
     "NAMESPACE.NAME] [TEST-ASSEMBLY...]",
     "write the game's data folder (DIR/Data): the game's settings, VeltoEngine.dll, SpriteUI.dll and Game.dll with "
     "their scripts, the generated atlas, font, sounds and translations, and the scenes; --start puts the named "
     "scene first, --test-scenes adds the generator's test scenes after the game's; test assemblies follow "
     "Game.dll, and with --scene-script the runner's first scene (one object with a script of CLASS) comes first; "
     "the content bundle goes beside DIR, into DIR-content, and --bundle-base is where the game fetches it from",
     &RunGameFolderVerb},
#endif
};

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, so a script
// reading stdout never takes usage text for a verb's result.
void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: velto-data VERB [ARGUMENTS]\n");
    for (const Verb& verb : kVerbs)
        std::fprintf(out, "  velto-data %s %s\n      %s\n", verb.name, verb.arguments, verb.summary);
}
} // namespace

// Works on the text of the path alone, so the file need not exist and symbolic links are not
// followed. With a start folder of /work/data, "../out/a.bin" becomes "/work/out/a.bin", and
// "/tmp/a.bin" comes back unchanged.
std::string PathFromStartFolder(const std::string& path)
{
    const std::filesystem::path given(path);
    // An empty path has to stay empty: joined to the start folder it would turn into the folder
    // itself, and a caller could no longer tell that nothing was given.
    if (given.empty() || given.is_absolute() || gStartFolder.empty())
        return path;
    return (gStartFolder / given).lexically_normal().string();
}

int main(int argc, char** argv)
{
    // The overload taking an error code doesn't throw; on failure it returns an empty path, the
    // case PathFromStartFolder checks for.
    std::error_code error;
    // Has to come before the engine starts and before a verb can move the working folder, or
    // relative arguments would resolve against the wrong place.
    gStartFolder = std::filesystem::current_path(error);
    if (argc < 2)
    {
        PrintUsage(stderr);
        return 2;
    }
    // Help and usage mistakes are answered without starting the engine; only a matched verb pays
    // for that.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)
    {
        PrintUsage(stdout);
        return 0;
    }
    for (const Verb& verb : kVerbs)
    {
        // The whole name must match, case included; there are no abbreviations.
        if (std::strcmp(argv[1], verb.name) != 0)
            continue;
        // A tool has no player settings to wait for: its console is open from the start.
        SetMainThreadID();
        SetConsoleOpen(true);
        // The engine must be up before the verb runs, because the verbs themselves don't start it.
        InitializeDataBuilderEngine(&RegisterEngineModules);
        // Skips the program name and the verb. For "velto-data mesh out.bin cube 2", argc is 5 and
        // the verb gets argc 3 with argv[0] "out.bin", so unlike in main, argv[0] is already a
        // real argument.
        return verb.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "velto-data: unknown verb '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
