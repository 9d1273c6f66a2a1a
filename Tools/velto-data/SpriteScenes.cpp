// The sprite toolkit's player scenes: static sprites written with their
// settings, drawn with the toolkit content (SpriteContent.h), under an
// orthographic camera whose world units are screen pixels.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/GraphicsData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/velto-data/SceneBuilding.h"
#include "Tools/velto-data/SpriteContent.h"
#include "Tools/velto-data/SpriteFontContent.h"
#include "Tools/velto-data/TestScenes.h"

#include <string>
#include <vector>

namespace
{
typedef ScriptFieldValue SpriteField;

// A game object at `position` drawn by a mesh renderer (a skinned one when
// `skinned`) with `material`, with a script component of `script` whose
// stored fields are set; null (and the scene failed) when one cannot be
// written.
MonoBehaviour* AddSpriteSceneObject(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                                    const Vector3f& position, Velto::Material* material, MonoScript& script,
                                    const std::vector<ScriptField>& fields, bool skinned = false,
                                    bool withFilter = false)
{
    std::vector<Velto::Component*> components;
    if (withFilter)
    {
        // A text draws the mesh it makes through the object's own filter.
        auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
        if (!filter)
        {
            FailScene(std::string("sprites: no mesh filter for ") + name);
            return nullptr;
        }
        components.push_back(filter);
    }
    if (material)
    {
        Renderer* renderer =
            skinned ? static_cast<Renderer*>(MakeComponent<SkinnedMeshRenderer>(CLASS_SkinnedMeshRenderer, made))
                    : MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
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

// The toolkit content into the shared assets and the pixel camera into the
// level (see BuildSprites); the sprite material, or null (and the scene
// failed). `blendMaterial`, when given, receives the blending one.
Velto::Material* AddSpriteContentAndCamera(SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                           BuiltObjects& made, const std::string& scene,
                                           Velto::Material** blendMaterial = nullptr,
                                           std::vector<std::pair<std::string, Object*>>* fonts = nullptr)
{
    SpriteContent content;
    std::string error;
    if (!MakeSpriteContent(content, &error))
    {
        FailScene(scene + ": " + error);
        return nullptr;
    }
    // The builder's list keeps them alive until the files are written.
    for (Object* object : content.objects)
    {
        made.push_back(object);
        (void)sharedAssets.AddObject(*object);
    }
    Velto::Material* material = content.material;
    if (blendMaterial)
        *blendMaterial = content.blendMaterial;
    if (fonts)
        *fonts = content.fontResources;
    content.objects.clear();

    CameraObjectDescription camera;
    camera.Tagged(kMainCameraTag)
        .At(Vector3f(160.0f, 240.0f, -10.0f))
        .ClearingTo(Opaque(0.0f, 0.0f, 64.0f / 255.0f))
        .Orthographic(240.0f);
    if (!AddCameraObject(level, made, camera))
    {
        FailScene(scene + ": cannot write the camera");
        return nullptr;
    }
    return material;
}

// One looping state over atlas cells 0 to 3 (the top row, left to right) at
// 10 frames per second; each frame the whole cell (UV y up).
SpriteField CellCycleStates()
{
    std::vector<SpriteField> frames;
    for (int cell = 0; cell < 4; ++cell)
        frames.push_back(
            SpriteField::Record({{"uvRect", SpriteField::Vector({0.25f * float(cell), 0.75f, 0.25f, 0.25f})}}));
    return SpriteField::Sequence({SpriteField::Record({{"name", SpriteField::Text("cycle")},
                                                       {"framePaths", SpriteField::Sequence({})},
                                                       {"frameGuids", SpriteField::Sequence({})},
                                                       {"frameInfos", SpriteField::Sequence(frames)},
                                                       {"repeatCount", SpriteField::Integer(-1)},
                                                       {"framesPerSecond", SpriteField::Real(10.0)},
                                                       {"endAction", SpriteField::Integer(0)}})});
}
// The font resource at `path` among `fonts`, or null.
Object* FindFontResource(const std::vector<std::pair<std::string, Object*>>& fonts, const std::string& path)
{
    for (const auto& entry : fonts)
        if (entry.first == path)
            return entry.second;
    return nullptr;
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
// - "Upright": 32 x 48, anchor 4, at (160, 50), its region the lower half of
//   cell 0 above the upper half of cell 4: red over cyan, so a picture shown
//   upside down reads cyan over red;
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

    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "sprites");
    if (!material)
        return;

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
    // Rows 32 to 95 of the atlas's first column: the lower-left pixel is row 95.
    std::vector<ScriptField> upright = {{"width", SpriteField::Real(32.0f)},
                                        {"height", SpriteField::Real(48.0f)},
                                        {"anchorMode", SpriteField::Integer(4)},
                                        {"regionLowerLeft", SpriteField::Vector({0.0f, 95.0f})},
                                        {"regionSize", SpriteField::Vector({64.0f, 64.0f})}};
    MonoBehaviour* clipped = nullptr;
    MonoBehaviour* trimmed = nullptr;
    if (!AddSpriteSceneObject(level, made, "Pixel Matched", Vector3f(50.0f, 140.0f, 0.0f), material, *sprite,
                              matched) ||
        !AddSpriteSceneObject(level, made, "Mirrored", Vector3f(160.0f, 140.0f, 0.0f), material, *sprite, mirrored) ||
        !AddSpriteSceneObject(level, made, "Inset", Vector3f(270.0f, 140.0f, 0.0f), material, *sprite, inset) ||
        !(clipped = AddSpriteSceneObject(level, made, "Clipped", Vector3f(80.0f, 50.0f, 0.0f), material, *sprite,
                                         clippedSettings)) ||
        !(trimmed = AddSpriteSceneObject(level, made, "Trimmed", Vector3f(240.0f, 50.0f, 0.0f), material, *sprite,
                                         SpriteSettings(11, 96.0f, 48.0f, 4))) ||
        !AddSpriteSceneObject(level, made, "Upright", Vector3f(160.0f, 50.0f, 0.0f), material, *sprite, upright))
        return;
    (void)AddSpriteSceneObject(
        level, made, "Sprites Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
        {{"clipped", SpriteField::ObjectReference(clipped)}, {"trimmed", SpriteField::ObjectReference(trimmed)}});
}

// sprite-batcher: the camera and content of the sprites scene. "Sprite
// Batcher" at (260, 420, 0), away from every sprite, with a SkinnedMeshRenderer
// drawing "SpriteUI/Vertex Colored" and a SpriteBatcher of default settings.
// Managed StaticSprites of that batcher, anchor 4 (centre), region size 64 x 64,
// no renderer of their own:
// - "Batched Red": 48 x 48, cell 0, at (60, 420); "Batched Green": 48 x 48,
//   cell 1, at (150, 420);
// - three 64 x 64 sprites overlapping in a staircase: "Layer 2" (batchLayer 2,
//   cell 2, blue) at (100, 260), "Layer 0" (0, cell 3, yellow) at (130, 230),
//   "Layer 1" (1, cell 4, cyan) at (160, 200);
// - "Mover": 48 x 48, cell 5 (magenta), at (60, 100);
// - "Batcher Script": BatcherSceneScript holding the batcher and "Mover": at
//   its second Update it moves "Mover" to (240, 100) and marks the last vertex
//   of the batcher's mesh; at its third it prints whether the mark survived the
//   frame between (no vertex upload).
void BuildSpriteBatcher(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                        const SceneScripts& scripts)
{
    MonoScript* sprite = FindSceneScript(scripts, "StaticSprite");
    MonoScript* batcherScript = FindSceneScript(scripts, "SpriteBatcher");
    MonoScript* sceneScript = FindSceneScript(scripts, "BatcherSceneScript");
    if (!sprite || !batcherScript || !sceneScript)
    {
        FailScene("sprite-batcher: the scene wants StaticSprite, SpriteBatcher and BatcherSceneScript");
        return;
    }
    (void)sharedAssets.AddObject(*sprite);
    (void)sharedAssets.AddObject(*batcherScript);
    (void)sharedAssets.AddObject(*sceneScript);
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "sprite-batcher");
    if (!material)
        return;

    MonoBehaviour* batcher = AddSpriteSceneObject(level, made, "Sprite Batcher", Vector3f(260.0f, 420.0f, 0.0f),
                                                  material, *batcherScript, {}, true);
    if (!batcher)
        return;
    struct Batched
    {
        const char* name;
        float x, y, size;
        int cell, layer;
    };
    const Batched sprites[] = {
        {"Batched Red", 60.0f, 420.0f, 48.0f, 0, 0}, {"Batched Green", 150.0f, 420.0f, 48.0f, 1, 0},
        {"Layer 2", 100.0f, 260.0f, 64.0f, 2, 2},    {"Layer 0", 130.0f, 230.0f, 64.0f, 3, 0},
        {"Layer 1", 160.0f, 200.0f, 64.0f, 4, 1},    {"Mover", 60.0f, 100.0f, 48.0f, 5, 0},
    };
    MonoBehaviour* mover = nullptr;
    for (const Batched& entry : sprites)
    {
        std::vector<ScriptField> settings = SpriteSettings(entry.cell, entry.size, entry.size, 4);
        settings.push_back({"managed", SpriteField::Flag(true)});
        settings.push_back({"batcher", SpriteField::ObjectReference(batcher)});
        settings.push_back({"batchLayer", SpriteField::Integer(entry.layer)});
        MonoBehaviour* added =
            AddSpriteSceneObject(level, made, entry.name, Vector3f(entry.x, entry.y, 0.0f), nullptr, *sprite, settings);
        if (!added)
            return;
        if (std::string(entry.name) == "Mover")
            mover = added;
    }
    (void)AddSpriteSceneObject(
        level, made, "Batcher Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
        {{"batcher", SpriteField::ObjectReference(batcher)}, {"mover", SpriteField::ObjectReference(mover)}});
}

// sprite-anim: the camera and content of the sprites scene. AtlasSprites of
// 64 x 64 (anchor FrameOffsets, each frame centred), each with the one
// looping state of CellCycleStates (cells 0 to 3: red, green, blue, yellow):
// - "Atlas Anim" at (80, 240), on its own mesh with "SpriteUI/Vertex Colored";
// - "Blended Anim" at (240, 240), blendFrames, managed by "Blend Batcher" at
//   (260, 420) (a SkinnedMeshRenderer drawing "SpriteUI/Vertex Colored
//   Blend" and a SpriteBatcher of default settings);
// - "Anim Script": AnimSceneScript holding both, which plays them at "Start".
// SpriteClipPump's script asset is written too: the first play makes the pump.
void BuildSpriteAnim(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    MonoScript* sprite = FindSceneScript(scripts, "AtlasSprite");
    MonoScript* batcherScript = FindSceneScript(scripts, "SpriteBatcher");
    MonoScript* pumpScript = FindSceneScript(scripts, "SpriteClipPump");
    MonoScript* sceneScript = FindSceneScript(scripts, "AnimSceneScript");
    if (!sprite || !batcherScript || !pumpScript || !sceneScript)
    {
        FailScene("sprite-anim: the scene wants AtlasSprite, SpriteBatcher, SpriteClipPump and AnimSceneScript");
        return;
    }
    for (MonoScript* script : {sprite, batcherScript, pumpScript, sceneScript})
        (void)sharedAssets.AddObject(*script);
    Velto::Material* blendMaterial = nullptr;
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "sprite-anim", &blendMaterial);
    if (!material)
        return;

