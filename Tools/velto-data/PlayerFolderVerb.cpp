// velto-data player-folder DIR [--wrong-class SLOT CLASS]: a minimal player
// data folder (DIR/Data) with one empty scene. --wrong-class puts a default
// object of CLASS where the global manager of SLOT belongs, to check how the
// player refuses a damaged settings file.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoManager.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#endif
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

int RunPlayerFolderVerb(int argc, char** argv)
{
    if (argc != 1 && !(argc == 4 && std::strcmp(argv[1], "--wrong-class") == 0))
    {
        std::fprintf(stderr, "usage: velto-data player-folder DIR [--wrong-class SLOT CLASS]\n");
        return 2;
    }
    PlayerDataDescription description = MinimalPlayerData();
#ifdef VELTO_DATA_WITH_SCRIPTING
    // The player's script manager reads its own fields: write a real one, without scripts.
    description.addScriptManager = [](SerializedFileWriter& mainData) -> Object* {
        return AddMonoManagerToMainData(mainData, {}, {});
    };
#endif
    if (argc == 4)
    {
        char* end = nullptr;
        const long slot = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || slot < 0 || slot > 16)
        {
            std::fprintf(stderr, "velto-data: the slot must be 0 to 16\n");
            return 2;
        }
        const int32_t classID = Object::ClassIDForName(argv[3]);
        if (classID == CLASS_Undefined)
        {
            std::fprintf(stderr, "velto-data: unknown class '%s'\n", argv[3]);
            return 2;
        }
        const int32_t wrongSlot = static_cast<int32_t>(slot);
        description.omittedSlots.push_back(wrongSlot);
        // The scene's own objects follow the managers, so the slot's path identifier is still free.
        description.scenes[0].build = [wrongSlot, classID](SerializedFileWriter& level, SerializedFileWriter&,
                                                           BuiltObjects& made) {
            Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
            if (!object)
                return;
            object->ResetToDefaults();
            made.push_back(object);
            level.AddObject(*object, wrongSlot + 1);
        };
    }
    const std::string dataFolder = std::string(argv[0]) + "/Data";
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot make %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return 1;
    }
    std::string reason;
    if (!WritePlayerData(dataFolder, description, &reason))
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
