/*
 * Builds the game's data folder from code: content objects are made in memory, then written out as
 * scenes, shared assets and manager settings, with a content bundle and a layout file beside the
 * folder. WriteGameFolder checks its options, copies the assemblies and starts scripting, then
 * runs the Make functions. These fill one shared GameBuild, and their order matters because later
 * ones use the atlas, font, sounds and materials of earlier ones. The scene builders run
 * afterwards as callbacks of WritePlayerData, and the first scene also carries the shared content
 * and the prefabs.
 */
#include "Tools/GameContent/GameFolder.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/AssetBundleBuilder.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/DataBuilder/FontDescriptor.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/GameSkinContent.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#include "Tools/DataBuilder/PhysicMaterialData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextAssetData.h"
#include "Tools/DataBuilder/TextMeshData.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameBuild.h"
#include "Tools/GameContent/GameComponents.h"
#include "Tools/GameContent/GameCourse.h"
#include "Tools/GameContent/GameEndScreens.h"
#include "Tools/GameContent/GameLevels.h"
#include "Tools/GameContent/GameLiterals.h"
#include "Tools/GameContent/GameMenu.h"
#include "Tools/GameContent/GameRig.h"
#include "Tools/GameContent/GameShaders.h"
#include "Tools/GameContent/GameSounds.h"
#include "Tools/GameContent/GameTranslations.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>

namespace
{
// Copied on its own and put first in the list of assembly names; unlike the game's assemblies it
// is not searched for script classes.
const char* const kGameEngineAssembly = "VeltoEngine.dll";
// Taken from the managed folder in this order, ahead of the test assemblies; the script classes of
// both kinds become script assets.
const char* const kGameAssemblies[] = {"SpriteUI.dll", "Game.dll"};
const char kContentSheetScene[] = "content-sheet";
// The layout file's name beside the folder.
const char kGameLayoutSuffix[] = "-layout.txt";
const char kFlatTestScene[] = "flat-test";
// Written only with --test-scenes, in this order.
const char kCourseTestScene[] = "course-test";
const char kWallTestScene[] = "wall-test";
// The content sheet and the loading test scene are not listed here: GameSceneNames adds them
// itself, before these, because the loading test's name comes from the literals table.
const char* const kGameTestScenes[] = {kFlatTestScene, kCourseTestScene, kWallTestScene};
// The clear colour of the content sheet, between its sprites.
const ColorRGBAf kContentSheetClear(24.0f / 255.0f, 40.0f / 255.0f, 56.0f / 255.0f, 1.0f);

// The path a scene is recorded under in the player data: "flat-test" becomes
// "Assets/flat-test.scene".
std::string GameScenePath(const std::string& name)
{
    return "Assets/" + name + ".scene";
}

// Turns a resource path into an object name: "Fonts/Main" gives "Main", and a path without a slash
// comes back whole.
std::string LastPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies one assembly under its own file name, replacing the copy of an earlier build, so that a
// folder can be written again in place.
bool CopyAssembly(const std::filesystem::path& source, const std::filesystem::path& folder, std::string* error)
{
    std::error_code failure;
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(source, folder / source.filename(), overwrite, failure);
    // The debug symbols keep the assembly's full name, so Game.dll has Game.dll.mdb. They are
    // optional: without such a file the copy of the assembly alone is a success, but symbols that
    // exist and cannot be copied fail the call.
    std::filesystem::path symbols = source;
    symbols += ".mdb";
    if (!failure && std::filesystem::exists(symbols))
        std::filesystem::copy_file(symbols, folder / symbols.filename(), overwrite, failure);
    if (failure)
        *error = "cannot copy " + source.string() + ": " + failure.message();
    return !failure;
}

// Draws the atlas and registers three resources from it: the texture, a material showing it with
// the given shader, and a text table of its cells. The drawn cells stay in build.atlasCells, where
// the content sheet, the course quads and the end screens look up their rectangles, so this has to
// run before them.
bool MakeAtlas(const GameLiteralTable& literals, Shader& shader, GameBuild& build, std::string* error)
{
    build.atlasCells = DrawGameAtlas();
    Texture2DDescription texture;
    texture.name = LastPart(literals.Text("AtlasResource"));
    texture.width = build.atlasCells.width;
    texture.height = build.atlasCells.height;
    texture.format = kTexFormatRGBA32;
    texture.settings.m_FilterMode = kTexFilterBilinear;
    texture.settings.m_WrapMode = kTexWrapClamp;
    // Rows bottom first, as textures hold them.
    const size_t row = size_t(texture.width) * 4;
    // The drawing holds its top row first, so the rows are appended from the last to the first.
    // With a height of 3 the order is row 2, row 1, row 0, each row being width * 4 bytes. Without
    // the flip every cell would show upside down and in the wrong place.
    for (int32_t y = texture.height - 1; y >= 0; --y)
        texture.pixels.insert(texture.pixels.end(), build.atlasCells.pixels.begin() + ptrdiff_t(row * size_t(y)),
                              build.atlasCells.pixels.begin() + ptrdiff_t(row * size_t(y + 1)));
    if (!(build.atlas = build.Keep(BuildTexture2D(texture, error))))
        return false;
    build.Share(literals.Text("AtlasResource"), build.atlas);

    MaterialDescription material;
    material.name = LastPart(literals.Text("AtlasMaterialResource"));
    material.shader = &shader;
    material.textures["_MainTex"].texture = build.atlas;
    if (!(build.atlasMaterial = build.Keep(BuildMaterial(material))))
    {
        *error = "cannot make the atlas material";
        return false;
    }
    build.Share(literals.Text("AtlasMaterialResource"), build.atlasMaterial);
    // The cells travel as text beside the texture, so both come from the same drawing and cannot
    // disagree about where a cell lies.
    TextAsset* cells =
        build.Keep(MakeTextAsset(LastPart(literals.Text("AtlasCellsResource")), AtlasCellTable(build.atlasCells)));
    if (!cells)
    {
        *error = "cannot make the atlas cell table";
        return false;
    }
    build.Share(literals.Text("AtlasCellsResource"), cells);
    return true;
}

// The baked glyphs as an engine font on their page, drawn with the built-in
// font shader: the score board's text meshes show the game's font.
bool MakeTextMeshFont(const BakedFont& baked, const std::string& name, Texture2D& page, GameBuild& build,
                      std::string* error)
{
    // Stays null if the built-in sources hold no Font.shader or if it does not build; the combined
    // test further down catches both cases.
    Shader* shader = nullptr;
    for (const auto& [file, text] : GetBuiltinShaderSources())
        if (file == "Font.shader")
            shader = build.Keep(BuildShader(text.c_str(), error));
    MaterialDescription material;
    material.name = name + " Text";
    material.shader = shader;
    material.colors["_Color"] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    material.textures["_MainTex"].texture = &page;
    // Created by class ID and not yet handed to the build, so until the Keep below this function
    // has to destroy it itself on failure.
    auto* font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, 0));
    // The order of the tests matters: the material is built only once the shader and the font are
    // known to exist, since its description points at that shader.
    if (!shader || !font || !(build.textMeshFontMaterial = build.Keep(BuildMaterial(material))))
    {
        if (font)
            Object::Destroy(font);
        // BuildShader may already have given a more exact reason, so the general message is
        // written only into an empty string.
        if (error->empty())
            *error = "cannot make the text meshes' font";
        return false;
    }
    build.Keep(font);
    // The defaults go in first; run any later, the reset would wipe the name, the grid and the
    // baked glyphs set below.
    font->ResetToDefaults();
    font->SetName(name.c_str());
    font->m_AsciiStartOffset = 0;
    font->m_FontCountX = 16;
    font->m_FontCountY = 16;
    font->m_Kerning = 1.0f;
    ApplyBakedFont(baked, *font);
    font->m_Texture = PPtr<Texture>(&page);
    font->m_DefaultMaterial = PPtr<Velto::Material>(build.textMeshFontMaterial);
    // The score board's text meshes take the font from here, and the course assets copy the
    // pointer, so both are made after this.
    build.textMeshFont = font;
    for (Object* object :
         {static_cast<Object*>(shader), static_cast<Object*>(build.textMeshFontMaterial), static_cast<Object*>(font)})
        build.Share("", object);
    return true;
}