    MonoBehaviour* batcher = AddSpriteSceneObject(level, made, "Blend Batcher", Vector3f(260.0f, 420.0f, 0.0f),
                                                  blendMaterial, *batcherScript, {}, true);
    if (!batcher)
        return;
    const std::vector<ScriptField> common = {
        {"width", SpriteField::Real(64.0)}, {"height", SpriteField::Real(64.0)}, {"stateFrames", CellCycleStates()}};
    MonoBehaviour* plain =
        AddSpriteSceneObject(level, made, "Atlas Anim", Vector3f(80.0f, 240.0f, 0.0f), material, *sprite, common);
    if (!plain)
        return;
    std::vector<ScriptField> blendedSettings = common;
    blendedSettings.push_back({"managed", SpriteField::Flag(true)});
    blendedSettings.push_back({"batcher", SpriteField::ObjectReference(batcher)});
    blendedSettings.push_back({"blendFrames", SpriteField::Flag(true)});
    MonoBehaviour* blended = AddSpriteSceneObject(level, made, "Blended Anim", Vector3f(240.0f, 240.0f, 0.0f), nullptr,
                                                  *sprite, blendedSettings);
    if (!blended)
        return;
    (void)AddSpriteSceneObject(
        level, made, "Anim Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
        {{"plain", SpriteField::ObjectReference(plain)}, {"blended", SpriteField::ObjectReference(blended)}});
}

