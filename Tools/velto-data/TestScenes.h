#pragma once
// The named test scenes of `velto-data player-folder --scene NAME`: one
// builder function per scene, in a file per subsystem (RenderingScenes.cpp,
// LightingScenes.cpp, TextScenes.cpp, GUIScenes.cpp, AnimationScenes.cpp,
// PhysicsScenes.cpp; the sound scenes in AudioScenes.cpp), listed by name in
// TestScenes.cpp. The comment above a scene's builder says what it shows;
// the player probe tests rely on it.
#include "Tools/velto-data/SceneBuilding.h"

#include <cstdio>

// A scene's builder; the scenes below are declared by this type.
typedef void SceneBuilderFunction(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made);
typedef SceneBuilderFunction* SceneBuilder;

struct TestScene
{
    const char* name;
    SceneBuilder build;
    // Changes the scene's level managers (before `build` runs); may be null.
    void (*configureLevelManager)(Object& manager) = nullptr;
};

// The scene named `name`, or null.
const TestScene* FindTestScene(const char* name);

// Rendering (RenderingScenes.cpp).
SceneBuilderFunction BuildThreeCameras;
SceneBuilderFunction BuildDefaultCamera;
SceneBuilderFunction BuildLitCubes;
SceneBuilderFunction BuildParticles;
SceneBuilderFunction BuildBuiltinMaterials;
SceneBuilderFunction BuildProjectorScene;
// Lighting and the sky (LightingScenes.cpp).
SceneBuilderFunction BuildVertexLit;
SceneBuilderFunction BuildSkyboxFaces;
void ConfigureSkyScene(Object& manager);
SceneBuilderFunction BuildHalos;
SceneBuilderFunction BuildPointSpot;
// Text meshes (TextScenes.cpp).
SceneBuilderFunction BuildTextMeshScene;
SceneBuilderFunction BuildDefaultFontScene;
// GUI elements (GUIScenes.cpp).
SceneBuilderFunction BuildGUITextures;
SceneBuilderFunction BuildGUITextScene;
// Animation and skinning (AnimationScenes.cpp).
SceneBuilderFunction BuildAnimatedCube;
SceneBuilderFunction BuildTurningCube;
SceneBuilderFunction BuildSkinnedBar;
// Physics (PhysicsScenes.cpp).
SceneBuilderFunction BuildPhysicsDrop;
SceneBuilderFunction BuildMeshDrop;
SceneBuilderFunction BuildHingeBob;

#ifdef VELTO_DATA_WITH_SCRIPTING
// Scenes whose objects carry scripts: --scene NAME with --script CLASSES
// ASSEMBLY, CLASSES naming every script class the scene places.
typedef void ScriptedSceneBuilderFunction(SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                          BuiltObjects& made, const SceneScripts& scripts);
typedef ScriptedSceneBuilderFunction* ScriptedSceneBuilder;

struct ScriptedTestScene
{
    const char* name;
    // The script classes the scene places, comma-separated (for messages).
    const char* scriptClasses;
    ScriptedSceneBuilder build;
};

// The scripted scene named `name`, or null.
const ScriptedTestScene* FindScriptedTestScene(const char* name);

ScriptedSceneBuilderFunction BuildScriptMesh;
ScriptedSceneBuilderFunction BuildPhysicsPush;
ScriptedSceneBuilderFunction BuildTextField;
ScriptedSceneBuilderFunction BuildGUILayout;
ScriptedSceneBuilderFunction BuildSliderScroll;
ScriptedSceneBuilderFunction BuildGUIControls;
ScriptedSceneBuilderFunction BuildGUIWindows;
// The sprite toolkit's scenes (SpriteScenes.cpp).
ScriptedSceneBuilderFunction BuildSprites;
ScriptedSceneBuilderFunction BuildSpriteBatcher;
ScriptedSceneBuilderFunction BuildSpriteAnim;
ScriptedSceneBuilderFunction BuildSpriteText;
ScriptedSceneBuilderFunction BuildSpriteTweens;
ScriptedSceneBuilderFunction BuildUIRouter;
ScriptedSceneBuilderFunction BuildUIControls;
ScriptedSceneBuilderFunction BuildUIPanels;
ScriptedSceneBuilderFunction BuildUIMeter;
ScriptedSceneBuilderFunction BuildUIButton;
ScriptedSceneBuilderFunction BuildUITextField;
// UI drawn by a second camera onto a quad, operated through it.
ScriptedSceneBuilderFunction BuildUISurface;
ScriptedSceneBuilderFunction BuildUISlider;
ScriptedSceneBuilderFunction BuildUIList;
// Networking (NetworkScenes.cpp).
ScriptedSceneBuilderFunction BuildNetViews;
// A multi-state button stepped by taps, with a follow layer (SpriteScenes.cpp).
ScriptedSceneBuilderFunction BuildUIMultiState;
#endif

// Every scene's name, a line each (the scripted ones with the scripts they want).
void PrintSceneNames(FILE* out);

// Sound (AudioScenes.cpp): the scene of --sound, an audio clip made from a
// sound file, and that of --sound-source, a listener at the origin and, at
// (x, 0, 0), a source looping such a clip, playing on awake with logarithmic
// rolloff from 1. The verb checks the file first.
struct AudioClipDescription;
typedef std::function<void(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)>
    SceneBuild;
// A sound file's clip description; false, with a message, when no clip can be
// made from it (checked before the folder is written, so a bad file fails the
// verb; the scene makes its own clip).
bool CheckSoundFile(const AudioClipDescription& sound);
SceneBuild SoundClipScene(const AudioClipDescription& sound);
SceneBuild SoundSourceScene(const AudioClipDescription& sound, float x);