// Bakes one page of glyphs and makes two fonts from it: a text descriptor with its own material
// for the sprite texts, and an engine font for the text meshes. The character set is worked out
// from the translations, so a new language needs no list of its characters.
bool MakeFont(const GameLiteralTable& literals, const std::string& fontFile,
              const std::vector<GameTranslation>& translations, Shader& shader, GameBuild& build, std::string* error)
{
    // Every printable ASCII character (the formats and digits among them)
    // and every character of the translations.
    std::vector<uint32_t> codes;
    // Codes 32 to 126 are 95 characters, from the space to the tilde. They are baked even if no
    // translation uses them, because numbers and formats are put together while the game runs.
    for (uint32_t code = 32; code <= 126; ++code)
        codes.push_back(code);
    // CodePointsOf appends to the same list, so the languages add up. Text that does not decode
    // stops the build with the language named.
    for (const GameTranslation& translation : translations)
        if (!CodePointsOf(translation.text, codes))
        {
            *error = "the " + translation.language + " translations are not UTF-8";
            return false;
        }
    // std::unique drops only neighbouring duplicates, so the sort has to come first: 65, 97, 65
    // becomes 65, 65, 97 and then 65, 97.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // Control characters (the line feeds) have no glyph.
    codes.erase(std::remove_if(codes.begin(), codes.end(), [](uint32_t code) { return code < 32; }), codes.end());
    BakedFont baked;
    if (!BakeFont(fontFile, 32, codes, &baked, error))
        return false;

    const std::string resource = literals.Text("FontResource");
    const std::string name = LastPart(resource);
    Texture2DDescription page;
    page.name = name + literals.Text("FontPageSuffix");
    page.width = baked.atlasWidth;
    page.height = baked.atlasHeight;
    page.format = kTexFormatRGBA32;
    page.settings.m_FilterMode = kTexFilterBilinear;
    page.settings.m_WrapMode = kTexWrapClamp;
    // Each coverage byte becomes one white texel with the coverage as its alpha, so the glyph's
    // shape lies in alpha alone and the colour is left to the text. The texels keep the order of
    // the bake; unlike the atlas, no rows are turned round here.
    for (const uint8_t coverage : baked.alpha)
        page.pixels.insert(page.pixels.end(), {255, 255, 255, coverage});
    Texture2D* pageTexture = build.Keep(BuildTexture2D(page, error));
    if (!pageTexture)
        return false;
    MaterialDescription material;
    material.name = name + literals.Text("FontMaterialSuffix");
    material.shader = &shader;
    material.textures["_MainTex"].texture = pageTexture;
    if (!(build.fontMaterial = build.Keep(BuildMaterial(material))))
    {
        *error = "cannot make the font material";
        return false;
    }
    // Kept for later steps: the end screens read its pixel size to scale their labels, the course
    // captions are made from it, and the last check of the build measures the captions with it.
    build.bakedFont = baked;
    if (!(build.font = build.Keep(MakeTextAsset(name, WriteFontDescriptor(baked, "DejaVuSans", page.name)))))
    {
        *error = "cannot make the font descriptor";
        return false;
    }
    // The page and the material are registered under the font's own resource name plus a suffix,
    // so all three names change together when the font's does.
    build.Share(resource, build.font);
    build.Share(resource + literals.Text("FontPageSuffix"), pageTexture);
    build.Share(resource + literals.Text("FontMaterialSuffix"), build.fontMaterial);
    return MakeTextMeshFont(baked, name, *pageTexture, build, error);
}

// Turns each synthesised sound into a clip registered as the sounds folder plus its name.
// FindGameClip and the end screens look clips up by that path, so this must run before the rig,
// the course and the end screens are made.
bool MakeSounds(const GameLiteralTable& literals, GameBuild& build, std::string* error)
{
    for (GameSound& sound : SynthesiseGameSounds())
    {
        AudioClipDescription description;
        description.name = sound.name;
        // Music streams from the level file holding it; effects load whole.
        description.stream = sound.music ? 2 : 0;
        description.is3D = !sound.music;
        AudioClip* clip =
            build.Keep(MakeAudioClipFromBytes(description, WaveFileBytes(sound.samples, kGameSoundRate), error));
        if (!clip)
            return false;
        // The resource entry is the same for both kinds; only the file differs. Music goes into
        // the first scene's level file, and effects go with the shared assets.
        build.resources.emplace_back(literals.Text("SoundsFolder") + sound.name, clip);
        (sound.music ? build.firstLevel : build.shared).push_back(clip);
    }
    return true;
}

// Makes the text assets: one for each language, named after it, and one holding the bundle base
// that the caller has already checked. The default physic material is made here too.
bool MakeTexts(const GameLiteralTable& literals, const std::vector<GameTranslation>& translations,
               const std::string& bundleBase, GameBuild& build, std::string* error)
{
    for (const GameTranslation& translation : translations)
    {
        TextAsset* asset = build.Keep(MakeTextAsset(translation.language, translation.text));
        if (!asset)
        {
            *error = "cannot make the " + translation.language + " translations";
            return false;
        }
        build.Share(literals.Text("TranslationsFolder") + translation.language, asset);
    }
    const std::string resource = literals.Text("BundleBaseResource");
    TextAsset* base = build.Keep(MakeTextAsset(LastPart(resource), bundleBase));
    if (!base)
    {
        *error = "cannot make the bundle base";
        return false;
    }
    build.Share(resource, base);
    // The physics manager takes this as its default material, so it has to exist before the
    // managers are configured. Both frictions are 0.6, which gives a collider using the default
    // the same grip at rest and sliding.
    PhysicMaterialDescription ground;
    ground.name = "Default";
    ground.dynamicFriction = 0.6f;
    ground.staticFriction = 0.6f;
    if (!(build.defaultMaterial = build.Keep(MakePhysicMaterial(ground))))
    {
        *error = "cannot make the default physic material";
        return false;
    }
    build.Share("", build.defaultMaterial);
    return true;
}

// Tags, layers, physics, time, orientation and audio.
void ConfigureGameManager(const GameLiteralTable& literals, GameBuild& build, int32_t slot, Object& manager)
{
    // Called back once for a manager slot while the player data is written, after all content
    // exists. Slots without a case are left as they came.
    switch (slot)
    {
    // The manager object itself is not touched here: the tag and the layer names go into the
    // global registry.
    case kTagManager:
    {
        // The TagManager writes the registry.
        AddTag(kFirstUserTag, literals.Text("UICameraTag"));
        SetLayerName(uint32_t(literals.Int("RiderLayer")), literals.Text("RiderLayerName"));
        SetLayerName(uint32_t(literals.Int("BikeLayer")), literals.Text("BikeLayerName"));
        SetLayerName(uint32_t(literals.Int("GroundLayer")), literals.Text("GroundLayerName"));
        SetLayerName(uint32_t(literals.Int("UILayer")), literals.Text("UILayerName"));
        break;
    }
    case kPhysicsManager:
    {
        auto& physics = static_cast<PhysicsManager&>(manager);
        physics.SetGravity(Vector3f(0.0f, -9.81f, 0.0f));
        // The rider's parts ride on the bike without touching it; both touch
        // the ground.
        std::vector<uint32_t> matrix(kLayerCount, 0xFFFFFFFFu);
        // Layer numbers are used as bit positions in a 32-bit row, so both must lie between 0 and
        // 31.
        const int32_t rider = literals.Int("RiderLayer"), bike = literals.Int("BikeLayer");
        // Row i holds a bit for each layer that i collides with, and the pair must be cleared in
        // both rows or the matrix would contradict itself. With rider 8 and bike 9, row 8 becomes
        // 0xFFFFFDFF and row 9 becomes 0xFFFFFEFF; the other pairs still collide.
        matrix[size_t(rider)] &= ~(1u << bike);
        matrix[size_t(bike)] &= ~(1u << rider);
        physics.SetLayerCollisionMatrix(matrix);
        physics.SetDefaultMaterial(PPtr<PhysicMaterial>(build.defaultMaterial));
        // A driven wheel drifts off its hinge at fewer iterations.
        physics.SetSolverIterationCount(20);
        break;
    }
    // A step of 0.02 s is 50 physics steps a second.
    case kTimeManager: static_cast<TimeManager&>(manager).SetFixedDeltaTime(0.02f); break;
    // Both landscape ways up are allowed and both portrait ones are refused, so the view may turn
    // by half a turn but never by a quarter; the screens are laid out for 480 x 320 only.
    case kPlayerSettings:
    {
        auto& settings = static_cast<PlayerSettings&>(manager);
        settings.defaultScreenOrientation = PlayerSettings::kLandscapeLeft;
        settings.allowedAutorotateToPortrait = false;
        settings.allowedAutorotateToPortraitUpsideDown = false;
        settings.allowedAutorotateToLandscapeRight = true;
        settings.allowedAutorotateToLandscapeLeft = true;
        settings.productName = "Velto Motorbike";
        break;
    }
    case kAudioManager: ConfigureAudioManager(manager, AudioManagerSettings()); break;
    // Gives the manager the paths gathered by the Make functions. An entry added to
    // build.resources after the player data has been written would not be found by name.
    case kResourceManager:
        for (const auto& [path, object] : build.resources)
            static_cast<ResourceManager&>(manager).AddResource(path, object);
        break;
    default: break;
    }
}