// sprite-text: the camera of the sprites scene (one world unit per screen
// pixel). SpriteTexts, each with a MeshFilter and a MeshRenderer drawing its
// font's material:
// - "Block Lines": block font, glyphHeight 32 (glyphs 16 x 32, advances 20,
//   lines 44 apart), anchor Center, AlignCenter, base colour yellow, at
//   (160, 400): "ABC" over "[#00FFFF]AB" (cyan times yellow: green). Line 1
//   glyphs at x 130, 150, 170 (16 wide), y 406 to 438; line 2 at x 140, 160,
//   y 362 to 394;
// - "Clipped Text": block font, glyphHeight 32, anchor TopLeft, base colour
//   cyan, at (40, 280): "ABCAB", glyphs at x 40, 60, 80, 100, 120, y 248 to
//   280; "Text Script" (TextSceneScript) clips it at "Start" to x >= 90,
//   through the middle of its C;
// - "Hello Text": DejaVu Sans, matchScreenPixels, anchor TopLeft, base colour
//   magenta, at (60, 150): "Hello".
void BuildSpriteText(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    MonoScript* text = FindSceneScript(scripts, "SpriteText");
    MonoScript* sceneScript = FindSceneScript(scripts, "TextSceneScript");
    if (!text || !sceneScript)
    {
        FailScene("sprite-text: the scene wants SpriteText and TextSceneScript");
        return;
    }
    (void)sharedAssets.AddObject(*text);
    (void)sharedAssets.AddObject(*sceneScript);
    std::vector<std::pair<std::string, Object*>> fonts;
    if (!AddSpriteContentAndCamera(level, sharedAssets, made, "sprite-text", nullptr, &fonts))
        return;
    const std::string block = kSpriteBlockFontResource, dejaVu = kSpriteDejaVuFontResource;
    Object* blockAsset = FindFontResource(fonts, block);
    Object* dejaVuAsset = FindFontResource(fonts, dejaVu);
    auto* blockMaterial = dynamic_cast<Velto::Material*>(FindFontResource(fonts, block + kSpriteFontMaterialSuffix));
    auto* dejaVuMaterial = dynamic_cast<Velto::Material*>(FindFontResource(fonts, dejaVu + kSpriteFontMaterialSuffix));
    if (!blockAsset || !dejaVuAsset || !blockMaterial || !dejaVuMaterial)
    {
        FailScene("sprite-text: the test fonts are missing from the content");
        return;
    }
    const std::vector<ScriptField> lines = {{"sourceText", SpriteField::Text("ABC\n[#00FFFF]AB")},
                                            {"fontAsset", SpriteField::ObjectReference(blockAsset)},
                                            {"glyphHeight", SpriteField::Real(32.0)},
                                            {"anchorPoint", SpriteField::Integer(4)},
                                            {"lineAlignment", SpriteField::Integer(1)},
                                            {"baseColor", SpriteField::Colour(1.0f, 1.0f, 0.0f, 1.0f)}};
    const std::vector<ScriptField> clippedSettings = {{"sourceText", SpriteField::Text("ABCAB")},
                                                      {"fontAsset", SpriteField::ObjectReference(blockAsset)},
                                                      {"glyphHeight", SpriteField::Real(32.0)},
                                                      {"baseColor", SpriteField::Colour(0.0f, 1.0f, 1.0f, 1.0f)}};
    const std::vector<ScriptField> hello = {{"sourceText", SpriteField::Text("Hello")},
                                            {"fontAsset", SpriteField::ObjectReference(dejaVuAsset)},
                                            {"matchScreenPixels", SpriteField::Flag(true)},
                                            {"baseColor", SpriteField::Colour(1.0f, 0.0f, 1.0f, 1.0f)}};
    MonoBehaviour* clipped = nullptr;
    if (!AddSpriteSceneObject(level, made, "Block Lines", Vector3f(160.0f, 400.0f, 0.0f), blockMaterial, *text, lines,
                              false, true) ||
        !(clipped = AddSpriteSceneObject(level, made, "Clipped Text", Vector3f(40.0f, 280.0f, 0.0f), blockMaterial,
                                         *text, clippedSettings, false, true)) ||
        !AddSpriteSceneObject(level, made, "Hello Text", Vector3f(60.0f, 150.0f, 0.0f), dejaVuMaterial, *text, hello,
                              false, true))
        return;
    (void)AddSpriteSceneObject(
        level, made, "Text Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
        {{"clipped", SpriteField::ObjectReference(clipped)}, {"clipLeft", SpriteField::Real(90.0)}});
}

// sprite-tweens: the camera and content of the sprites scene. "Tweened": a
// 40 x 40 StaticSprite, anchor 4 (centre), cell 5 (magenta), tint white, at
// (60, 240); "Tween Script": TweenSceneScript holding it, which at "Start"
// sets the time scale to 0 and from its second Update moves the sprite to
// (260, 240) in 1 s (linear) while tinting it from red to blue. KitAnimationPump's script asset
// is written too: the first tween makes the pump.
void BuildSpriteTweens(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                       const SceneScripts& scripts)
{
    MonoScript* sprite = FindSceneScript(scripts, "StaticSprite");
    MonoScript* pumpScript = FindSceneScript(scripts, "KitAnimationPump");
    MonoScript* sceneScript = FindSceneScript(scripts, "TweenSceneScript");
    if (!sprite || !pumpScript || !sceneScript)
    {
        FailScene("sprite-tweens: the scene wants StaticSprite, KitAnimationPump and TweenSceneScript");
        return;
    }
    for (MonoScript* script : {sprite, pumpScript, sceneScript})
        (void)sharedAssets.AddObject(*script);
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "sprite-tweens");
    if (!material)
        return;
    std::vector<ScriptField> settings = SpriteSettings(5, 40.0f, 40.0f, 4);
    settings.push_back({"tintColor", SpriteField::Colour(1.0f, 1.0f, 1.0f, 1.0f)});
    MonoBehaviour* tweened =
        AddSpriteSceneObject(level, made, "Tweened", Vector3f(60.0f, 240.0f, 0.0f), material, *sprite, settings);
    if (!tweened)
        return;
    (void)AddSpriteSceneObject(level, made, "Tween Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *sceneScript,
                               {{"sprite", SpriteField::ObjectReference(tweened)}});
}

// ui-router: the camera and content of the sprites scene; "UI Manager" with
// a UIManager of touch input (mode 1) whose one camera entry is filled with
// the main camera when it wakes, tap limit 8 pixels, no warnings for hits
// outside the UI; "Left" at (100, 240) and "Right" at (220, 240): 64 x 64
// yellow sprites (cell 3, anchor 4) with 64 x 64 box colliders and a
// UIRouterTint, which tints its sprite by the last pointer event it got.
void BuildUIRouter(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                   const SceneScripts& scripts)
{
    MonoScript* sprite = FindSceneScript(scripts, "StaticSprite");
    MonoScript* manager = FindSceneScript(scripts, "UIManager");
    MonoScript* tint = FindSceneScript(scripts, "UIRouterTint");
    if (!sprite || !manager || !tint)
    {
        FailScene("ui-router: the scene wants StaticSprite, UIManager and UIRouterTint");
        return;
    }
    (void)sharedAssets.AddObject(*sprite);
    (void)sharedAssets.AddObject(*manager);
    (void)sharedAssets.AddObject(*tint);

    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-router");
    if (!material)
        return;
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *manager,
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;
    for (const auto& [name, x] : {std::pair<const char*, float>{"Left", 100.0f}, {"Right", 220.0f}})
    {
        MonoBehaviour* shown = AddSpriteSceneObject(level, made, name, Vector3f(x, 240.0f, 0.0f), material, *sprite,
                                                    SpriteSettings(3, 64.0f, 64.0f, 4));
        if (!shown)
            return;
        Velto::GameObject* object = shown->GetGameObject();
        MonoBehaviour* router = object ? AddScriptComponent(*object, *tint) : nullptr;
        if (!router || level.AddObject(*router) == 0)
        {
            FailScene(std::string("ui-router: cannot write the tint of ") + name);
            return;
        }
        made.push_back(router);
        ColliderDescription box;
        box.size = Vector3f(64.0f, 64.0f, 1.0f);
        WriteLateComponents(level, made, {AddCollider(*object, box)});
    }
}

