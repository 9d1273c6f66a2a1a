// The sprite toolkit's player scenes: static sprites written with their
// settings, drawn with the toolkit content (SpriteContent.h), under an
// orthographic camera whose world units are screen pixels.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/SceneBuilding.h"
#include "Tools/velto-data/SpriteContent.h"
#include "Tools/velto-data/TestScenes.h"

#include <string>
#include <vector>

namespace
{
typedef ScriptFieldValue SpriteField;

// A game object at `position` drawn by a mesh renderer with `material`, with
// a script component of `script` whose stored fields are set; null (and the
// scene failed) when one cannot be written.
MonoBehaviour* AddSpriteSceneObject(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                                    const Vector3f& position, Velto::Material* material, MonoScript& script,
                                    const std::vector<ScriptField>& fields)
{
    std::vector<Velto::Component*> components;
    if (material)
    {
        auto* renderer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
        if (!renderer)
        {
            FailScene(std::string("sprites: no renderer for ") + name);
            return nullptr;
        }
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(material));
        components.push_back(renderer);
    }
    Velto::GameObject* object =
        AddGameObjectWith(level, made, name, position, Quaternionf::identity(), Vector3f(1.0f, 1.0f, 1.0f), components);
    MonoBehaviour* behaviour = object ? AddScriptComponent(*object, script) : nullptr;
    if (!behaviour)
    {
        FailScene(std::string("sprites: cannot write ") + name);
        return nullptr;
    }
    made.push_back(behaviour);
    std::string error;
    if (!SetScriptFields(*behaviour, fields, &error))
    {
        FailScene(std::string("sprites: ") + name + ": " + error);
        return nullptr;
    }
    if (level.AddObject(*behaviour) == 0)
    {
        FailScene(std::string("sprites: cannot write the component of ") + name);
        return nullptr;
    }
    return behaviour;
}

// The region of atlas cell `cell` (rows from the top): its lower-left pixel.
SpriteField CellCorner(int cell)
{
    const int column = cell % 4, row = cell / 4;
    return SpriteField::Vector({64.0f * float(column), 64.0f * float(row) + 63.0f});
}

std::vector<ScriptField> SpriteSettings(int cell, float width, float height, int anchor)
{
    return {{"width", SpriteField::Real(width)},
            {"height", SpriteField::Real(height)},
            {"anchorMode", SpriteField::Integer(anchor)},
            {"regionLowerLeft", CellCorner(cell)},
            {"regionSize", SpriteField::Vector({64.0f, 64.0f})}};
}
} // namespace