typedef ScriptFieldValue GameField;

// A game object with a renderer drawing `material` and a script of `script`
// with the fields set; false with the reason.
bool AddDrawnScriptObject(SerializedFileWriter& level, BuiltObjects& made, const std::string& name,
                          const Vector3f& position, Velto::Material& material, MonoScript& script, bool withFilter,
                          const std::vector<ScriptField>& fields, std::string* error)
{
    // Collected first because the game object is placed together with its components; the script
    // is added to the finished object afterwards.
    std::vector<Velto::Component*> components;
    if (withFilter)
    {
        auto* filter = static_cast<MeshFilter*>(Object::CreateByClassID(CLASS_MeshFilter, 0, nullptr, 0));
        if (!filter)
            return false;
        filter->ResetToDefaults();
        // Each object goes into made as soon as it exists, so one made before a later failure is
        // still on the caller's list.
        made.push_back(filter);
        components.push_back(filter);
    }
    auto* renderer = static_cast<MeshRenderer*>(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, 0));
    if (!renderer)
        return false;
    renderer->ResetToDefaults();
    made.push_back(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
    components.push_back(renderer);
    GameObjectPlacement placement;
    placement.localPosition = position;
    Transform* transform = nullptr;
    // The placing call takes a braced list, whose length is fixed where it is written, so each of
    // the two possible counts needs its own call.
    if (components.size() == 2)
        transform = AddPlacedGameObject(level, made, name, placement, {components[0], components[1]});
    else
        transform = AddPlacedGameObject(level, made, name, placement, {components[0]});
    Velto::GameObject* object = transform ? transform->GetGameObject() : nullptr;
    MonoBehaviour* behaviour = object ? AddScriptComponent(*object, script) : nullptr;
    if (!behaviour)
    {
        *error = "cannot write " + name;
        return false;
    }
    made.push_back(behaviour);
    // The script was attached after the object had been placed, so it has to be added to the level
    // by itself, once its fields are set. An ID of 0 from AddObject counts as a failure.
    if (!SetScriptFields(*behaviour, fields, error) || level.AddObject(*behaviour) == 0)
    {
        *error = name + ": " + *error;
        return false;
    }
    return true;
}

// content-sheet: a landscape 480 x 320 screen, "Main Camera" (MainCamera
// tag) at (240, 160, -10), orthographic of size 160 (a world unit a screen
// pixel), clearing to kContentSheetClear; the small button in its four
// states at natural size, centres (60 + 100 s, 270); "toggle-on" at
// (80, 190), "hud-accelerate" at (200, 190), "progress-full" at (340, 190);
// one line of sprite text in the game's font at (20, 80), white, screen
// pixel sized.
bool BuildContentSheet(SerializedFileWriter& level, BuiltObjects& made, const GameBuild& build,
                       const GameLiteralTable& literals, std::string* error)
{
    MonoScript* sprite = FindGameScript(build.scripts, "StaticSprite");
    MonoScript* text = FindGameScript(build.scripts, "SpriteText");
    if (!sprite || !text)
    {
        *error = "the content sheet wants StaticSprite and SpriteText";
        return false;
    }
    // With the camera at (240, 160) and a half height of 160, the view runs from 0 to 320 upwards
    // and, on a 480 x 320 screen, from 0 to 480 across. World positions are therefore pixels from
    // the lower-left corner.
    CameraObjectDescription camera;
    camera.Tagged(kMainCameraTag)
        .At(Vector3f(240.0f, 160.0f, -10.0f))
        .ClearingTo(kContentSheetClear)
        .Orthographic(160.0f)
        .Depth(literals.Float("SceneCameraDepth"));
    if (!AddCameraObject(level, made, camera))
    {
        *error = "cannot write the content sheet's camera";
        return false;
    }
    // Gives a pointer into build.atlasCells, which does not change while a scene is built, or null
    // for an unknown name. The first cell of that name wins.
    const auto cellOf = [&build](const std::string& name) -> const AtlasRect* {
        for (const AtlasCell& cell : build.atlasCells.cells)
            if (cell.name == name)
                return &cell.rect;
        return nullptr;
    };
    std::vector<std::pair<std::string, Vector3f>> placed;
    // Steps of 110 put the four centres at x = 60, 170, 280 and 390, in the order of
    // kAtlasButtonStates.
    for (int state = 0; state < 4; ++state)
        placed.emplace_back(std::string("button-small-") + kAtlasButtonStates[state],
                            Vector3f(60.0f + 110.0f * float(state), 270.0f, 0.0f));
    placed.emplace_back("toggle-on", Vector3f(80.0f, 190.0f, 0.0f));
    placed.emplace_back("hud-accelerate", Vector3f(200.0f, 190.0f, 0.0f));
    placed.emplace_back("progress-full", Vector3f(340.0f, 190.0f, 0.0f));
    for (const auto& [name, position] : placed)
    {
        // The rectangle's y is its top row, counted downwards. A cell with y = 10 and height 20
        // covers rows 10 to 29, so its lower-left pixel lies in row 10 + 20 - 1 = 29, while its
        // width and height are used as they are to show it at natural size.
        const AtlasRect* cell = cellOf(name);
        if (!cell)
        {
            *error = "no atlas cell " + name;
            return false;
        }
        // The region's lower-left pixel, rows counted from the top.
        const std::vector<ScriptField> fields = {
            {"width", GameField::Real(cell->width)},
            {"height", GameField::Real(cell->height)},
            {"anchorMode", GameField::Integer(4)},
            {"regionLowerLeft", GameField::Vector({float(cell->x), float(cell->y + cell->height - 1)})},
            {"regionSize", GameField::Vector({float(cell->width), float(cell->height)})}};
        if (!AddDrawnScriptObject(level, made, name, position, *build.atlasMaterial, *sprite, false, fields, error))
            return false;
    }
    // The line mixes a word, digits, a colon, a point and a plus sign, so one glance at the sheet
    // shows letters, figures and punctuation of the baked font.
    const std::vector<ScriptField> line = {
        {"sourceText", GameField::Text(literals.Text("LevelWordKey") + " 12: 03.50 +7")},
        {"fontAsset", GameField::ObjectReference(build.font)},
        {"matchScreenPixels", GameField::Flag(true)},
        {"baseColor", GameField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}};
    return AddDrawnScriptObject(level, made, "Sheet Text", Vector3f(20.0f, 80.0f, 0.0f), *build.fontMaterial, *text,
                                true, line, error);
}

// The content bundle's file name, as LevelRecord.BundleUrl asks for it.
std::string ContentBundleFileName(const GameLiteralTable& literals)
{
    // The name is joined from the same literals the game's scripts use. If the parts or their
    // order change on one side only, the game asks for a file that was never written.
    return literals.Text("BundleBaseName") + literals.Text("BundlePlatform") + literals.Text("BundleSeparator") + "52" +
           literals.Text("BundleExtension");
}

// The content bundle: a web-stream container holding one asset bundle whose
// one asset is a text naming the content version. Nothing the game needs
// comes from it, so a failed download costs nothing. Written beside the data
// folder (DIR + BundleFolderSuffix), ready for any static server.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps the line feeds as they are on every platform, and truncation drops what an
    // earlier build left behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream buffers its output, so a full disk may show only at the flush; testing the stream
    // before that could report a success that never reached the file.
    return static_cast<bool>(out.flush());
}

// DIR's sibling DIR<suffix>, however DIR is spelt (a trailing slash included).
std::filesystem::path GameFolderSibling(const std::filesystem::path& folder, const std::string& suffix)
{
    // Worked on the spelling alone, without asking the disk. "out/game/" has an empty last part,
    // so its parent "out/game" is taken, and the suffix "-layout.txt" then gives
    // "out/game-layout.txt". Without that step the suffix would become a file inside the folder.
    std::filesystem::path normal = folder.lexically_normal();
    if (normal.filename().empty())
        normal = normal.parent_path();
    return normal.parent_path() / (normal.filename().string() + suffix);
}