// ui-controls: the camera and content of the sprites scene; "UI Manager" as
// in ui-router (touch input, its one camera entry filled with the main
// camera, tap limit 8 pixels), with the block font and its material as the
// default font for labels; "Dragged" at (100, 240): a DraggableTestControl
// of 64 x 64 on the yellow atlas cell 3 (one state, one frame), draggable,
// its label "AB" in block glyphs 32 high (centred on two advances of 20: A
// over x 80 to 96, B over 100 to 116, y 224 to 256), and a 64 x 64 x 1 box collider of its own. It takes
// the manager's drag defaults: a lift of 1 and a 1 s return.
void BuildUIControls(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    MonoScript* manager = FindSceneScript(scripts, "UIManager");
    MonoScript* control = FindSceneScript(scripts, "DraggableTestControl");
    MonoScript* text = FindSceneScript(scripts, "SpriteText");
    MonoScript* pump = FindSceneScript(scripts, "KitAnimationPump");
    MonoScript* clipPump = FindSceneScript(scripts, "SpriteClipPump");
    if (!manager || !control || !text || !pump || !clipPump)
    {
        FailScene("ui-controls: the scene wants UIManager, DraggableTestControl, SpriteText, KitAnimationPump and "
                  "SpriteClipPump");
        return;
    }
    // The label, the tween pump and the clip pump are made while it runs.
    for (MonoScript* script : {manager, control, text, pump, clipPump})
        (void)sharedAssets.AddObject(*script);
    std::vector<std::pair<std::string, Object*>> fonts;
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-controls", nullptr, &fonts);
    if (!material)
        return;
    const std::string block = kSpriteBlockFontResource;
    Object* blockAsset = FindFontResource(fonts, block);
    Object* blockMaterial = FindFontResource(fonts, block + kSpriteFontMaterialSuffix);
    if (!blockAsset || !blockMaterial)
    {
        FailScene("ui-controls: the block font is missing from the content");
        return;
    }
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *manager,
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)},
                               {"fallbackFont", SpriteField::ObjectReference(blockAsset)},
                               {"fallbackFontMaterial", SpriteField::ObjectReference(blockMaterial)}}))
        return;
    const SpriteField yellowCell = SpriteField::Record({{"uvRect", SpriteField::Vector({0.75f, 0.75f, 0.25f, 0.25f})}});
    const SpriteField states =
        SpriteField::Sequence({SpriteField::Record({{"name", SpriteField::Text("up")},
                                                    {"framePaths", SpriteField::Sequence({})},
                                                    {"frameGuids", SpriteField::Sequence({})},
                                                    {"frameInfos", SpriteField::Sequence({yellowCell})},
                                                    {"repeatCount", SpriteField::Integer(0)},
                                                    {"framesPerSecond", SpriteField::Real(10.0)},
                                                    {"endAction", SpriteField::Integer(0)}})});
    MonoBehaviour* dragged =
        AddSpriteSceneObject(level, made, "Dragged", Vector3f(100.0f, 240.0f, 0.0f), material, *control,
                             {{"width", SpriteField::Real(64.0)},
                              {"height", SpriteField::Real(64.0)},
                              {"stateFrames", states},
                              {"canDrag", SpriteField::Flag(true)},
                              {"labelText", SpriteField::Text("AB")},
                              {"labelGlyphHeight", SpriteField::Real(32.0)}});
    if (!dragged)
        return;
    Velto::GameObject* object = dragged->GetGameObject();
    if (!object)
    {
        FailScene("ui-controls: the dragged control has no object");
        return;
    }
    ColliderDescription box;
    box.size = Vector3f(64.0f, 64.0f, 1.0f);
    WriteLateComponents(level, made, {AddCollider(*object, box)});
}

// ui-panels: the camera and content of the sprites scene; "UI Manager" as in
// ui-router; three StaticSprites, anchor 4 (centre): "Sprite A" 96 x 96 on
// the red cell 0 at (160, 240), "Sprite B" 96 x 96 on the green cell 1 off
// screen at (480, 240) and "Corner Sprite" 64 x 64 on the blue cell 2 off
// screen at (-40, 40); and "Panels Script", which makes the navigator, its
// panels and the touch panel around them while it wakes (PanelsSceneScript).
void BuildUIPanels(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                   const SceneScripts& scripts)
{
    const char* wanted[] = {"StaticSprite", "UIManager",    "KitAnimationPump", "UIPanelNavigator",
                            "UIBasicPanel", "UITouchPanel", "PanelsSceneScript"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-panels: the scene wants ") + name);
            return;
        }
        // The panels, the navigator and the pump are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    MonoScript& sprite = *found[0];
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-panels");
    if (!material)
        return;
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[1],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;
    MonoBehaviour* spriteA = AddSpriteSceneObject(level, made, "Sprite A", Vector3f(160.0f, 240.0f, 0.0f), material,
                                                  sprite, SpriteSettings(0, 96.0f, 96.0f, 4));
    MonoBehaviour* spriteB = spriteA ? AddSpriteSceneObject(level, made, "Sprite B", Vector3f(480.0f, 240.0f, 0.0f),
                                                            material, sprite, SpriteSettings(1, 96.0f, 96.0f, 4))
                                     : nullptr;
    MonoBehaviour* corner = spriteB ? AddSpriteSceneObject(level, made, "Corner Sprite", Vector3f(-40.0f, 40.0f, 0.0f),
                                                           material, sprite, SpriteSettings(2, 64.0f, 64.0f, 4))
                                    : nullptr;
    if (!corner)
        return;
    (void)AddSpriteSceneObject(level, made, "Panels Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[6],
                               {{"spriteA", SpriteField::ObjectReference(spriteA)},
                                {"spriteB", SpriteField::ObjectReference(spriteB)},
                                {"cornerSprite", SpriteField::ObjectReference(corner)}});
}

namespace
{
// One state of one frame showing `uvRect` (x, y, width, height in UV units).
SpriteField OneFrameState(const char* name, std::vector<float> uvRect)
{
    return SpriteField::Record(
        {{"name", SpriteField::Text(name)},
         {"framePaths", SpriteField::Sequence({})},
         {"frameGuids", SpriteField::Sequence({})},
         {"frameInfos", SpriteField::Sequence({SpriteField::Record({{"uvRect", SpriteField::Vector(uvRect)}})})},
         {"repeatCount", SpriteField::Integer(0)},
         {"framesPerSecond", SpriteField::Real(0.0)},
         {"endAction", SpriteField::Integer(0)}});
}
} // namespace

