// The GUI test scenes: GUI textures and GUI texts on a camera's GUI layer,
// and the scenes a script's OnGUI draws (the text field, automatic layout, a
// slider and a scroll view, the simple controls, a window beside a toolbar).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/DataBuilder/GUIElementData.h"
#include "Tools/DataBuilder/GUITextData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextureData.h"
#include "Tools/velto-data/TestScenes.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#endif

#include <string>

namespace
{
// "Main Camera", set up by `configure`, with an enabled GUI layer; false
// when the layer is missing.
bool AddGUICamera(SerializedFileWriter& level, BuiltObjects& made, const CameraSetup& configure, std::string* error)
{
    (void)AddCameraObject(level, made, "Main Camera", configure);
    Velto::GameObject* camera = LastGameObject(made);
    return camera && AddGUILayer(level, *camera, true, made, error);
}

// A `width` x `height` texture of one colour with nearest filtering, clamped.
Texture2DDescription SolidTexture(const char* name, int width, int height, std::initializer_list<uint8_t> rgba)
{
    Texture2DDescription description;
    description.name = name;
    description.width = width;
    description.height = height;
    description.settings.m_FilterMode = kTexFilterNearest;
    description.settings.m_WrapMode = kTexWrapClamp;
    for (int i = 0; i < width * height; ++i)
        description.pixels.insert(description.pixels.end(), rgba);
    return description;
}
} // namespace

// GUI textures over a camera clearing to blue, on the camera's GUILayer: a
// 64 x 64 white square centred on the screen (a 32 x 32 white texture, scale
// 0, inset -32, -32, 64, 64, default colour); above the centre (larger local
// z) a yellow square over its upper-right quarter; low on the screen a 32 x 32
// image with an 8-pixel red border round a green centre, cut with borders of
// 8 and drawn 100 x 40; high on the screen a red square on layer 8, which the
// camera's culling mask leaves out.
void BuildGUITextures(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    constexpr int32_t kHiddenLayer = 8;
    std::string error;
    const bool staged = AddGUICamera(
        level, made,
        [](CameraSettings& settings) {
            ClearTo(Opaque(0.0f, 0.0f, 1.0f))(settings);
            settings.cullingMask.m_Bits = ~(1u << kHiddenLayer);
        },
        &error);
    if (!staged)
        return;

    const Texture2DDescription white = SolidTexture("White", 32, 32, {255, 255, 255, 255});
    Texture2DDescription framed = white;
    framed.name = "Red Frame";
    framed.pixels.clear();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool border = x < 8 || x >= 24 || y < 8 || y >= 24;
            framed.pixels.insert(framed.pixels.end(), {uint8_t(border ? 255 : 0), uint8_t(border ? 0 : 255), 0, 255});
        }
    Texture2D* whiteTexture = BuildTexture2D(white, &error);
    Texture2D* framedTexture = BuildTexture2D(framed, &error);
    for (Texture2D* texture : {whiteTexture, framedTexture})
        if (texture)
        {
            made.push_back(texture);
            (void)sharedAssets.AddObject(*texture);
        }
    if (!whiteTexture || !framedTexture)
        return;

    std::vector<Object*> elements;
    GUITextureDescription square;
    square.name = "White Square";
    square.texture = whiteTexture;
    square.pixelInset = Rectf(-32.0f, -32.0f, 64.0f, 64.0f);
    (void)AddGUITextureGameObject(level, square, elements, &error);

    GUITextureDescription over = square;
    over.name = "Yellow Square";
    over.position.z = 1.0f;
    over.color = ColorRGBAf(0.5f, 0.5f, 0.0f, 0.5f);
    over.pixelInset = Rectf(0.0f, 0.0f, 64.0f, 64.0f);
    (void)AddGUITextureGameObject(level, over, elements, &error);

    GUITextureDescription frame;
    frame.name = "Framed";
    frame.texture = framedTexture;
    frame.position = Vector3f(0.5f, 0.2f, 0.0f);
    frame.pixelInset = Rectf(-50.0f, -20.0f, 100.0f, 40.0f);
    frame.leftBorder = frame.rightBorder = frame.topBorder = frame.bottomBorder = 8;
    (void)AddGUITextureGameObject(level, frame, elements, &error);

    GUITextureDescription hidden = square;
    hidden.name = "Hidden";
    hidden.layer = kHiddenLayer;
    hidden.position = Vector3f(0.5f, 0.85f, 2.0f);
    hidden.color = ColorRGBAf(0.5f, 0.0f, 0.0f, 0.5f);
    (void)AddGUITextureGameObject(level, hidden, elements, &error);
    made.insert(made.end(), elements.begin(), elements.end());
}