bool WriteContentBundle(const std::filesystem::path& folder, const GameLiteralTable& literals, std::string* error)
{
    const std::string versionName = literals.Text("BundleVersionAsset");
    // Made outside the build's keeping, since it belongs to the bundle and not to the player data;
    // this function has to destroy it itself.
    TextAsset* version = MakeTextAsset(versionName, std::to_string(literals.Int("BundleContentVersion")));
    if (!version)
    {
        *error = "cannot make the content bundle's version text";
        return false;
    }
    AssetBundleBuild bundle;
    bundle.objects = {version};
    bundle.assets = {{versionName, version}};
    bundle.mainAsset = version;
    std::vector<uint8_t> bytes;
    const bool built = BuildAssetBundleFile(bundle, bytes, error);
    // The bundle is plain bytes by now, so the text is no longer needed. Destroying it before
    // looking at the result covers success and failure alike.
    Object::Destroy(version);
    if (!built)
        return false;
    const std::filesystem::path contentFolder = GameFolderSibling(folder, literals.Text("BundleFolderSuffix"));
    std::error_code failure;
    // A folder that already exists is no error here, so repeated builds write into the same one.
    std::filesystem::create_directories(contentFolder, failure);
    if (failure)
    {
        *error = "cannot make " + contentFolder.string() + ": " + failure.message();
        return false;
    }
    return PackContainerToFile({{bundle.fileName, bytes}}, {}, ContainerOptions(),
                               (contentFolder / ContentBundleFileName(literals)).string(), error);
}

// The bootstrap prefab under its resource name: one game object holding the
// game's persistent bootstrap behaviour.
bool MakeBootstrapPrefab(const GameLiteralTable& literals, GameBuild& build, std::string* error)
{
    MonoScript* script = FindGameScript(build.scripts, "GameBootstrap");
    if (!script)
    {
        *error = "no script class GameBootstrap in the assemblies";
        return false;
    }
    const std::string resource = literals.Text("BootstrapResource");
    BuiltObjects made;
    Transform* root = MakePrefabGameObject(made, resource, GameObjectPlacement());
    MonoBehaviour* behaviour = root ? AddScriptComponent(*root->GetGameObject(), *script) : nullptr;
    if (behaviour)
        made.push_back(behaviour);
    // Handed to the build before the check, so that whatever was made before a failure is not lost
    // track of. The other prefab makers do the same.
    build.objects.insert(build.objects.end(), made.begin(), made.end());
    if (!behaviour)
    {
        *error = "cannot make the bootstrap prefab";
        return false;
    }
    // A prefab is recorded twice: its game object under the resource name, for loading by path,
    // and its root transform in the prefab list, from which the first scene writes it to the
    // shared assets. A prefab in the first list only would be named but never written.
    build.resources.emplace_back(resource, root->GetGameObject());
    build.prefabs.push_back(root);
    return true;
}

// A scene that holds only its camera, until the scene's own content exists.
bool BuildCameraOnlyScene(SerializedFileWriter& level, BuiltObjects& made, const GameLiteralTable& literals,
                          std::string* error)
{
    CameraObjectDescription camera;
    camera.Tagged(kMainCameraTag).Depth(literals.Float("SceneCameraDepth"));
    if (!AddCameraObject(level, made, camera))
    {
        *error = "cannot write the camera";
        return false;
    }
    return true;
}

// The flat test course: a ground strip, a ramp and a wall, all on the ground
// layer, in the rig's plane (x = 0), seen from +X.
const Vector3f kFlatGroundSize(4.0f, 1.0f, 120.0f);
// The strip is 1 high, so its top lies at y = 0, where the wheels stand. Its length of 120 around
// z = 30 reaches from z = -30 to z = 90, behind the rig's start and well past the wall.
const Vector3f kFlatGroundCentre(0.0f, -0.5f, 30.0f);
constexpr float kFlatRampDegrees = 10.0f;
const Vector3f kFlatRampSize(4.0f, 0.4f, 6.0f);
// Chosen so that the tilted box begins at the ground: at 10 degrees the upper face starts at about
// z = 28.0 and y = -0.004, just under the surface, and ends at about z = 33.9 and y = 1.04. Change
// the angle, the size or the centre and the other two must follow, or a step appears at the foot.
const Vector3f kFlatRampCentre(0.0f, 0.32f, 31.0f);
// The beam of wall-test uses the same mesh and divides by these sizes, so none of them may be
// zero.
const Vector3f kFlatWallSize(4.0f, 4.0f, 0.5f);
constexpr float kFlatWallDistance = 40.0f; // from the rig's start to the wall's face
const float kFlatGroundColour[3] = {60.0f / 255.0f, 140.0f / 255.0f, 60.0f / 255.0f};
const float kFlatRampColour[3] = {150.0f / 255.0f, 110.0f / 255.0f, 60.0f / 255.0f};
const float kFlatWallColour[3] = {110.0f / 255.0f, 100.0f / 255.0f, 90.0f / 255.0f};
// The sky the side camera clears to.
// The course furniture's shapes.
const Vector3f kCourseMeshGateSize(0.2f, 1.0f, 0.2f);
const float kCourseMeshGateColour[3] = {240.0f / 255.0f, 240.0f / 255.0f, 40.0f / 255.0f};
// course-test's start line, checkpoint and finish line, along the flat course.
constexpr float kCourseTestStart = 3.0f;
constexpr float kCourseTestCheckpoint = 15.0f;
// On the flat course the checkpoint at 15 comes before the ramp, which begins near 28. The finish
// at 37 lies past the ramp's end near 33.9 and 3 short of the wall at 40, so a run can finish
// before it hits anything.
constexpr float kCourseTestFinish = 37.0f;
const ColorRGBAf kFlatSkyColour(150.0f / 255.0f, 200.0f / 255.0f, 240.0f / 255.0f, 1.0f);
// The side camera: 10 m out along +X looking back at the rig's plane,
// orthographic, 3 m from the screen's centre to its top.
const Vector3f kFlatCameraPosition(10.0f, 1.2f, 0.0f);
// Half the view's height: around the camera's y of 1.2 the picture spans -1.8 to 4.2, which takes
// in the ground's surface and the wall's top at 4.
constexpr float kFlatCameraSize = 3.0f;

// Finds a clip by its full resource path. The result is null for an unknown name and also for an
// entry that is not an audio clip; the callers test for it and stop the build.
AudioClip* FindGameClip(const GameLiteralTable& literals, const GameBuild& build, const std::string& name)
{
    for (const auto& [path, object] : build.resources)
        if (path == literals.Text("SoundsFolder") + name)
            return dynamic_cast<AudioClip*>(object);
    return nullptr;
}