// ui-meter: the camera and content of the sprites scene (one world unit per
// screen pixel). UIProgressMeters of 200 x 40 (anchor FrameOffsets, centred),
// tinted (128, 128, 128); their filled look is the inside of atlas cell 1
// (green, so drawn 0, 128, 0) and their remainder look a strip of the white
// cell border of the atlas's top row (so drawn grey, 128, 128, 128):
// - "Own Meter" at (160, 300), on its own mesh with "SpriteUI/Vertex Colored";
// - "Batched Meter" at (160, 180), managed by "Meter Batcher" at (260, 420)
//   (a SkinnedMeshRenderer drawing "SpriteUI/Vertex Colored" and a
//   SpriteBatcher of default settings);
// - "Meter Script": MeterSceneScript holding both, which sets both to 0.25 at
//   "Start": each bar is green from x 60 to 110 and grey from 110 to 260.
void BuildUIMeter(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                  const SceneScripts& scripts)
{
    const char* wanted[] = {"UIProgressMeter", "AtlasSprite", "SpriteBatcher", "SpriteClipPump", "MeterSceneScript"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene("ui-meter: the scene wants UIProgressMeter, AtlasSprite, SpriteBatcher, SpriteClipPump and "
                      "MeterSceneScript");
            return;
        }
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    MonoScript& meterScript = *found[0];
    MonoScript& batcherScript = *found[2];
    MonoScript& sceneScript = *found[4];
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-meter");
    if (!material)
        return;
    MonoBehaviour* batcher = AddSpriteSceneObject(level, made, "Meter Batcher", Vector3f(260.0f, 420.0f, 0.0f),
                                                  material, batcherScript, {}, true);
    if (!batcher)
        return;

    // Two texels inside cell 1; the border strip: texel row 255 (the top),
    // columns 1 to 62, sampled through its middle.
    const float texel = 1.0f / 256.0f;
    const SpriteField states =
        SpriteField::Sequence({OneFrameState("filled", {66.0f * texel, 194.0f * texel, 60.0f * texel, 60.0f * texel}),
                               OneFrameState("rest", {1.0f * texel, 255.25f * texel, 62.0f * texel, 0.5f * texel})});
    const std::vector<ScriptField> common = {
        {"width", SpriteField::Real(200.0)},
        {"height", SpriteField::Real(40.0)},
        {"tintColor", SpriteField::Colour(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f)},
        {"stateFrames", states}};
    MonoBehaviour* own =
        AddSpriteSceneObject(level, made, "Own Meter", Vector3f(160.0f, 300.0f, 0.0f), material, meterScript, common);
    if (!own)
        return;
    std::vector<ScriptField> batchedSettings = common;
    batchedSettings.push_back({"managed", SpriteField::Flag(true)});
    batchedSettings.push_back({"batcher", SpriteField::ObjectReference(batcher)});
    MonoBehaviour* batched = AddSpriteSceneObject(level, made, "Batched Meter", Vector3f(160.0f, 180.0f, 0.0f), nullptr,
                                                  meterScript, batchedSettings);
    if (!batched)
        return;
    (void)AddSpriteSceneObject(
        level, made, "Meter Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr, sceneScript,
        {{"own", SpriteField::ObjectReference(own)}, {"batched", SpriteField::ObjectReference(batched)}});
}

// ui-button: the camera and content of the sprites scene; "UI Manager" as in
// ui-controls (touch input, its one camera entry filled with the main camera,
// tap limit 8 pixels, the block font as the labels' default font);
// - "Push Button" at (160, 280): a UIPushButton of 96 x 96 (anchor 4,
//   centred) on its own mesh, its four states one frame each of atlas cells 0
//   to 3 (IDLE red, HOVER green, PRESSED blue, LOCKED yellow), every state's
//   label "AB": its child "Label" at local (0, 0, -1), a SpriteText of the
//   block font, glyphHeight 32, anchor Center, AlignCenter, white (A over x
//   140 to 156, B over 160 to 176, y 264 to 296); it calls "ShowC" of the
//   scene script on a tap, and makes its box collider at "Start";
// - "Shown Text" at (160, 120): a SpriteText of the block font, glyphHeight
//   32, anchor Center, white, empty;
// - "Button Script": ButtonSceneScript holding "Shown Text", whose ShowC sets
//   it to "C" (glyph over x 152 to 168, y 104 to 136).
void BuildUIButton(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                   const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager",        "UIPushButton",   "SpriteText",
                            "KitAnimationPump", "SpriteClipPump", "ButtonSceneScript"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-button: the scene wants ") + name);
            return;
        }
        // The label and the pumps are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    std::vector<std::pair<std::string, Object*>> fonts;
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-button", nullptr, &fonts);
    if (!material)
        return;
    const std::string block = kSpriteBlockFontResource;
    Object* blockAsset = FindFontResource(fonts, block);
    auto* blockMaterial = dynamic_cast<Velto::Material*>(FindFontResource(fonts, block + kSpriteFontMaterialSuffix));
    if (!blockAsset || !blockMaterial)
    {
        FailScene("ui-button: the block font is missing from the content");
        return;
    }
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)},
                               {"fallbackFont", SpriteField::ObjectReference(blockAsset)},
                               {"fallbackFontMaterial", SpriteField::ObjectReference(blockMaterial)}}))
        return;
    MonoBehaviour* shown =
        AddSpriteSceneObject(level, made, "Shown Text", Vector3f(160.0f, 120.0f, 0.0f), blockMaterial, *found[2],
                             {{"sourceText", SpriteField::Text("")},
                              {"fontAsset", SpriteField::ObjectReference(blockAsset)},
                              {"glyphHeight", SpriteField::Real(32.0)},
                              {"anchorPoint", SpriteField::Integer(4)},
                              {"baseColor", SpriteField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}},
                             false, true);
    if (!shown)
        return;
    MonoBehaviour* sceneScript = AddSpriteSceneObject(level, made, "Button Script", Vector3f(0.0f, 0.0f, 0.0f), nullptr,
                                                      *found[5], {{"shown", SpriteField::ObjectReference(shown)}});
    if (!sceneScript)
        return;
    std::vector<SpriteField> states;
    const char* stateNames[] = {"idle", "hover", "pressed", "locked"};
    for (int cell = 0; cell < 4; ++cell)
        states.push_back(OneFrameState(stateNames[cell], {0.25f * float(cell), 0.75f, 0.25f, 0.25f}));
    const SpriteField caption = SpriteField::Text("AB");
    MonoBehaviour* button =
        AddSpriteSceneObject(level, made, "Push Button", Vector3f(160.0f, 280.0f, 0.0f), material, *found[1],
                             {{"width", SpriteField::Real(96.0)},
                              {"height", SpriteField::Real(96.0)},
                              {"stateFrames", SpriteField::Sequence(states)},
                              {"labelPerState", SpriteField::Sequence({caption, caption, caption, caption})},
                              {"invokeTarget", SpriteField::ObjectReference(sceneScript)},
                              {"invokeMethodName", SpriteField::Text("ShowC")}});
    if (!button)
        return;
    // The label: a child in front of the button, drawing through its own mesh.
    auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
    auto* drawer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!filter || !drawer)
    {
        FailScene("ui-button: no mesh parts for the label");
        return;
    }
    drawer->SetMaterialCount(1);
    drawer->SetMaterial(0, PPtr<Velto::Material>(blockMaterial));
    GameObjectPlacement inFront;
    inFront.localPosition = Vector3f(0.0f, 0.0f, -1.0f);
    inFront.parent = LastTransform(made);
    Transform* labelPlace =
        inFront.parent ? AddPlacedGameObject(level, made, "Label", inFront, {filter, drawer}) : nullptr;
    MonoBehaviour* label = labelPlace ? AddScriptComponent(*labelPlace->GetGameObject(), *found[2]) : nullptr;
    if (!label)
    {
        FailScene("ui-button: cannot write the label");
        return;
    }
    made.push_back(label);
    // Written with its text, as the button's caption: shown from the start.
    const std::vector<ScriptField> labelSettings = {
        {"sourceText", SpriteField::Text("AB")},    {"fontAsset", SpriteField::ObjectReference(blockAsset)},
        {"glyphHeight", SpriteField::Real(32.0)},   {"anchorPoint", SpriteField::Integer(4)},
        {"lineAlignment", SpriteField::Integer(1)}, {"baseColor", SpriteField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}};
    const std::vector<ScriptField> buttonLabel = {{"textObject", SpriteField::ObjectReference(label)},
                                                  {"text", SpriteField::Text("AB")}};
    std::string error;
    if (!SetScriptFields(*label, labelSettings, &error) || level.AddObject(*label) == 0 ||
        !SetScriptFields(*button, buttonLabel, &error))
        FailScene("ui-button: the label: " + error);
}

