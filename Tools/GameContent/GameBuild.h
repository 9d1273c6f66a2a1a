#pragma once
// What the generator makes for one game folder, shared by the pieces that
// write its scenes: the shared content, the prefabs, the rig and the course
// furniture's assets.
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameCourse.h"
#include "Tools/GameContent/GameLayout.h"
#include "Tools/GameContent/GameRig.h"
#include "Tools/GameContent/GameTranslations.h"

#include "Runtime/BaseClasses/BaseObject.h"

#include <string>
#include <utility>
#include <vector>

class Font;
class MonoScript;
class PhysicMaterial;
class TextAsset;
class Texture2D;
class Transform;

// Everything made for the build, destroyed (in reverse) once it is written.
struct GameBuild
{
    std::vector<Object*> objects;
    // Resources entries by path, in the order made.
    std::vector<std::pair<std::string, Object*>> resources;
    // Written into the first scene's shared assets, and its level file (music).
    std::vector<Object*> shared;
    std::vector<Object*> firstLevel;
    std::vector<MonoScript*> scripts;
    PhysicMaterial* defaultMaterial = nullptr;
    Texture2D* atlas = nullptr;
    Velto::Material* atlasMaterial = nullptr;
    GameAtlas atlasCells;
    TextAsset* font = nullptr;
    Velto::Material* fontMaterial = nullptr;
    // The glyphs the font was made of, which measure the texts.
    BakedFont bakedFont;
    // Every text put on the screen within a width, checked against it in
    // each translation once the scenes are written.
    std::vector<GameCaption> captions;
    // The same glyphs as an engine font for text meshes, and its material.
    Font* textMeshFont = nullptr;
    Velto::Material* textMeshFontMaterial = nullptr;
    // Prefab roots, written with the shared content.
    std::vector<Transform*> prefabs;
    // The bike and rider, and the shapes of the test course.
    BikeRigAssets rig;
    Mesh* groundMesh = nullptr;
    Mesh* rampMesh = nullptr;
    Mesh* wallMesh = nullptr;
    // The level furniture's shapes, clips and names.
    CourseAssets course;
    // The numbers scripted input and checks read, written beside the folder.
    GameLayoutFile layout;

    GameBuild() = default;
    GameBuild(const GameBuild&) = delete;
    GameBuild& operator=(const GameBuild&) = delete;
    ~GameBuild()
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            Object::Destroy(*it);
    }
    template <class T>
    T* Keep(T* object)
    {
        if (object)
            objects.push_back(object);
        return object;
    }
    void Share(const std::string& resource, Object* object)
    {
        shared.push_back(object);
        if (!resource.empty())
            resources.emplace_back(resource, object);
    }
};