// What the rig and the test course are made of, written once with the shared content.
bool MakeRigAssets(const GameLiteralTable& literals, Shader& shader, GameBuild& build, std::string* error)
{
    // Shapes carry their colours per vertex over a white texture.
    Texture2DDescription white;
    white.name = "Rig White";
    white.width = 2;
    white.height = 2;
    white.format = kTexFormatRGBA32;
    // Two by two texels of four bytes make 16, all 255 for opaque white. A change of size or
    // format has to change this count too.
    white.pixels.assign(16, 255);
    Texture2D* whiteTexture = build.Keep(BuildTexture2D(white, error));
    if (!whiteTexture)
        return false;
    build.Share("", whiteTexture);
    MaterialDescription material;
    material.name = "Rig Material";
    material.shader = &shader;
    material.textures["_MainTex"].texture = whiteTexture;
    BikeRigAssets& rig = build.rig;
    if (!(rig.material = build.Keep(BuildMaterial(material))))
    {
        *error = "cannot make the rig's material";
        return false;
    }
    build.Share("", rig.material);
    // Stays null when the built-in sources lack this shader; it is tested together with the smoke
    // texture, before the material that needs both is built.
    Shader* particles = nullptr;
    for (const auto& [file, text] : GetBuiltinShaderSources())
        if (file == "Particle Alpha Blend.shader")
            particles = build.Keep(BuildShader(text.c_str(), error));
    Texture2D* smoke = build.Keep(MakeSmokeTexture(error));
    MaterialDescription smokeMaterial;
    smokeMaterial.name = "Exhaust Smoke";
    smokeMaterial.shader = particles;
    smokeMaterial.textures["_MainTex"].texture = smoke;
    if (!particles || !smoke || !(rig.smokeMaterial = build.Keep(BuildMaterial(smokeMaterial))))
    {
        if (error->empty())
            *error = "cannot make the exhaust's smoke";
        return false;
    }
    for (Object* object :
         {static_cast<Object*>(particles), static_cast<Object*>(smoke), static_cast<Object*>(rig.smokeMaterial)})
        build.Share("", object);
    // The chain stops at the first mesh that fails, whose maker has been given the error string.
    // Nothing is shared until all five exist.
    if (!(rig.frameMesh = build.Keep(MakeBikeFrameMesh(error))) ||
        !(rig.wheelMesh = build.Keep(MakeBikeWheelMesh(error))) ||
        !(build.groundMesh = build.Keep(MakeColouredBoxMesh("Ground", kFlatGroundSize, kFlatGroundColour, error))) ||
        !(build.rampMesh = build.Keep(MakeColouredBoxMesh("Ramp", kFlatRampSize, kFlatRampColour, error))) ||
        !(build.wallMesh = build.Keep(MakeColouredBoxMesh("Wall", kFlatWallSize, kFlatWallColour, error))))
        return false;
    if (!MakeRiderMeshes(rig.riderMeshes, error))
        return false;
    for (Mesh* mesh : rig.riderMeshes)
        build.Share("", build.Keep(mesh));
    for (Object* mesh : {static_cast<Object*>(rig.frameMesh), static_cast<Object*>(rig.wheelMesh),
                         static_cast<Object*>(build.groundMesh), static_cast<Object*>(build.rampMesh),
                         static_cast<Object*>(build.wallMesh)})
        build.Share("", mesh);
    // A reference into the build, so the scene builders later see what is set here.
    CourseAssets& course = build.course;
    if (!(course.gateMesh =
              build.Keep(MakeColouredBoxMesh("Gate Part", kCourseMeshGateSize, kCourseMeshGateColour, error))))
        return false;
    build.Share("", course.gateMesh);
    // The controls, the menu items and the hints show UI atlas cells.
    for (size_t i = 0; i < 6; ++i)
        if (!(course.buttonQuads[i] =
                  build.Keep(MakeAtlasQuadMesh(build.atlasCells, kCourseButtonCells[i], kCourseButtonSide, error))))
            return false;
    if (!(course.itemQuad =
              build.Keep(MakeAtlasQuadMesh(build.atlasCells, kCourseItemCell, kCourseItemWidth, error))) ||
        !(course.hintQuad = build.Keep(MakeAtlasQuadMesh(build.atlasCells, kCourseHintCell, kCourseHintWidth, error))))
        return false;
    // Shared only after all the quads have been made, since a failure above leaves the function
    // early.
    for (Mesh* quad : course.buttonQuads)
        build.Share("", quad);
    build.Share("", course.itemQuad);
    build.Share("", course.hintQuad);
    course.atlasMaterial = build.atlasMaterial;
    // The pause menu's items, tinted through their material.
    const auto& gameShaders = GetGameShaderSources();
    // The first of the game's own shader sources is the one used, so their order matters to this
    // material.
    Shader* tinted = gameShaders.empty() ? nullptr : build.Keep(BuildShader(gameShaders[0].second, error));
    MaterialDescription tintedAtlas;
    tintedAtlas.name = "Atlas Tinted";
    tintedAtlas.shader = tinted;
    // White leaves the atlas colours as they are until something sets another tint on the
    // material.
    tintedAtlas.colors["_Color"] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    tintedAtlas.textures["_MainTex"].texture = build.atlas;
    if (!tinted || !(course.tintedAtlasMaterial = build.Keep(BuildMaterial(tintedAtlas))))
    {
        if (error->empty())
            *error = "cannot make the tinted atlas material";
        return false;
    }
    build.Share("", tinted);
    build.Share("", course.tintedAtlasMaterial);
    // Joins the captions of the course to the list that is checked for room and translations at
    // the end of the build; a caption left out of that list would go unchecked.
    for (const GameCaption& caption : CourseCaptions(build.bakedFont))
        build.captions.push_back(caption);
    course.material = rig.material;
    // A pointer to the build's own list and not a copy: the build must stay where it is for as
    // long as the course assets are used. The rig's scripts pointer below follows the same rule.
    course.scripts = &build.scripts;
    course.clickClip = FindGameClip(literals, build, "Click");
    course.selectClip = FindGameClip(literals, build, "Select");
    course.uiLayer = literals.Int("UILayer");
    course.touchInputMode = literals.Int("UIInputModeTouch");
    course.uiCameraDepth = literals.Float("UICameraDepth");
    course.font = build.font;
    course.fontMaterial = build.fontMaterial;
    course.textMeshFont = build.textMeshFont;
    course.textMeshFontMaterial = build.textMeshFontMaterial;
    course.gateAnimations[0] = literals.Text("GateIdleAnimation");
    course.gateAnimations[1] = literals.Text("GateFirstAnimation");
    course.gateAnimations[2] = literals.Text("GateSecondAnimation");
    // Clips that were not found come back as null, and the error names the group and not the
    // single clip.
    if (!course.clickClip || !course.selectClip)
    {
        *error = "the course's clips are missing";
        return false;
    }
    if (!(rig.riderMaterial = build.Keep(MakePhysicMaterial(BikeRiderMaterial()))))
    {
        *error = "cannot make the rider's physic material";
        return false;
    }
    build.Share("", rig.riderMaterial);
    rig.engineClip = FindGameClip(literals, build, "EngineLoop");
    for (const char* voice : {"Voice1", "Voice2", "Voice3"})
        rig.voiceClips.push_back(FindGameClip(literals, build, voice));
    for (const char* impact : {"Impact1", "Impact2", "Impact3"})
        rig.impactClips.push_back(FindGameClip(literals, build, impact));
    // The loops above push a null for a missing voice or impact, so the lists keep their length of
    // three, and counting the nulls here finds any gap.
    if (!rig.engineClip || std::count(rig.voiceClips.begin(), rig.voiceClips.end(), nullptr) ||
        std::count(rig.impactClips.begin(), rig.impactClips.end(), nullptr))
    {
        *error = "the rig's clips are missing";
        return false;
    }
    rig.scripts = &build.scripts;
    rig.riderLayer = literals.Int("RiderLayer");
    rig.bikeLayer = literals.Int("BikeLayer");
    rig.wheelConstraints = literals.Int("WheelConstraints");
    rig.twistLimit = literals.Float("RiderTwistLimit");
    rig.leanHingeTarget = literals.Float("RiderLeanHingeTarget");
    return true;
}

// The bike and rider as a prefab under its resource name, for the levels.
bool MakeRigPrefab(const GameLiteralTable& literals, GameBuild& build, std::string* error)
{
    // Needs the materials, meshes and clips of MakeRigAssets, and places the rig at the origin, so
    // that a copy made from the prefab starts from a neutral position.
    BuiltObjects made;
    Transform* root = MakeBikeRig(made, build.rig, Vector3f::zero, false, error);
    build.objects.insert(build.objects.end(), made.begin(), made.end());
    if (!root)
        return false;
    build.resources.emplace_back(literals.Text("BikeRigResource"), root->GetGameObject());
    build.prefabs.push_back(root);
    return true;
}

// The score board a level places near its finish: a drawn board facing -z
// and three texts on its face (time, score, the difference with the stored
// score), wired into its ScoreBoard behaviour. The finish camera frames the
// behaviour's object from 5 units (55 points a unit on the 480 x 320 view):
// the board stands this far above it, so that it shows between the finish
// screen's title and its row of buttons.
const Vector3f kScoreBoardSize(3.0f, 1.6f, 0.1f);
// At 55 points a unit, and with the framed object in the middle of the view (160 points up), the
// board reaches from 0.5 - 0.8 = -0.3 units, about 143 points, to 1.3 units, about 231. The finish
// buttons end at 110 + 24 = 134 and the title is centred at 255, so it clears both.
const float kScoreBoardRaise = 0.5f;
// Measured from the board's centre plane. The board is 0.1 thick, so its face is at z = -0.05 and
// the texts hang 0.25 in front of it.
const float kScoreBoardTextsBefore = 0.3f;
// The texts' upper left corners: the first line's top, the step between lines.
const float kScoreBoardTextLeft = -1.3f, kScoreBoardFirstLine = 1.15f, kScoreBoardLineStep = 0.45f;
// Dark, because the texts over it keep their light default look and must stand out.
const float kScoreBoardColour[3] = {30.0f / 255.0f, 30.0f / 255.0f, 60.0f / 255.0f};