// ui-textfield: the camera and content of the sprites scene; "UI Manager" as
// in ui-button; "Text Field" at (160, 240): a UITextField of 200 x 30 (anchor
// 4, centred: the box over x 60 to 260, y 225 to 255) on its own mesh, its
// box the blue atlas cell 2, its caret state the red cell 0, caret 2 x 16
// (built on this handheld player: caretOnHandheld), content inset (4, 7):
// the text area over x 64 to 256, y 232 to 248. Its label, the child "Label"
// at local (-96, 8, -1), the text area's top left, is a SpriteText of the
// block font, glyphHeight 16 (glyphs 8 x 16, advances 10), anchor TopLeft,
// white, empty: the first glyph over x 64 to 72, y 232 to 248.
void BuildUITextField(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager",   "UITextField",      "SpriteText",
                            "AtlasSprite", "KitAnimationPump", "SpriteClipPump"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-textfield: the scene wants ") + name);
            return;
        }
        // The caret and the pumps are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    std::vector<std::pair<std::string, Object*>> fonts;
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-textfield", nullptr, &fonts);
    if (!material)
        return;
    const std::string block = kSpriteBlockFontResource;
    Object* blockAsset = FindFontResource(fonts, block);
    auto* blockMaterial = dynamic_cast<Velto::Material*>(FindFontResource(fonts, block + kSpriteFontMaterialSuffix));
    if (!blockAsset || !blockMaterial)
    {
        FailScene("ui-textfield: the block font is missing from the content");
        return;
    }
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)},
                               {"fallbackFont", SpriteField::ObjectReference(blockAsset)},
                               {"fallbackFontMaterial", SpriteField::ObjectReference(blockMaterial)}}))
        return;
    const SpriteField states = SpriteField::Sequence(
        {OneFrameState("box", {0.5f, 0.75f, 0.25f, 0.25f}), OneFrameState("caret", {0.0f, 0.75f, 0.25f, 0.25f})});
    MonoBehaviour* field =
        AddSpriteSceneObject(level, made, "Text Field", Vector3f(160.0f, 240.0f, 0.0f), material, *found[1],
                             {{"width", SpriteField::Real(200.0)},
                              {"height", SpriteField::Real(30.0)},
                              {"stateDefs", states},
                              {"contentInset", SpriteField::Vector({4.0f, 7.0f})},
                              {"caretExtent", SpriteField::Vector({2.0f, 16.0f})},
                              {"caretOnHandheld", SpriteField::Flag(true)}});
    if (!field)
        return;
    auto* filter = MakeComponent<MeshFilter>(CLASS_MeshFilter, made);
    auto* drawer = MakeComponent<MeshRenderer>(CLASS_MeshRenderer, made);
    if (!filter || !drawer)
    {
        FailScene("ui-textfield: no mesh parts for the label");
        return;
    }
    drawer->SetMaterialCount(1);
    drawer->SetMaterial(0, PPtr<Velto::Material>(blockMaterial));
    GameObjectPlacement atTopLeft;
    atTopLeft.localPosition = Vector3f(-96.0f, 8.0f, -1.0f);
    atTopLeft.parent = LastTransform(made);
    Transform* labelPlace =
        atTopLeft.parent ? AddPlacedGameObject(level, made, "Label", atTopLeft, {filter, drawer}) : nullptr;
    MonoBehaviour* label = labelPlace ? AddScriptComponent(*labelPlace->GetGameObject(), *found[2]) : nullptr;
    if (!label)
    {
        FailScene("ui-textfield: cannot write the label");
        return;
    }
    made.push_back(label);
    const std::vector<ScriptField> labelSettings = {{"sourceText", SpriteField::Text("")},
                                                    {"fontAsset", SpriteField::ObjectReference(blockAsset)},
                                                    {"glyphHeight", SpriteField::Real(16.0)},
                                                    {"anchorPoint", SpriteField::Integer(0)},
                                                    {"baseColor", SpriteField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}};
    const std::vector<ScriptField> fieldLabel = {{"textObject", SpriteField::ObjectReference(label)}};
    std::string error;
    if (!SetScriptFields(*label, labelSettings, &error) || level.AddObject(*label) == 0 ||
        !SetScriptFields(*field, fieldLabel, &error))
        FailScene("ui-textfield: the label: " + error);
}