// sprites: at the default 320 x 480 screen, "Main Camera" (MainCamera tag)
// at (160, 240, -10), orthographic of size 240, clearing to (0, 0, 64): one
// world unit per screen pixel, world x and y the pixel's from the lower-left.
// StaticSprites at z 0, each on its own atlas cell with region size 64 x 64,
// drawn with the material "SpriteUI/Vertex Colored":
// - "Anchor 0" to "Anchor 8": 48 x 48, anchor a, cell a, origin
//   (60 + 100 (a % 3), 420 - 90 (a / 3));
// - "Pixel Matched": matchScreenPixels, anchor 4 (centre), cell 9, at (50, 140):
//   64 x 64 screen pixels;
// - "Mirrored": 48 x 48, anchor 4, winding 0, cell 14 (split), at (160, 140);
// - "Inset": 64 x 64, anchor 4, uvInsetPixels (1, 1), cell 12, at (270, 140);
// - "Clipped": 96 x 48, anchor 4, cell 10, at (80, 50), plane 0, tint white;
// - "Trimmed": 96 x 48, anchor 4, cell 11, at (240, 50);
// - "Sprites Script": SpritesSceneScript holding "Clipped" and "Trimmed",
//   which at "Start" clips the first from x = 80 (its middle) rightwards and
//   keeps the left quarter of the second (TrimRight 0.25).
void BuildSprites(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                  const SceneScripts& scripts)
{
    MonoScript* sprite = FindSceneScript(scripts, "StaticSprite");
    MonoScript* sceneScript = FindSceneScript(scripts, "SpritesSceneScript");
    if (!sprite || !sceneScript)
    {
        FailScene("sprites: the scene wants StaticSprite and SpritesSceneScript");
        return;
    }
    (void)sharedAssets.AddObject(*sprite);
    (void)sharedAssets.AddObject(*sceneScript);

    SpriteContent content;
    std::string error;
    if (!MakeSpriteContent(content, &error))
    {
        FailScene("sprites: " + error);
        return;
    }
    // The builder's list keeps them alive until the files are written.
    for (Object* object : content.objects)
    {
        made.push_back(object);
        (void)sharedAssets.AddObject(*object);
    }
    Velto::Material* material = content.material;
    content.objects.clear();

    CameraObjectDescription camera;
    camera.Tagged(kMainCameraTag)
        .At(Vector3f(160.0f, 240.0f, -10.0f))
        .ClearingTo(Opaque(0.0f, 0.0f, 64.0f / 255.0f))
        .Orthographic(240.0f);
    if (!AddCameraObject(level, made, camera))
    {
        FailScene("sprites: cannot write the camera");
        return;
    }

    for (int anchor = 0; anchor < 9; ++anchor)
    {
        const std::string name = "Anchor " + std::to_string(anchor);
        const int column = anchor % 3, row = anchor / 3;
        const Vector3f origin(60.0f + 100.0f * float(column), 420.0f - 90.0f * float(row), 0.0f);
        if (!AddSpriteSceneObject(level, made, name.c_str(), origin, material, *sprite,
                                  SpriteSettings(anchor, 48.0f, 48.0f, anchor)))
            return;
    }
    std::vector<ScriptField> matched = SpriteSettings(9, 1.0f, 1.0f, 4);
    matched.push_back({"matchScreenPixels", SpriteField::Flag(true)});
    std::vector<ScriptField> mirrored = SpriteSettings(14, 48.0f, 48.0f, 4);
    mirrored.push_back({"faceWinding", SpriteField::Integer(0)});
    std::vector<ScriptField> inset = SpriteSettings(12, 64.0f, 64.0f, 4);
    inset.push_back({"uvInsetPixels", SpriteField::Vector({1.0f, 1.0f})});
    std::vector<ScriptField> clippedSettings = SpriteSettings(10, 96.0f, 48.0f, 4);
    clippedSettings.push_back({"facePlane", SpriteField::Integer(0)});
    clippedSettings.push_back({"tintColor", SpriteField::Colour(1.0f, 1.0f, 1.0f, 1.0f)});
    MonoBehaviour* clipped = nullptr;
    MonoBehaviour* trimmed = nullptr;
    if (!AddSpriteSceneObject(level, made, "Pixel Matched", Vector3f(50.0f, 140.0f, 0.0f), material, *sprite,
                              matched) ||
        !AddSpriteSceneObject(level, made, "Mirrored", Vector3f(160.0f, 140.0f, 0.0f), material, *sprite, mirrored) ||
        !AddSpriteSceneObject(level, made, "Inset", Vector3f(270.0f, 140.0f, 0.0f), material, *sprite, inset) ||
        !(clipped = AddSpriteSceneObject(level, made, "Clipped", Vector3f(80.0f, 50.0f, 0.0f), material, *sprite,
                                         clippedSettings)) ||
        !(trimmed = AddSpriteSceneObject(level, made, "Trimmed", Vector3f(240.0f, 50.0f, 0.0f), material, *sprite,
                                         SpriteSettings(11, 96.0f, 48.0f, 4))))
        return;
    (void)AddSpriteSceneObject(
        level, made, "Sprites Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
        {{"clipped", SpriteField::ObjectReference(clipped)}, {"trimmed", SpriteField::ObjectReference(trimmed)}});
}