bool MakeScoreBoardPrefab(const GameLiteralTable& literals, GameBuild& build, std::string* error)
{
    MonoScript* script = FindGameScript(build.scripts, "ScoreBoard");
    // The reason for a failed mesh comes from its maker; only a missing script class needs a
    // message here.
    Mesh* boardMesh = build.Keep(MakeColouredBoxMesh("Score Board", kScoreBoardSize, kScoreBoardColour, error));
    if (!script || !boardMesh)
    {
        if (!script)
            *error = "no script class ScoreBoard in the assemblies";
        return false;
    }
    build.Share("", boardMesh);
    const std::string resource = literals.Text("ScoreBoardResource");
    BuiltObjects made;
    bool ok = true;
    Transform* root = MakePrefabGameObject(made, resource, GameObjectPlacement());
    GameObjectPlacement boardPlacement;
    boardPlacement.parent = root;
    boardPlacement.localPosition = Vector3f(0.0f, kScoreBoardRaise, 0.0f);
    // Each step runs only if the one before gave an object, so a failure runs down the chain as
    // nulls and is reported once, after the objects made so far have been handed to the build.
    Transform* board = root ? MakePrefabGameObject(made, "Board", boardPlacement) : nullptr;
    auto* filter = board ? AddGameComponent<MeshFilter>(CLASS_MeshFilter, *board->GetGameObject(), made) : nullptr;
    auto* renderer =
        board ? AddGameComponent<MeshRenderer>(CLASS_MeshRenderer, *board->GetGameObject(), made) : nullptr;
    ok = filter && renderer;
    if (ok)
    {
        filter->SetSharedMesh(PPtr<Mesh>(boardMesh));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(build.rig.material));
    }
    // The texts stand in front of the board's face, top to bottom; close to
    // it, the face wins the depth test over the finish camera's far view.
    const char* const names[3] = {"Time", "Score", "Difference"};
    TextMesh* texts[3] = {};
    // The three lines start at y = 1.15, 0.70 and 0.25 on a board that spans -0.3 to 1.3. The loop
    // ends at the first failure, because ok is part of its condition.
    for (int i = 0; ok && i < 3; ++i)
    {
        GameObjectPlacement placement;
        placement.parent = root;
        placement.localPosition = Vector3f(kScoreBoardTextLeft, kScoreBoardFirstLine - kScoreBoardLineStep * float(i),
                                           -kScoreBoardTextsBefore);
        Transform* node = MakePrefabGameObject(made, names[i], placement);
        TextMeshDescription text;
        text.characterSize = 0.1f;
        text.font = build.textMeshFont;
        texts[i] = node ? BuildTextMesh(text) : nullptr;
        // BuildTextMesh returns a component that belongs to no game object yet, so it is recorded
        // here by hand; AddGameComponent is given the made list itself.
        if (texts[i])
            made.push_back(texts[i]);
        auto* drawn =
            texts[i] ? AddGameComponent<MeshRenderer>(CLASS_MeshRenderer, *node->GetGameObject(), made) : nullptr;
        ok = drawn != nullptr;
        if (ok)
        {
            // Attached only once the renderer exists, so a half-made line never gets its text
            // component.
            node->GetGameObject()->AddComponentInternal(texts[i]);
            drawn->SetMaterialCount(1);
            drawn->SetMaterial(0, PPtr<Velto::Material>(build.textMeshFontMaterial));
        }
    }
    // Added last, when the board and the three texts it refers to are all there. Since ok implies
    // a root, the pointer can be followed.
    MonoBehaviour* behaviour = ok ? AddScriptComponent(*root->GetGameObject(), *script) : nullptr;
    if (behaviour)
        made.push_back(behaviour);
    build.objects.insert(build.objects.end(), made.begin(), made.end());
    if (!behaviour)
    {
        *error = "cannot make the score board prefab";
        return false;
    }
    // The script finds its parts through these references and not by the objects' names. Its
    // "board" field takes the renderer, not the game object.
    if (!SetScriptFields(*behaviour,
                         {{"board", ScriptFieldValue::ObjectReference(renderer)},
                          {"timeText", ScriptFieldValue::ObjectReference(texts[0])},
                          {"scoreText", ScriptFieldValue::ObjectReference(texts[1])},
                          {"deltaText", ScriptFieldValue::ObjectReference(texts[2])}},
                         error))
        return false;
    // Reached only with the fields set, so a board that is not wired is never registered as a
    // resource.
    build.resources.emplace_back(resource, root->GetGameObject());
    build.prefabs.push_back(root);
    return true;
}

// A drawn static box on the ground layer; `scale` stretches the mesh and its
// collider together.
bool AddFlatCourseBox(SerializedFileWriter& level, BuiltObjects& made, const GameBuild& build,
                      const GameLiteralTable& literals, const std::string& name, Mesh& mesh, const Vector3f& size,
                      const Vector3f& centre, const Quaternionf& rotation,
                      const Vector3f& scale = Vector3f(1.0f, 1.0f, 1.0f))
{
    auto* filter = static_cast<MeshFilter*>(Object::CreateByClassID(CLASS_MeshFilter, 0, nullptr, 0));
    auto* renderer = static_cast<MeshRenderer*>(Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, 0));
    // Both are recorded before the test below, so if only one of them could be made it is still on
    // the list.
    for (Object* object : {static_cast<Object*>(filter), static_cast<Object*>(renderer)})
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    if (!filter || !renderer)
        return false;
    filter->SetSharedMesh(PPtr<Mesh>(&mesh));
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(build.rig.material));
    GameObjectPlacement placement;
    placement.localPosition = centre;
    placement.localRotation = rotation;
    placement.localScale = scale;
    Transform* box = AddPlacedGameObject(level, made, name, placement, {filter, renderer});
    if (!box)
        return false;
    box->GetGameObject()->SetLayerInternal(literals.Int("GroundLayer"));
    ColliderDescription shape;
    // Given in the box's own unscaled space: the transform's scale stretches it with the mesh.
    // Passing a size that is already scaled would stretch the collider twice.
    shape.size = size;
    Collider* collider = AddCollider(*box->GetGameObject(), shape);
    if (!collider)
        return false;
    made.push_back(collider);
    // The collider joins the object after it has been placed, so it needs its own entry in the
    // level; an ID of 0 means it was not written.
    return level.AddObject(*collider) != 0;
}

// flat-test: the course, a side camera and the rig, its wheels on the ground at z = 0.
bool BuildFlatTest(SerializedFileWriter& level, BuiltObjects& made, const GameBuild& build,
                   const GameLiteralTable& literals, std::string* error, bool withRamp = true)
{
    // Degrees to radians, with the sign turned: a positive turn about X would dip the far end, and
    // the ramp has to rise towards +Z, the way the bike rides.
    const float rampAngle = -kFlatRampDegrees * std::numbers::pi_v<float> / 180.0f;
    // Half the thickness is added so that the face, not the middle, is 40 from the start: the
    // centre lies at z = 40.25 and y = 2, with the foot on the ground.
    const Vector3f wallCentre(0.0f, kFlatWallSize.y * 0.5f, kFlatWallDistance + kFlatWallSize.z * 0.5f);
    const Quaternionf upright = Quaternionf::identity();
    if (!AddFlatCourseBox(level, made, build, literals, "Ground", *build.groundMesh, kFlatGroundSize, kFlatGroundCentre,
                          upright) ||
        (withRamp && !AddFlatCourseBox(level, made, build, literals, "Ramp", *build.rampMesh, kFlatRampSize,
                                       kFlatRampCentre, AxisAngleToQuaternion(Vector3f(1, 0, 0), rampAngle))) ||
        !AddFlatCourseBox(level, made, build, literals, "Wall", *build.wallMesh, kFlatWallSize, wallCentre, upright))
    {
        *error = "cannot write the course";
        return false;
    }
    CameraObjectDescription camera;
    camera.Tagged(kMainCameraTag)
        .At(kFlatCameraPosition)
        .ClearingTo(kFlatSkyColour)
        .Orthographic(kFlatCameraSize)
        .Depth(literals.Float("SceneCameraDepth"));
    // A quarter turn to the left about Y points the camera from +X back along -X and puts +Z on
    // the right of the picture, so the ride runs from left to right.
    camera.rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), -std::numbers::pi_v<float> / 2.0f);
    if (!AddCameraObject(level, made, camera))
    {
        *error = "cannot write the side camera";
        return false;
    }
    // The rig is made anew in this scene's own object list and written into the level itself,
    // unlike the prefab from MakeRigPrefab, which goes to the shared assets.
    Transform* rig = MakeBikeRig(made, build.rig, Vector3f::zero, true, error);
    if (!rig || !WritePrefab(level, *rig))
    {
        if (error->empty())
            *error = "cannot write the rig";
        return false;
    }
    return true;
}

// course-test: flat-test with a level's furniture: the controller with both
// control sets, the pause menu, the UI camera with the UI manager, a start
// line, one checkpoint and the finish line before the wall.
bool BuildCourseTest(SerializedFileWriter& level, BuiltObjects& made, const GameBuild& build,
                     const GameLiteralTable& literals, std::string* error)
{
    // The course, the camera and the rig come first and the furniture is added to the same level;
    // a failure leaves its reason in error.
    if (!BuildFlatTest(level, made, build, literals, error))
        return false;
    CourseLayout layout;
    layout.startLine = Vector3f(0.0f, 1.5f, kCourseTestStart);
    layout.checkpoints.push_back(Vector3f(0.0f, 1.5f, kCourseTestCheckpoint));
    layout.finishLine = Vector3f(0.0f, 1.5f, kCourseTestFinish);
    return AddCourseFurniture(level, made, build.course, layout, error);
}