// ui-surface: the camera and content of the sprites scene (one world unit per
// screen pixel); "UI Manager" as in ui-router, its camera entry's mask leaving
// out layer 9. "Surface Camera" at (1240, 160, -10), far right of everything
// else, orthographic of size 160, seeing layer 9 only, clearing to (0, 64, 0)
// into "Surface Texture" (a 480 x 320 render texture), so its pixel (px, py)
// is world (1000 + px, py). "Surface Button" on layer 9: a UIPushButton of
// 120 x 80 at (1240, 80) (the camera's pixel (240, 80)), idle and hovered on
// the yellow cell 3, pressed on the green cell 1, disabled on the blue cell 2,
// with a 120 x 80 x 1 box collider. "Surface" at (160, 240): a quad of
// 240 x 160 with UVs (0, 0) at its lower-left and (1, 1) at its upper-right
// and white vertices, drawn with "Surface Material" ("SpriteUI/Vertex Colored"
// with the render texture as main texture), its MeshCollider on the same mesh
// and a RenderSurfaceInputRelay of that camera with the button as its root,
// casting into layer 9. So the quad shows the camera's view at half size,
// the button over screen x 130 to 190 and y 180 to 220, and a finger there
// presses it.
void BuildUISurface(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                    const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager", "UIPushButton", "RenderSurfaceInputRelay", "KitAnimationPump",
                            "SpriteClipPump"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-surface: the scene wants ") + name);
            return;
        }
        // The pumps are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    constexpr int kSurfaceLayer = 9;
    Velto::Material* atlasMaterial = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-surface");
    if (!atlasMaterial)
        return;
    const SpriteField cameraEntry = SpriteField::Record(
        {{"mask", SpriteField::Integer(~(1 << kSurfaceLayer))}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;

    RenderTextureDescription textureDescription;
    textureDescription.name = "Surface Texture";
    textureDescription.width = 480;
    textureDescription.height = 320;
    std::string error;
    RenderTexture* texture = BuildRenderTexture(textureDescription, &error);
    if (!texture)
    {
        FailScene("ui-surface: " + error);
        return;
    }
    made.push_back(texture);
    (void)sharedAssets.AddObject(*texture);
    MaterialDescription surfaceLook;
    surfaceLook.name = "Surface Material";
    surfaceLook.shader = atlasMaterial->GetShader();
    surfaceLook.textures["_MainTex"].texture = texture;
    Velto::Material* surfaceMaterial = BuildMaterial(surfaceLook);
    if (!surfaceMaterial)
    {
        FailScene("ui-surface: cannot make the surface material");
        return;
    }
    made.push_back(surfaceMaterial);
    (void)sharedAssets.AddObject(*surfaceMaterial);

    CameraObjectDescription cameraLook;
    cameraLook.name = "Surface Camera";
    cameraLook.At(Vector3f(1240.0f, 160.0f, -10.0f))
        .ClearingTo(Opaque(0.0f, 64.0f / 255.0f, 0.0f))
        .Orthographic(160.0f)
        .CullingMask(1u << kSurfaceLayer);
    cameraLook.settings.targetTexture = PPtr<RenderTexture>(texture);
    Camera* surfaceCamera = AddCameraObject(level, made, cameraLook);
    if (!surfaceCamera)
    {
        FailScene("ui-surface: cannot write the surface camera");
        return;
    }

    // Atlas cell `index`: its column, and its row from the top.
    auto cell = [](int index) {
        const int column = index % 4, row = index / 4;
        return std::vector<float>{0.25f * float(column), 0.75f - 0.25f * float(row), 0.25f, 0.25f};
    };
    const SpriteField states =
        SpriteField::Sequence({OneFrameState("idle", cell(3)), OneFrameState("over", cell(3)),
                               OneFrameState("pressed", cell(1)), OneFrameState("disabled", cell(2))});
    MonoBehaviour* button = AddSpriteSceneObject(
        level, made, "Surface Button", Vector3f(1240.0f, 80.0f, 0.0f), atlasMaterial, *found[1],
        {{"width", SpriteField::Real(120.0)}, {"height", SpriteField::Real(80.0)}, {"stateFrames", states}});
    Velto::GameObject* buttonObject = button ? button->GetGameObject() : nullptr;
    if (!buttonObject)
    {
        FailScene("ui-surface: the button has no object");
        return;
    }
    buttonObject->SetLayer(kSurfaceLayer);
    ColliderDescription box;
    box.size = Vector3f(120.0f, 80.0f, 1.0f);
    WriteLateComponents(level, made, {AddCollider(*buttonObject, box)});

    MeshDescription quadShape;
    quadShape.name = "Surface Quad";
    quadShape.vertices = {Vector3f(-120, -80, 0), Vector3f(120, -80, 0), Vector3f(-120, 80, 0), Vector3f(120, 80, 0)};
    quadShape.normals.assign(4, Vector3f(0, 0, -1));
    quadShape.uv = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
    quadShape.colors.assign(4, ColorRGBAf(1, 1, 1, 1));
    // Facing the camera at -z.
    quadShape.submeshes.push_back({0, 2, 1, 2, 3, 1});
    quadShape.usageFlags = Mesh::kUsageCookTriangles;
    Mesh* quad = BuildMesh(quadShape, &error);
    if (!quad)
    {
        FailScene("ui-surface: " + error);
        return;
    }
    made.push_back(quad);
    (void)sharedAssets.AddObject(*quad);
    Velto::GameObject* surface =
        AddGameObjectWith(level, made, "Surface", Vector3f(160.0f, 240.0f, 0.0f), Quaternionf::identity(),
                          Vector3f(1.0f, 1.0f, 1.0f), MeshComponents(*quad, *surfaceMaterial, made));
    if (!surface)
    {
        FailScene("ui-surface: cannot write the surface");
        return;
    }
    ColliderDescription meshShape;
    meshShape.kind = kBuilderMeshCollider;
    meshShape.mesh = quad;
    WriteLateComponents(level, made, {AddCollider(*surface, meshShape)});
    MonoBehaviour* relay = AddScriptComponent(*surface, *found[2]);
    if (!relay)
    {
        FailScene("ui-surface: cannot write the relay");
        return;
    }
    made.push_back(relay);
    if (!SetScriptFields(*relay,
                         {{"surfaceCamera", SpriteField::ObjectReference(surfaceCamera)},
                          {"uiRoot", SpriteField::ObjectReference(buttonObject)},
                          {"castLayers", SpriteField::Integer(1 << kSurfaceLayer)},
                          {"castLength", SpriteField::Real(1000.0)}},
                         &error))
    {
        FailScene("ui-surface: " + error);
        return;
    }
    if (level.AddObject(*relay) == 0)
        FailScene("ui-surface: cannot write the relay");
}

// ui-multistate: the camera and content of the sprites scene; "UI Manager"
// as in ui-router (touch input, its one camera entry filled with the main
// camera, tap limit 8 pixels). Both sprites 64 x 64 (anchor 4, centre), each
// state one whole atlas cell at 0 frames per second:
// - "Multi" at (100, 240): a UIMultiStateButton of states "A", "B", "C" and
//   "Disabled" on cells 0 to 3 (red, green, blue, yellow), each state with a
//   group of one transition, with a 64 x 64 x 1 box collider of its own;
//   "Follow" is its one follow layer;
// - "Follow" at (220, 240): an AtlasSprite with states of the same names on
//   cells 4 to 7 (cyan, magenta, dark red 128, 0, 0, dark green 0, 128, 0).
// Each tap on "Multi" steps both on: two taps show C, blue and dark red.
void BuildUIMultiState(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                       const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager", "UIMultiStateButton", "AtlasSprite", "KitAnimationPump", "SpriteClipPump"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene("ui-multistate: the scene wants UIManager, UIMultiStateButton, AtlasSprite, KitAnimationPump "
                      "and SpriteClipPump");
            return;
        }
        // The pumps are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-multistate");
    if (!material)
        return;
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;

    const char* names[] = {"A", "B", "C", "Disabled"};
    // The states on atlas row `row` (UV y up: row 0 at the top), cell by cell.
    auto statesOnRow = [&names](int row) {
        std::vector<SpriteField> states;
        for (int i = 0; i < 4; ++i)
            states.push_back(OneFrameState(names[i], {0.25f * float(i), 0.75f - 0.25f * float(row), 0.25f, 0.25f}));
        return SpriteField::Sequence(states);
    };
    MonoBehaviour* follow =
        AddSpriteSceneObject(level, made, "Follow", Vector3f(220.0f, 240.0f, 0.0f), material, *found[2],
                             {{"width", SpriteField::Real(64.0)},
                              {"height", SpriteField::Real(64.0)},
                              {"anchorMode", SpriteField::Integer(4)},
                              {"stateFrames", statesOnRow(1)}});
    if (!follow)
        return;
    std::vector<SpriteField> groups;
    for (const char* name : names)
        groups.push_back(SpriteField::Record(
            {{"memberTransitions", SpriteField::Sequence({SpriteField::Record(
                                       {{"name", SpriteField::Text(std::string("Enter ") + name)}})})}}));
    MonoBehaviour* multi =
        AddSpriteSceneObject(level, made, "Multi", Vector3f(100.0f, 240.0f, 0.0f), material, *found[1],
                             {{"width", SpriteField::Real(64.0)},
                              {"height", SpriteField::Real(64.0)},
                              {"anchorMode", SpriteField::Integer(4)},
                              {"stateDefs", statesOnRow(0)},
                              {"stateTransitions", SpriteField::Sequence(groups)},
                              {"followLayers", SpriteField::Sequence({SpriteField::ObjectReference(follow)})}});
    Velto::GameObject* object = multi ? multi->GetGameObject() : nullptr;
    if (!object)
    {
        FailScene("ui-multistate: the button has no object");
        return;
    }
    ColliderDescription box;
    box.size = Vector3f(64.0f, 64.0f, 1.0f);
    WriteLateComponents(level, made, {AddCollider(*object, box)});
}