// Screen text: a camera clearing to black with a GUI layer; "Hello" in the
// built-in default font and its material (no font or material of its own),
// pixel correct and centred (anchor 4) on the screen's centre, and the same
// text a quarter of the screen up from the bottom, moved 10 pixels right by
// its pixel offset.
void BuildGUITextScene(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made)
{
    std::string error;
    if (!AddGUICamera(level, made, ClearTo(Opaque(0.0f, 0.0f, 0.0f)), &error))
        return;

    GUITextDescription centred;
    centred.name = "Centred Text";
    centred.text = "Hello";
    centred.anchor = 4;
    GUITextDescription lower = centred;
    lower.name = "Lower Text";
    lower.position = Vector3f(0.5f, 0.25f, 0.0f);
    lower.pixelOffset = Vector2f(10.0f, 0.0f);
    for (const GUITextDescription& text : {centred, lower})
        if (!AddGUITextGameObject(level, text, made, &error))
            std::fprintf(stderr, "velto-data: gui-text scene: %s\n", error.c_str());
}

#ifdef VELTO_DATA_WITH_SCRIPTING
// ---- Scenes drawn by a script's OnGUI
namespace
{
// A camera clearing to `background` and one game object carrying the script
// of class `scriptClass`; the script's behaviour, or null when the scene's
// scripts lack that class.
MonoBehaviour* StageGUIScene(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                             const SceneScripts& scripts, const char* scriptClass, const char* objectName,
                             const ColorRGBAf& background)
{
    MonoScript* script = FindSceneScript(scripts, scriptClass);
    if (!script)
        return nullptr;
    (void)sharedAssets.AddObject(*script);
    (void)AddCameraObject(level, made, "Main Camera", ClearTo(background));
    if (!AddScriptedGameObject(level, objectName, *script, made))
        return nullptr;
    return dynamic_cast<MonoBehaviour*>(made.back());
}
} // namespace

// A text field edited through the on-screen keyboard, over black.
void BuildTextField(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                    const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "TextFieldScene", "Text Field", Opaque(0.0f, 0.0f, 0.0f));
}

// GUILayoutProbe lays out an area of controls.
void BuildGUILayout(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                    const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "GUILayoutProbe", "Layout", DarkBlue());
}

// SliderScrollView draws, with the game skin, a slider at (20, 40, 220, 20)
// and a scroll view at (20, 100, 150, 150) over a 300 x 300 view holding a box
// at (0, 200).
void BuildSliderScroll(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                       const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "SliderScrollView", "Slider And Scroll View", DarkBlue());
}

// GUIControlsScene draws the simple controls with the game skin; its
// serialized `image` field holds a 16 x 32 texture, magenta with nearest
// filtering, so the scaled image's edges fall on exact pixels.
void BuildGUIControls(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const SceneScripts& scripts)
{
    MonoBehaviour* behaviour =
        StageGUIScene(level, sharedAssets, made, scripts, "GUIControlsScene", "GUI Controls", DarkBlue());
    if (!behaviour)
        return;
    std::string error;
    Texture2D* texture = BuildTexture2D(SolidTexture("Tall", 16, 32, {255, 0, 255, 255}), &error);
    if (!texture)
    {
        std::fprintf(stderr, "velto-data: gui-controls scene: %s\n", error.c_str());
        return;
    }
    made.push_back(texture);
    (void)sharedAssets.AddObject(*texture);
    // The component is written with its instance's fields as they are now.
    if (!SetScriptFields(*behaviour, {{"image", ScriptFieldValue::ObjectReference(texture)}}, &error))
        FailScene("gui-controls scene: " + error);
}

// GUIWindowsProbe declares a draggable window and draws a toolbar beside it.
void BuildGUIWindows(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                     const SceneScripts& scripts)
{
    (void)StageGUIScene(level, sharedAssets, made, scripts, "GUIWindowsProbe", "Windows", DarkBlue());
}
#endif