// wall-test: course-test without its finish line and its ramp, and with a
// beam jutting from the wall's face at head height: a ride held at full
// throttle passes the checkpoint and ends in a crash, the rider's head
// meeting the beam while the bike, which rides under it, is still short of
// the wall (the rider sits rigidly on the bike, far behind its front wheel).
const Vector3f kWallBeamSize(4.0f, 0.6f, 2.0f);
constexpr float kWallBeamBottom = 1.7f; // above the torso and the shoulders, below the top of the head

bool BuildWallTest(SerializedFileWriter& level, BuiltObjects& made, const GameBuild& build,
                   const GameLiteralTable& literals, std::string* error)
{
    // The last argument leaves out the ramp, which would lift the rider and change where the head
    // meets the beam.
    if (!BuildFlatTest(level, made, build, literals, error, false))
        return false;
    // The beam ends at the wall's face: its centre at z = 40 - 1 = 39 makes it reach from 38 to
    // 40. Its height runs from 1.7 to 2.3.
    const Vector3f beamCentre(0.0f, kWallBeamBottom + kWallBeamSize.y * 0.5f,
                              kFlatWallDistance - kWallBeamSize.z * 0.5f);
    // The wall's mesh is used again, so the wanted size is divided by the wall's: 4 / 4 = 1
    // across, 0.6 / 4 = 0.15 high and 2 / 0.5 = 4 deep. The size passed below stays the wall's,
    // because mesh and collider are both scaled.
    const Vector3f beamScale(kWallBeamSize.x / kFlatWallSize.x, kWallBeamSize.y / kFlatWallSize.y,
                             kWallBeamSize.z / kFlatWallSize.z);
    if (!AddFlatCourseBox(level, made, build, literals, "Beam", *build.wallMesh, kFlatWallSize, beamCentre,
                          Quaternionf::identity(), beamScale))
    {
        *error = "cannot write the beam";
        return false;
    }
    CourseLayout layout;
    layout.startLine = Vector3f(0.0f, 1.5f, kCourseTestStart);
    layout.checkpoints.push_back(Vector3f(0.0f, 1.5f, kCourseTestCheckpoint));
    layout.hasFinishLine = false;
    return AddCourseFurniture(level, made, build.course, layout, error);
}

struct GameSceneEntry
{
    std::string name;
    std::function<bool(SerializedFileWriter&, BuiltObjects&, std::string*)> build;
};
} // namespace

