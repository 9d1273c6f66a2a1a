#pragma once
// The game's first two scenes, as the generator writes them.
//
// The loading scene: a UI camera (UICamera tag) holding the UIManager (touch
// input, the game's font as fallback) and the LoadingScreen with its meter
// and status text; with the persistent objects also the root object
// "GameCenterManager", the Game Center client and a copy of the bootstrap
// prefab, which outlive every later scene.
//
// The menu scene: a UI camera over the landscape 480 x 320 view (a world unit
// a point, origin bottom left) on the UI layer; a main camera seeing the
// decoration (a turntable with the bike, an idle rider) and the hidden tap
// trigger in the top-left corner; the panel navigator "Menu" with its panels
// main, level select, settings, dialog and credits. Every control's screen
// rectangle goes into the build's layout file under "menu.".
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>

class GameLiteralTable;
class SerializedFileWriter;
struct GameBuild;

// The loading screen; `persistentObjects` adds the objects of the whole run.
bool BuildLoadingScene(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build,
                       const GameLiteralTable& literals, bool persistentObjects, std::string* error);

bool BuildMenuScene(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build, const GameLiteralTable& literals,
                    std::string* error);
