// The named test scenes by name (TestScenes.h); `--scene list` prints them
// in this order.
#include "Tools/velto-data/TestScenes.h"

#include <cstring>

namespace
{
const TestScene kTestScenes[] = {
    {"three-cameras", &BuildThreeCameras},
    {"default-camera", &BuildDefaultCamera},
    {"lit-cubes", &BuildLitCubes},
    {"particles", &BuildParticles},
    {"gui-textures", &BuildGUITextures},
    {"animated-cube", &BuildAnimatedCube},
    {"turning-cube", &BuildTurningCube},
    {"builtin-materials", &BuildBuiltinMaterials},
    {"text-mesh", &BuildTextMeshScene},
    {"default-font", &BuildDefaultFontScene},
    {"gui-text", &BuildGUITextScene},
    {"vertex-lit", &BuildVertexLit, &ConfigureSkyScene},
    {"skybox-faces", &BuildSkyboxFaces, &ConfigureSkyScene},
    {"physics-drop", &BuildPhysicsDrop},
    {"mesh-drop", &BuildMeshDrop},
    // Joints.
    {"hinge-bob", &BuildHingeBob},
    // CPU skinning.
    {"skinned-bar", &BuildSkinnedBar},
    // Halos of lights.
    {"halos", &BuildHalos},
    // Projectors.
    {"projector", &BuildProjectorScene},
    // Point and spot lights, per pixel and per vertex.
    {"point-spot", &BuildPointSpot},
};

#ifdef VELTO_DATA_WITH_SCRIPTING
const ScriptedTestScene kScriptedTestScenes[] = {
    {"script-mesh", "ScriptQuad,ScriptCombinedQuads", &BuildScriptMesh},
    // Physics driven by a script.
    {"physics-push", "PushedCube", &BuildPhysicsPush},
    // A text field edited through the on-screen keyboard.
    {"text-field", "TextFieldScene", &BuildTextField},
    // Automatic layout in a script's OnGUI.
    {"gui-layout", "GUILayoutProbe", &BuildGUILayout},
    // A slider and a scroll view drawn by a script.
    {"slider-scroll", "SliderScrollView", &BuildSliderScroll},
    // The simple GUI controls drawn by a script.
    {"gui-controls", "GUIControlsScene", &BuildGUIControls},
    // A draggable GUI window beside a toolbar.
    {"gui-windows", "GUIWindowsProbe", &BuildGUIWindows},
    // Static sprites of the sprite toolkit: anchors, pixel matching, facing,
    // UV inset, clipping and trim.
    {"sprites", "StaticSprite,SpritesSceneScript", &BuildSprites},
    // Managed sprites drawn by one sprite batcher: placement through their
    // bones, draw layers, and a move without a vertex upload.
    {"sprite-batcher", "StaticSprite,SpriteBatcher,BatcherSceneScript", &BuildSpriteBatcher},
    // Animated sprites on their own mesh and in a batcher, one blending its
    // frames.
    {"sprite-anim", "AtlasSprite,SpriteBatcher,SpriteClipPump,AnimSceneScript", &BuildSpriteAnim},
    // Sprite text: two aligned lines with a colour tag, a clipped text and a
    // pixel-matched text of the baked font.
    {"sprite-text", "SpriteText,TextSceneScript", &BuildSpriteText},
    // A sprite moved and tinted by tweens on real time, the time scale at 0.
    {"sprite-tweens", "StaticSprite,KitAnimationPump,TweenSceneScript", &BuildSpriteTweens},
    // The UI manager routing a tap and a release outside to two sprites.
    {"ui-router", "StaticSprite,UIManager,UIRouterTint", &BuildUIRouter},
    // A sprite control dragged by a finger, with its label, and sliding back.
    {"ui-controls", "UIManager,DraggableTestControl,SpriteText,KitAnimationPump,SpriteClipPump", &BuildUIControls},
    // A panel navigator sliding panel A out and B in, and a touch panel
    // sliding its sprite into a corner when the corner is tapped.
    {"ui-panels",
     "StaticSprite,UIManager,KitAnimationPump,UIPanelNavigator,UIBasicPanel,UITouchPanel,PanelsSceneScript",
     &BuildUIPanels},
    // Two progress meters, one on its own mesh and one in a batcher, at 0.25.
    {"ui-meter", "UIProgressMeter,AtlasSprite,SpriteBatcher,SpriteClipPump,MeterSceneScript", &BuildUIMeter},
    // Network views on three objects and a script logging every network
    // message (the two-engine tests' scene).
    {"net-views", "NetMessageLog,RPCReceiver,RPCFallback,InstantiateProbe", &BuildNetViews},
    // A push button pressed and released by a finger: its pressed and idle
    // cells, and the text its call sets.
    {"ui-button", "UIManager,UIPushButton,SpriteText,KitAnimationPump,SpriteClipPump,ButtonSceneScript",
     &BuildUIButton},
    // A text field tapped and typed into through the on-screen keyboard: its
    // text, caret and scrolling.
    {"ui-textfield", "UIManager,UITextField,SpriteText,AtlasSprite,KitAnimationPump,SpriteClipPump", &BuildUITextField},
    // A push button drawn by a second camera into a render texture shown on a
    // quad, pressed by a finger on the quad.
    {"ui-surface", "UIManager,UIPushButton,RenderSurfaceInputRelay,KitAnimationPump,SpriteClipPump", &BuildUISurface},
    // A multi-state button stepped on by taps, its follow layer with it.
    {"ui-multistate", "UIManager,UIMultiStateButton,AtlasSprite,KitAnimationPump,SpriteClipPump", &BuildUIMultiState},
    // A value slider at 0.25 whose knob a finger drags to the bar's end.
    {"ui-slider", "UIManager,UIValueSlider,UIValueSliderKnob,AtlasSprite,SpriteClipPump,KitAnimationPump",
     &BuildUISlider},
    // A column list of twenty sprite items cut to its viewport.
    {"ui-list", "UIManager,UIScrollingList,ListSceneItem", &BuildUIList},
};
#endif

template <class Scene, size_t count>
const Scene* FindByName(const Scene (&scenes)[count], const char* name)
{
    for (const Scene& scene : scenes)
        if (std::strcmp(scene.name, name) == 0)
            return &scene;
    return nullptr;
}
} // namespace

const TestScene* FindTestScene(const char* name)
{
    return FindByName(kTestScenes, name);
}

#ifdef VELTO_DATA_WITH_SCRIPTING
const ScriptedTestScene* FindScriptedTestScene(const char* name)
{
    return FindByName(kScriptedTestScenes, name);
}
#endif

void PrintSceneNames(FILE* out)
{
    for (const TestScene& scene : kTestScenes)
        std::fprintf(out, "%s\n", scene.name);
#ifdef VELTO_DATA_WITH_SCRIPTING
    for (const ScriptedTestScene& scene : kScriptedTestScenes)
        std::fprintf(out, "%s (with --script %s ASSEMBLY)\n", scene.name, scene.scriptClasses);
#endif
}