// Accepts an address only with one of the two web schemes in lower case, with something after the
// scheme, and without blanks or control characters. It does not examine the host or the path
// further.
bool IsGameBundleBase(const std::string& url)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest.
    const bool https = url.rfind("https://", 0) == 0;
    if (!https && url.rfind("http://", 0) != 0)
        return false;
    // The length of the scheme with its slashes, 8 or 7; an address no longer than that names no
    // host.
    const size_t host = https ? 8 : 7;
    if (url.size() <= host)
        return false;
    for (const char c : url)
    {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and fall under
        // the limit of 0x20. As unsigned bytes they pass, and only the control characters, the
        // space and 0x7F are refused.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// Lists the build's scenes in their final order. The position counts: the first scene is the one
// that also writes the shared content and holds the music.
std::vector<std::string> GameSceneNames(const GameFolderOptions& options)
{
    // The loading screen first (it makes the objects of the whole run), the
    // menu, the levels under the names the catalogue loads them by; the
    // generator's test scenes only when asked for.
    std::vector<std::string> names;
    if (!options.runnerSceneScript.empty())
        names.push_back("Main");
    std::string reason;
    // Without the literals table the named scenes are simply left out; WriteGameFolder loads the
    // table itself beforehand and reports its absence.
    if (const GameLiteralTable* literals = GameLiterals(&reason))
    {
        names.push_back(literals->Text("LoadingScene"));
        names.push_back(literals->Text("MenuScene"));
        for (const std::string& level : literals->Texts("LevelScenes"))
            names.push_back(level);
        if (options.testScenes)
        {
            names.push_back(kContentSheetScene);
            names.push_back(literals->Text("LoadingTestScene"));
        }
    }
    if (options.testScenes)
        names.insert(names.end(), std::begin(kGameTestScenes), std::end(kGameTestScenes));
    // Moves the chosen scene to the front and keeps the order of the rest: with A, B, C, D and
    // start C the result is C, A, B, D. An unknown name changes nothing, which WriteGameFolder
    // notices by looking at the first entry.
    if (!options.start.empty())
    {
        const auto found = std::find(names.begin(), names.end(), options.start);
        if (found != names.end())
            std::rotate(names.begin(), found, found + 1);
    }
    return names;
}

// Returns 0 on success, 2 when an option is unusable (the bundle base, the start scene or the
// target folder) and 1 when a step of the work fails. The options are checked before the first
// directory is made, so a result of 2 leaves the disk untouched.
int WriteGameFolder(const GameFolderOptions& options, std::string* error)
{
    std::string reason;
    const GameLiteralTable* literals = GameLiterals(&reason);
    if (!literals)
    {
        *error = reason;
        return 1;
    }
    const std::string bundleBase =
        options.bundleBase.empty() ? literals->Text("BundleBaseLocation") : options.bundleBase;
    if (!IsGameBundleBase(bundleBase))
    {
        *error = "the bundle base must be an http or https URL without blanks or control characters";
        return 2;
    }
    const std::vector<std::string> sceneNames = GameSceneNames(options);
    // GameSceneNames puts a known start scene first, so any other name at the front means the
    // start scene is not in the build; the message then lists what is.
    if (!options.start.empty() && sceneNames.front() != options.start)
    {
        *error = "no scene " + options.start + " in the build; its scenes:";
        for (const std::string& name : sceneNames)
            *error += " " + name;
        return 2;
    }
    const std::filesystem::path folder(options.folder);
    std::error_code failure;
    if (std::filesystem::exists(folder, failure) && !std::filesystem::is_directory(folder, failure))
    {
        *error = options.folder + " is a file, not a folder";
        return 2;
    }
    const std::filesystem::path dataFolder = folder / "Data";
    const std::filesystem::path managed = dataFolder / "Managed";
    std::filesystem::create_directories(managed, failure);
    if (failure)
    {
        *error = "cannot make " + managed.string() + ": " + failure.message();
        return 1;
    }

    // The assemblies, and the script assets of their classes.
    std::vector<std::string> sources;
    // The game's own assemblies are looked up in the managed folder, while test assemblies are
    // given with their own paths.
    for (const char* assembly : kGameAssemblies)
        sources.push_back((std::filesystem::path(options.managedFolder) / assembly).string());
    sources.insert(sources.end(), options.testAssemblies.begin(), options.testAssemblies.end());
    if (!CopyAssembly(std::filesystem::path(options.managedFolder) / kGameEngineAssembly, managed, error))
        return 1;
    std::vector<std::string> copies;
    std::vector<std::string> assemblyNames = {kGameEngineAssembly, ""};
    for (const std::string& source : sources)
    {
        if (!CopyAssembly(source, managed, error))
            return 1;
        const std::filesystem::path copy = managed / std::filesystem::path(source).filename();
        // The classes are looked for in the copies, so what is scanned is exactly what ships in
        // the folder.
        copies.push_back(copy.string());
        assemblyNames.push_back(copy.filename().string());
    }
    std::vector<ScriptAssetDescription> found;
    // The runtime's lines while it starts would only crowd a build's output.
    SetConsoleOpen(false);
    // The result is kept in a variable, with no early return, so that the console is opened again
    // below on failure too.
    const bool started = FindScriptClasses(copies, options.skipAttribute, found, &reason) &&
                         StartBuilderScripting(dataFolder.string(), assemblyNames, &reason);
    SetConsoleOpen(true);
    if (!started)
    {
        *error = reason;
        return 1;
    }

    // Holds everything the build makes. The rig and course assets point into it and the scene
    // callbacks refer to it, so it must neither move nor end before the player data has been
    // written.
    GameBuild build;
    std::vector<int32_t> scriptIDs;
    for (const ScriptAssetDescription& description : found)
    {
        MonoScript* script = build.Keep(CreateScriptAsset(description));
        if (!script)
        {
            *error = "cannot make the script asset of " + description.className;
            return 1;
        }
        // Scripts, their IDs and the found descriptions grow together, so index i means the same
        // class in all three; the search for the runner's class relies on it.
        build.scripts.push_back(script);
        scriptIDs.push_back(script->GetInstanceID());
    }
    MonoScript* runnerScript = nullptr;
    if (!options.runnerSceneScript.empty())
    {
        for (size_t i = 0; i < found.size(); ++i)
        {
            // A class without a namespace is matched by its bare name, otherwise the option must
            // give "Namespace.Class" in full.
            const std::string fullName =
                found[i].nameSpace.empty() ? found[i].className : found[i].nameSpace + "." + found[i].className;
            if (fullName == options.runnerSceneScript)
                runnerScript = build.scripts[i];
        }
        if (!runnerScript)
        {
            *error = "no script class " + options.runnerSceneScript + " in the assemblies";
            return 1;
        }
    }

    // The content.
    const auto& shaderSources = GetSpriteShaderSources();
    Shader* spriteShader = shaderSources.empty() ? nullptr : build.Keep(BuildShader(shaderSources[0].second, error));
    if (!spriteShader)
    {
        if (shaderSources.empty())
            *error = "no sprite shader";
        return 1;
    }
    // First in the shared list, ahead of the materials that use it, and without a resource name,
    // since nothing loads it by path.
    build.shared.push_back(spriteShader);
    const std::vector<GameTranslation> translations = GameTranslations(*literals);
    // The chain stops at the first failure. Its order follows the needs: the rig assets use the
    // atlas, the font and the sounds; the rig prefab uses the rig assets; the score board uses the
    // rig's material and the text mesh font; the end screens use the rig's material, the atlas and
    // the font.
    if (!MakeAtlas(*literals, *spriteShader, build, error) ||
        !MakeFont(*literals, options.fontFile, translations, *spriteShader, build, error) ||
        !MakeSounds(*literals, build, error) || !MakeTexts(*literals, translations, bundleBase, build, error) ||
        !MakeBootstrapPrefab(*literals, build, error) || !MakeRigAssets(*literals, *spriteShader, build, error) ||
        !MakeRigPrefab(*literals, build, error) || !MakeScoreBoardPrefab(*literals, build, error) ||
        !MakeEndScreenPrefabs(*literals, build, error))
        return 1;
    // Captured by reference in the level builders below, so it has to live until the player data
    // is written.
    GameLevelAssets levelAssets;
    if (!MakeGameLevelAssets(build, levelAssets, error))
        return 1;
    AddGameLevelLayout(*literals, build);
    // A lookup that fails while the content is made is recorded by the table, and the build stops
    // here, before any scene is written with it. Only the first missing name is reported.
    if (!literals->Missing().empty())
    {
        *error = "the literals table lacks " + literals->Missing().front();
        return 1;
    }

    // The scenes, in build order; the first one carries the shared content.
    std::map<std::string, std::function<bool(SerializedFileWriter&, BuiltObjects&, std::string*)>> builders;
    // The script is null when no runner was asked for. That is harmless, because "Main" is listed
    // under the same condition, so this builder then never runs.
    builders["Main"] = [runnerScript](SerializedFileWriter& level, BuiltObjects& made, std::string* why) {
        if (!AddScriptedGameObject(level, runnerScript->GetClassName(), *runnerScript, made))
        {
            *why = "cannot write the runner's object";
            return false;
        }
        return true;
    };
    builders[kContentSheetScene] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made,
                                                      std::string* why) {
        return BuildContentSheet(level, made, build, *literals, why);
    };
    builders[literals->Text("LoadingTestScene")] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made,
                                                                      std::string* why) {
        return BuildLoadingScene(level, made, build, *literals, false, why);
    };
    builders[literals->Text("LoadingScene")] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made,
                                                                  std::string* why) {
        return BuildLoadingScene(level, made, build, *literals, true, why);
    };
    builders[literals->Text("MenuScene")] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made,
                                                               std::string* why) {
        return BuildMenuScene(level, made, build, *literals, why);
    };
    builders[kFlatTestScene] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made, std::string* why) {
        return BuildFlatTest(level, made, build, *literals, why);
    };
    builders[kCourseTestScene] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made, std::string* why) {
        return BuildCourseTest(level, made, build, *literals, why);
    };
    builders[kWallTestScene] = [&build, literals](SerializedFileWriter& level, BuiltObjects& made, std::string* why) {
        return BuildWallTest(level, made, build, *literals, why);
    };
    const std::vector<std::string> levelScenes = literals->Texts("LevelScenes");
    // The index is captured by value because it changes with each turn of the loop; a reference
    // would leave every level with a dead loop variable.
    for (size_t index = 0; index < levelScenes.size(); ++index)
        builders[levelScenes[index]] = [&build, &levelAssets, literals, index](SerializedFileWriter& level,
                                                                               BuiltObjects& made, std::string* why) {
            return BuildGameLevel(level, made, build, levelAssets, *literals, int(index), why);
        };
    for (const std::string& name : sceneNames)
        if (!builders.count(name))
            builders[name] = [literals](SerializedFileWriter& level, BuiltObjects& made, std::string* why) {
                return BuildCameraOnlyScene(level, made, *literals, why);
            };
    std::string sceneFailure;
    PlayerDataDescription description;
    for (size_t index = 0; index < sceneNames.size(); ++index)
    {
        PlayerDataScene scene;
        const std::string& name = sceneNames[index];
        scene.path = GameScenePath(name);
        const bool first = index == 0;
        // The callback runs later, inside WritePlayerData, so the name and the first flag are
        // copied, while the builders, the build and the failure text are referred to and must
        // outlive that call.
        scene.build = [&builders, &build, &sceneFailure, name,
                       first](SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made) {
            // Shared content is written once, with the first scene: scripts, shared objects and
            // prefabs go to the shared file, and the music goes into the level itself. This
            // happens before the scene's own objects are built.
            if (first)
            {
                for (MonoScript* script : build.scripts)
                    (void)sharedAssets.AddObject(*script);
                for (Object* object : build.shared)
                    (void)sharedAssets.AddObject(*object);
                for (Transform* root : build.prefabs)
                    if (!WritePrefab(sharedAssets, *root) && sceneFailure.empty())
                        sceneFailure = "cannot write a prefab";
                for (Object* object : build.firstLevel)
                    (void)level.AddObject(*object);
            }
            std::string why;
            // The callback has no result to return, so the first failure is remembered here and
            // tested after WritePlayerData. Later scenes see the text and skip their builders, so
            // it is not overwritten.
            if (sceneFailure.empty() && !builders[name](level, made, &why))
                sceneFailure = "the scene " + name + ": " + why;
        };
        description.scenes.push_back(std::move(scene));
    }
    // Level 0 is the first scene, whose file holds the streamed music.
    description.levelsWithStreamingResourceImage = {0};
    // Passes the script IDs in the order the script assets were made, together with the assembly
    // names, the engine's first.
    description.addScriptManager = [&scriptIDs, &assemblyNames](SerializedFileWriter& mainData) -> Object* {
        return AddMonoManagerToMainData(mainData, scriptIDs, assemblyNames);
    };
    description.configureManager = [literals, &build](int32_t slot, Object& manager) {
        ConfigureGameManager(*literals, build, slot, manager);
    };
    ListShadersInScriptMapper(description);
    ListBuiltinShadersInPlayerData(description);
    // The registrations of the built-in content and the skin come before the resources file that
    // is written last.
    if (!WritePlayerData(dataFolder.string(), description, &reason) || !RegisterBuiltinResourceContent(&reason) ||
        !RegisterGameSkinContent(&reason) ||
        !WriteBuiltinResourcesFile((folder / BuiltinResourceManager::kBuiltinResourceDataPath).string(), &reason))
    {
        *error = reason;
        return 1;
    }
    // The player data call can succeed although a scene builder failed, so this has to be asked
    // separately.
    if (!sceneFailure.empty())
    {
        *error = sceneFailure;
        return 1;
    }
    // A caption wider than its control in some language, or one a language
    // would show in English, is a layout to mend before anyone sees it.
    std::vector<std::string> faults = CaptionsWithoutTranslation(build.captions, translations);
    // Measured with the same baked glyphs the game draws, for all captions gathered by the content
    // steps. Both kinds of fault are joined, so one run lists them all and does not stop at the
    // first.
    const std::vector<std::string> tooWide = CaptionsThatDoNotFit(build.bakedFont, build.captions, translations);
    faults.insert(faults.end(), tooWide.begin(), tooWide.end());
    if (!faults.empty())
    {
        *error = "texts that do not fit their room or have no translation:";
        for (const std::string& line : faults)
            *error += "\n" + line;
        return 1;
    }
    // The files beside the folder come last, so a build that failed a check above does not replace
    // them, though the data folder has been written by then.
    if (!WriteContentBundle(folder, *literals, error))
        return 1;
    const std::filesystem::path layoutFile = GameFolderSibling(folder, kGameLayoutSuffix);
    if (!WriteTextFile(layoutFile, build.layout.Text()))
    {
        *error = "cannot write " + layoutFile.string();
        return 1;
    }
    return 0;
}