// ui-slider: the camera and content of the sprites scene (one world unit per
// screen pixel); "UI Manager" as in ui-router; "Slider" at (160, 240): a
// UIValueSlider of 200 x 40 (centred, bar from x 60 to 260), no inset, at
// 0.25 from the start, whose bar shows the inside of the red atlas cell 0,
// its empty bar the green cell 1 and its knob (20 x 60, all three looks) the
// blue cell 2. At the start the bar is red from x 60 to 110, the knob covers
// x 100 to 120 (y 210 to 270) and the empty bar is green from 110 to 260; a
// finger that presses the knob and drags it far to the right leaves the bar
// red from 60 to 260 with the knob over x 250 to 270.
void BuildUISlider(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                   const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager",   "UIValueSlider",  "UIValueSliderKnob",
                            "AtlasSprite", "SpriteClipPump", "KitAnimationPump"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-slider: the scene wants ") + name);
            return;
        }
        // The knob, the empty bar and the pumps are made while it runs.
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-slider");
    if (!material)
        return;
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;
    // Two texels inside each cell of the top row.
    const float texel = 1.0f / 256.0f;
    auto inside = [texel](int cell) {
        return std::vector<float>{(64.0f * float(cell) + 2.0f) * texel, 194.0f * texel, 60.0f * texel, 60.0f * texel};
    };
    const SpriteField states = SpriteField::Sequence(
        {OneFrameState("bar", inside(0)), OneFrameState("empty", inside(1)), OneFrameState("knob", inside(2)),
         OneFrameState("knob over", inside(2)), OneFrameState("knob pressed", inside(2))});
    (void)AddSpriteSceneObject(level, made, "Slider", Vector3f(160.0f, 240.0f, 0.0f), material, *found[1],
                               {{"width", SpriteField::Real(200.0)},
                                {"height", SpriteField::Real(40.0)},
                                {"stateDefs", states},
                                {"startValue", SpriteField::Real(0.25)},
                                {"dragKnobSize", SpriteField::Vector({20.0f, 60.0f})}});
}

// ui-list: the camera and content of the sprites scene (one world unit per
// screen pixel); "UI Manager" as in ui-router; twenty "List Item N" objects,
// each a ListSceneItem (a StaticSprite that is its own list item) of 180 x
// 50 centred on atlas cell N modulo 14, written below the screen; "List" at
// (160, 240): a UIScrollingList, a column with a viewport of 200 x 240 (x
// 60 to 260, y 120 to 360), no gaps, holding the twenty items from the
// start. Items 0 to 3 lie wholly inside (y 360 down to 160, cells 0 to 3),
// item 4 (cell 4) covers y 160 down to 110 and is cut at 120, the others
// are hidden.
void BuildUIList(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                 const SceneScripts& scripts)
{
    const char* wanted[] = {"UIManager", "UIScrollingList", "ListSceneItem"};
    std::vector<MonoScript*> found;
    for (const char* name : wanted)
    {
        MonoScript* script = FindSceneScript(scripts, name);
        if (!script)
        {
            FailScene(std::string("ui-list: the scene wants ") + name);
            return;
        }
        (void)sharedAssets.AddObject(*script);
        found.push_back(script);
    }
    Velto::Material* material = AddSpriteContentAndCamera(level, sharedAssets, made, "ui-list");
    if (!material)
        return;
    const SpriteField cameraEntry =
        SpriteField::Record({{"mask", SpriteField::Integer(-1)}, {"rayLength", SpriteField::Real(1000.0)}});
    if (!AddSpriteSceneObject(level, made, "UI Manager", Vector3f(0.0f, 0.0f, 0.0f), nullptr, *found[0],
                              {{"uiCameraList", SpriteField::Sequence({cameraEntry})},
                               {"inputMode", SpriteField::Integer(1)},
                               {"tapMoveLimit", SpriteField::Real(8.0)},
                               {"reportNonUIHits", SpriteField::Flag(false)}}))
        return;
    std::vector<SpriteField> items;
    for (int i = 0; i < 20; ++i)
    {
        const std::string name = "List Item " + std::to_string(i);
        MonoBehaviour* item = AddSpriteSceneObject(level, made, name.c_str(), Vector3f(160.0f, -400.0f, 0.0f), material,
                                                   *found[2], SpriteSettings(i % 14, 180.0f, 50.0f, 4));
        if (!item)
            return;
        Velto::GameObject* object = item->GetGameObject();
        if (!object)
        {
            FailScene("ui-list: an item has no object");
            return;
        }
        items.push_back(SpriteField::ObjectReference(object));
    }
    (void)AddSpriteSceneObject(level, made, "List", Vector3f(160.0f, 240.0f, 0.0f), nullptr, *found[1],
                               {{"layoutAxis", SpriteField::Integer(1)},
                                {"viewportSize", SpriteField::Vector({200.0f, 240.0f})},
                                {"gapAtEnds", SpriteField::Flag(false)},
                                {"initialItems", SpriteField::Sequence(items)}});
}
