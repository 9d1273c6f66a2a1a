#pragma once
// The screens a run ends in, as the generator writes them: a crash screen
// (continue, retry and menu buttons on a panel over the dimmed view) and a
// finish screen (menu, replay and next buttons along the bottom, the score
// board seen above them), each a prefab the in-game controller copies in
// front of the course's UI camera, whose UI manager casts onto its buttons.
// The buttons call the screen's actions by name; their screen rectangles go
// into the build's layout file.
#include <string>

class GameLiteralTable;
struct GameBuild;

// Fills build.course.crashScreenPrefab and finishScreenPrefab and adds the
// prefabs and the buttons' rectangles; false with the reason.
bool MakeEndScreenPrefabs(const GameLiteralTable& literals, GameBuild& build, std::string* error);
