#pragma once
// The named scenes of `velto-data script-folder --scene-level NAME`: further
// levels of a test runner's folder written by the builder (cameras, parented
// objects, script components with their stored fields set), which C# tests
// load with Application.LoadLevel and read back. One builder function per
// scene, listed by name in RunnerScenes.cpp; the comment above a builder says
// what its scene holds, and the tests rely on it.
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

class MonoScript;
class SerializedFileWriter;

// A runner scene's builder: the level's objects, and those of its shared
// assets (prefabs), with the folder's script assets to place. False with the
// reason when the scene cannot be written as described (a script class or
// field missing): the verb then fails.
typedef bool RunnerSceneBuilder(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                                const std::vector<MonoScript*>& scripts, std::string* error);

// The runner scene named `name`, or null.
RunnerSceneBuilder* FindRunnerScene(const std::string& name);
// Every runner scene's name, a line each.
void PrintRunnerSceneNames(FILE* out);
