#pragma once
// The game's 32 levels, each a scene laid out from its course profile: the
// ground as textured strip meshes with mesh colliders, logs and crates, the
// rig at the start, the course furniture, the score board beyond the finish,
// the main camera over a backdrop of hills, a light, and the level's caption
// in front of the furniture's UI camera.
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>

class GameLiteralTable;
class Mesh;
class SerializedFileWriter;
class Texture2D;
struct GameBuild;

// What every level shares, made once for the build (in its shared content).
struct GameLevelAssets
{
    Texture2D* grass = nullptr;
    Texture2D* soil = nullptr;
    Mesh* hills = nullptr;
    Mesh* log = nullptr;
    Mesh* crate = nullptr;
    Mesh* pit = nullptr;
};

// The bounds every level keeps, so it loads within the player's memory and
// its mesh colliders cook quickly: triangles of its own meshes (ground,
// obstacles) and game objects (the rig and the furniture included), and the
// triangles of one ground piece (one mesh collider).
constexpr int kGameLevelTriangleBudget = 24000;
constexpr int kGameLevelObjectBudget = 400;
constexpr int kGameLevelPieceTriangles = 2000;

// Makes the shared assets into `build` (its shared content); false with the reason.
bool MakeGameLevelAssets(GameBuild& build, GameLevelAssets& assets, std::string* error);

// Writes level `index` (0..31) into `level`; false with the reason.
bool BuildGameLevel(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build, const GameLevelAssets& assets,
                    const GameLiteralTable& literals, int index, std::string* error);

// The layout file's entries of the levels: the HUD's control rectangles, the
// pause menu's items, and per level (in index order) its course length, its
// ground runs, where obstacles cover the ground and where its checkpoints stand.
void AddGameLevelLayout(const GameLiteralTable& literals, GameBuild& build);
