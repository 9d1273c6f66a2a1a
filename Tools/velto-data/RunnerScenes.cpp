#include "Tools/velto-data/RunnerScenes.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/SceneBuilding.h"

#include <cstring>

namespace
{
typedef ScriptFieldValue V;

MonoScript* ScriptOfClass(const std::vector<MonoScript*>& scripts, const char* className, std::string* error)
{
    for (MonoScript* script : scripts)
        if (script->GetClassName() == className)
            return script;
    *error = std::string("no script class ") + className + " in the assemblies";
    return nullptr;
}

// A script component of `className` on the game object of `transform`, its
// stored fields set, written into the level after the object's other parts.
bool AddScript(SerializedFileWriter& level, BuiltObjects& made, Transform& transform,
               const std::vector<MonoScript*>& scripts, const char* className, const std::vector<ScriptField>& fields,
               std::string* error, MonoBehaviour** added = nullptr)
{
    MonoScript* script = ScriptOfClass(scripts, className, error);
    if (!script)
        return false;
    MonoBehaviour* behaviour = AddScriptComponent(*transform.GetGameObject(), *script);
    if (!behaviour)
    {
        *error = std::string("cannot make a component of ") + className;
        return false;
    }
    made.push_back(behaviour);
    if (!SetScriptFields(*behaviour, fields, error))
        return false;
    if (level.AddObject(*behaviour) == 0)
    {
        *error = std::string("cannot write the component of ") + className;
        return false;
    }
    if (added)
        *added = behaviour;
    return true;
}

V Frame(float u, float size, float offset)
{
    return V::Record({{"uvRect", V::Vector({u, u + 0.125f, size, size})},
                      {"sizeFactor", V::Vector({size, 2 * size})},
                      {"upperLeftOffset", V::Vector({-offset, offset})},
                      {"lowerRightOffset", V::Vector({offset, -offset})}});
}

// sprite-ui-fields, for the sprite toolkit's tests:
// - "Main Camera", tagged MainCamera, at (0, 0, -10), orthographic of size
//   3.5, clearing to (0.25, 0.5, 0.75, 1), depth -2, culling mask 0x7fff;
// - "Other Camera", untagged, at (4, 0, -10), perspective, depth 3;
// - "Placed" at (0, 0, -5): a ScreenPlacement (anchor: horizontal mode 2 RIGHT_EDGE,
//   vertical mode 1 TOP_EDGE; screenOffset (-10, -20, 5); keepDepth set;
//   placeAnchorFirst cleared; no camera; keeping depth, the placement
//   measures the distance 5 again at "Start"), then a CameraUserStandIn holding
//   "Other Camera";
// - "States": a StateDefHolder whose `states` are "walk" (two frame infos,
//   repeat 3, ping-pong, 24 fps, end action 3 HideSprite) and "jump" (one
//   frame info, repeat -1, 7.5 fps, end action 5 DestroyObject), with frame
//   paths "a.png", "b.png" and guids "g1" on walk;
// - "Parent" at (1, 2, 3) and its child "Child" at local (0, 1, 0).
bool BuildSpriteUIFields(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made,
                         const std::vector<MonoScript*>& scripts, std::string* error)
{
    CameraObjectDescription main;
    main.Tagged(kMainCameraTag)
        .At(Vector3f(0.0f, 0.0f, -10.0f))
        .ClearingTo(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f))
        .Orthographic(3.5f)
        .Depth(-2.0f)
        .CullingMask(0x7fffu);
    CameraObjectDescription other;
    other.name = "Other Camera";
    other.At(Vector3f(4.0f, 0.0f, -10.0f)).Depth(3.0f);
    Camera* otherCamera = nullptr;
    if (!AddCameraObject(level, made, main) || !(otherCamera = AddCameraObject(level, made, other)))
    {
        *error = "cannot write the cameras";
        return false;
    }

    // At distance 5 from the cameras' plane, which keepDepth keeps.
    GameObjectPlacement atDepth;
    atDepth.localPosition = Vector3f(0.0f, 0.0f, -5.0f);
    Transform* placed = AddPlacedGameObject(level, made, "Placed", atDepth);
    Transform* states = AddPlacedGameObject(level, made, "States", GameObjectPlacement());
    GameObjectPlacement atParent;
    atParent.localPosition = Vector3f(1.0f, 2.0f, 3.0f);
    Transform* parent = AddPlacedGameObject(level, made, "Parent", atParent);
    GameObjectPlacement underParent;
    underParent.localPosition = Vector3f(0.0f, 1.0f, 0.0f);
    underParent.parent = parent;
    Transform* child = parent ? AddPlacedGameObject(level, made, "Child", underParent) : nullptr;
    if (!placed || !states || !child)
    {
        *error = "cannot write the scene's objects";
        return false;
    }
    // The placement precedes the other camera user on its object.
    return AddScript(level, made, *placed, scripts, "ScreenPlacement",
                     {{"anchor", V::Record({{"horizontalMode", V::Integer(2)}, {"verticalMode", V::Integer(1)}})},
                      {"screenOffset", V::Vector({-10.0f, -20.0f, 5.0f})},
                      {"keepDepth", V::Flag(true)},
                      {"placeAnchorFirst", V::Flag(false)}},
                     error) &&
           AddScript(level, made, *placed, scripts, "CameraUserStandIn", {{"held", V::ObjectReference(otherCamera)}},
                     error) &&
           AddScript(level, made, *states, scripts, "StateDefHolder",
                     {{"states",
                       V::Sequence({V::Record({{"name", V::Text("walk")},
                                               {"framePaths", V::Sequence({V::Text("a.png"), V::Text("b.png")})},
                                               {"frameGuids", V::Sequence({V::Text("g1")})},
                                               {"frameInfos",
                                                V::Sequence({Frame(0.25f, 0.125f, 2.0f), Frame(0.5f, 0.25f, 3.0f)})},
                                               {"repeatCount", V::Integer(3)},
                                               {"pingPong", V::Flag(true)},
                                               {"framesPerSecond", V::Real(24.0)},
                                               {"endAction", V::Integer(3)}}),
                                    V::Record({{"name", V::Text("jump")},
                                               {"frameInfos", V::Sequence({Frame(0.75f, 0.5f, 4.0f)})},
                                               {"repeatCount", V::Integer(-1)},
                                               {"framesPerSecond", V::Real(7.5)},
                                               {"endAction", V::Integer(5)}})})}},
                     error);
}

// One element record of "tween-transitions", every field unlike its default.
V TweenRecord(int64_t mode, float delay, float duration, bool flags, int64_t easing, float first, float second)
{
    return V::Record({{"clipName", V::Text("wave")},
                      {"mode", V::Integer(mode)},
                      {"delay", V::Real(delay)},
                      {"duration", V::Real(duration)},
                      {"reverseOnRepeat", V::Flag(flags)},
                      {"repeatFromStart", V::Flag(flags)},
                      {"delayEachRepeat", V::Flag(flags)},
                      {"easing", V::Integer(easing)},
                      {"color", V::Colour(0.1f, 0.2f, 0.3f, 0.4f)},
                      {"color2", V::Colour(0.5f, 0.6f, 0.7f, 0.8f)},
                      {"vec", V::Vector({1.0f, 2.0f, 3.0f})},
                      {"vec2", V::Vector({4.0f, 5.0f, 6.0f})},
                      {"vec3", V::Vector({7.0f, 8.0f, 9.0f})},
                      {"floatVal", V::Real(first)},
                      {"floatVal2", V::Real(second)}});
}

// tween-transitions, for the tween framework's tests:
// - "Tween Subject" at the origin: a TweenSubject;
// - "Transitions": a TransitionGroupHolder whose group holds "press"
//   (customised, its primary subject "Tween Subject") and "release" (no
//   elements). press's elements: a position (4) element, mode 0 Relative,
//   delay 0.25, duration -1.5, all three flags set, easing 41 Spring, first
//   and second numbers 0.75 and -2.5; a sprite colour (1) element, mode 2
//   StartToEnd, delay 0, duration 2, flags clear, easing 10 CircOut, numbers
//   1 and 3. Both records: clip "wave", colours (0.1, 0.2, 0.3, 0.4) and
//   (0.5, 0.6, 0.7, 0.8), vectors (1, 2, 3), (4, 5, 6) and (7, 8, 9).
bool BuildTweenTransitions(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made,
                           const std::vector<MonoScript*>& scripts, std::string* error)
{
    Transform* subject = AddPlacedGameObject(level, made, "Tween Subject", GameObjectPlacement());
    Transform* holder = AddPlacedGameObject(level, made, "Transitions", GameObjectPlacement());
    if (!subject || !holder)
    {
        *error = "cannot write the scene's objects";
        return false;
    }
    const V press = V::Record({{"name", V::Text("press")},
                               {"kinds", V::Sequence({V::Integer(4), V::Integer(1)})},
                               {"elements", V::Sequence({TweenRecord(0, 0.25f, -1.5f, true, 41, 0.75f, -2.5f),
                                                         TweenRecord(2, 0.0f, 2.0f, false, 10, 1.0f, 3.0f)})},
                               {"primarySubject", V::ObjectReference(subject->GetGameObject())},
                               {"isCustomised", V::Flag(true)}});
    const V release = V::Record({{"name", V::Text("release")}});
    const std::vector<ScriptField> subjectFields;
    std::vector<ScriptField> holderFields;
    holderFields.push_back({"group", V::Record({{"memberTransitions", V::Sequence({press, release})}})});
    return AddScript(level, made, *subject, scripts, "TweenSubject", subjectFields, error) &&
           AddScript(level, made, *holder, scripts, "TransitionGroupHolder", holderFields, error);
}

// sprite-ui-navigator, for the navigator buttons' tests: "Navigator", a
// UIPanelNavigator whose start panel is "Panel 1", over three children
// "Panel 1", "Panel 2" and "Panel 3", UIBasicPanels of sort orders 1 to 3
// with their constructors' (empty) transitions.
bool BuildSpriteUINavigator(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made,
                            const std::vector<MonoScript*>& scripts, std::string* error)
{
    Transform* navigator = AddPlacedGameObject(level, made, "Navigator", GameObjectPlacement());
    if (!navigator)
    {
        *error = "cannot write the navigator's object";
        return false;
    }
    Object* startPanel = nullptr;
    for (int order = 1; order <= 3; ++order)
    {
        GameObjectPlacement underNavigator;
        underNavigator.parent = navigator;
        const std::string name = "Panel " + std::to_string(order);
        Transform* panel = AddPlacedGameObject(level, made, name, underNavigator);
        if (!panel)
        {
            *error = "cannot write " + name;
            return false;
        }
        if (!AddScript(level, made, *panel, scripts, "UIBasicPanel", {{"sortOrder", V::Integer(order)}}, error))
            return false;
        if (order == 1)
            startPanel = made.back();
    }
    return AddScript(level, made, *navigator, scripts, "UIPanelNavigator",
                     {{"startPanel", V::ObjectReference(startPanel)}}, error);
}

// radio-tabs, for the radio options' and tabs' tests:
// - "Tab Navigator" at the origin: a UIPanelNavigator (its settings as
//   constructed), with three children "Panel One", "Panel Two" and
//   "Panel Three", each a UIBasicPanel of sort order 1, 2 and 3 (their
//   transitions as constructed);
// - "Options" at (0, -10, 0) and its children "Option 1", "Option 2" and
//   "Option 3" at local x 0, 3 and 6: each a UIRadioOption grouped by its
//   parent, only "Option 2" with startIsOn set.
bool BuildRadioTabs(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made,
                    const std::vector<MonoScript*>& scripts, std::string* error)
{
    Transform* navigator = AddPlacedGameObject(level, made, "Tab Navigator", GameObjectPlacement());
    if (!navigator)
    {
        *error = "cannot write the navigator";
        return false;
    }
    if (!AddScript(level, made, *navigator, scripts, "UIPanelNavigator", {}, error))
        return false;
    const char* panels[] = {"Panel One", "Panel Two", "Panel Three"};
    for (int i = 0; i < 3; ++i)
    {
        GameObjectPlacement below;
        below.parent = navigator;
        Transform* panel = AddPlacedGameObject(level, made, panels[i], below);
        if (!panel)
        {
            *error = "cannot write the panels";
            return false;
        }
        if (!AddScript(level, made, *panel, scripts, "UIBasicPanel", {{"sortOrder", V::Integer(i + 1)}}, error))
            return false;
    }
    GameObjectPlacement low;
    low.localPosition = Vector3f(0.0f, -10.0f, 0.0f);
    Transform* options = AddPlacedGameObject(level, made, "Options", low);
    if (!options)
    {
        *error = "cannot write the options' parent";
        return false;
    }
    const char* names[] = {"Option 1", "Option 2", "Option 3"};
    for (int i = 0; i < 3; ++i)
    {
        GameObjectPlacement below;
        below.parent = options;
        below.localPosition = Vector3f(3.0f * static_cast<float>(i), 0.0f, 0.0f);
        Transform* option = AddPlacedGameObject(level, made, names[i], below);
        if (!option)
        {
            *error = "cannot write the options";
            return false;
        }
        if (!AddScript(level, made, *option, scripts, "UIRadioOption", {{"startIsOn", V::Flag(i == 1)}}, error))
            return false;
    }
    return true;
}

// A sprite script of `className`, w x h, on a new object under `parent` (or
// at the root) at `at`; with a box of its own (w x h x 1) when `box` is set,
// so that rays hit it. Null on failure, with `error` set.
Transform* AddSizedSprite(SerializedFileWriter& level, BuiltObjects& made, const std::vector<MonoScript*>& scripts,
                          const std::string& name, const char* className, Transform* parent, const Vector3f& at,
                          float width, float height, bool box, std::string* error)
{
    GameObjectPlacement placement;
    placement.localPosition = at;
    placement.parent = parent;
    Transform* transform = AddPlacedGameObject(level, made, name, placement);
    if (!transform)
    {
        *error = "cannot write " + name;
        return nullptr;
    }
    if (!AddScript(level, made, *transform, scripts, className,
                   {{"width", V::Real(width)}, {"height", V::Real(height)}}, error))
        return nullptr;
    if (box)
    {
        ColliderDescription shape;
        shape.size = Vector3f(width, height, 1.0f);
        WriteLateComponents(level, made, {AddCollider(*transform->GetGameObject(), shape)});
    }
    return transform;
}

// ui-list-items, for the scrolling list's item kinds:
// - "Main Camera", tagged MainCamera, at (160, 240, -10), orthographic of
//   size 240 (one world unit per screen pixel);
// - "UI Manager": touch input, its one camera entry the main camera (ray
//   length 1000), tap limit 8 pixels, no reports of hits outside the UI;
// - "List Notify": a ListNotifyLog (the tests' call counter);
// - "Choice 0" to "Choice 4": UIListChoiceButtons of 180 x 40, each with a
//   box of its own (180 x 40 x 1);
// - "Group 0" to "Group 2": UIListItemGroups, each holding "Group N Sprite"
//   (a StaticSprite of 180 x 40), "Group N Button" (a UIPushButton of 40 x 30
//   at local (60, 0, -0.1) with a box of its own) and "Group N Text" (a
//   SpriteText);
// - "List" at (160, 240, 0): a UIScrollingList, a column with a viewport of
//   200 x 400 (y 40 to 440), no gaps, the eight items above (choices first)
//   as its initial items, notifying "Picked" on "List Notify".
bool BuildUIListItems(SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made,
                      const std::vector<MonoScript*>& scripts, std::string* error)
{
    CameraObjectDescription main;
    main.Tagged(kMainCameraTag).At(Vector3f(160.0f, 240.0f, -10.0f)).Orthographic(240.0f);
    Camera* camera = AddCameraObject(level, made, main);
    Transform* manager = AddPlacedGameObject(level, made, "UI Manager", GameObjectPlacement());
    Transform* notify = AddPlacedGameObject(level, made, "List Notify", GameObjectPlacement());
    if (!camera || !manager || !notify)
    {
        *error = "cannot write the scene's objects";
        return false;
    }
    const V cameraEntry =
        V::Record({{"camera", V::ObjectReference(camera)}, {"mask", V::Integer(-1)}, {"rayLength", V::Real(1000.0)}});
    MonoBehaviour* counter = nullptr;
    if (!AddScript(level, made, *manager, scripts, "UIManager",
                   {{"uiCameraList", V::Sequence({cameraEntry})},
                    {"inputMode", V::Integer(1)},
                    {"tapMoveLimit", V::Real(8.0)},
                    {"reportNonUIHits", V::Flag(false)}},
                   error) ||
        !AddScript(level, made, *notify, scripts, "ListNotifyLog", {}, error, &counter))
        return false;
    std::vector<V> items;
    const Vector3f below(160.0f, -400.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
    {
        Transform* choice = AddSizedSprite(level, made, scripts, "Choice " + std::to_string(i), "UIListChoiceButton",
                                           nullptr, below, 180.0f, 40.0f, true, error);
        if (!choice)
            return false;
        items.push_back(V::ObjectReference(choice->GetGameObject()));
    }
    for (int g = 0; g < 3; ++g)
    {
        const std::string name = "Group " + std::to_string(g);
        GameObjectPlacement placement;
        placement.localPosition = below;
        Transform* group = AddPlacedGameObject(level, made, name, placement);
        if (!group || !AddScript(level, made, *group, scripts, "UIListItemGroup", {}, error) ||
            !AddSizedSprite(level, made, scripts, name + " Sprite", "StaticSprite", group, Vector3f(0.0f, 0.0f, 0.0f),
                            180.0f, 40.0f, false, error) ||
            !AddSizedSprite(level, made, scripts, name + " Button", "UIPushButton", group, Vector3f(60.0f, 0.0f, -0.1f),
                            40.0f, 30.0f, true, error))
        {
            if (error->empty())
                *error = "cannot write " + name;
            return false;
        }
        GameObjectPlacement textPlacement;
        textPlacement.parent = group;
        Transform* text = AddPlacedGameObject(level, made, name + " Text", textPlacement);
        if (!text || !AddScript(level, made, *text, scripts, "SpriteText", {}, error))
        {
            if (error->empty())
                *error = "cannot write the text of " + name;
            return false;
        }
        items.push_back(V::ObjectReference(group->GetGameObject()));
    }
    GameObjectPlacement atCentre;
    atCentre.localPosition = Vector3f(160.0f, 240.0f, 0.0f);
    Transform* list = AddPlacedGameObject(level, made, "List", atCentre);
    if (!list)
    {
        *error = "cannot write the list";
        return false;
    }
    return AddScript(level, made, *list, scripts, "UIScrollingList",
                     {{"layoutAxis", V::Integer(1)},
                      {"viewportSize", V::Vector({200.0f, 400.0f})},
                      {"gapAtEnds", V::Flag(false)},
                      {"initialItems", V::Sequence(items)},
                      {"notifyTarget", V::ObjectReference(counter)},
                      {"notifyMethod", V::Text("Picked")}},
                     error);
}

// A CycleScreen on `screenPlace` and a CycleButton on `buttonPlace`, each
// holding the other (the screen holds itself too), the button's made first
// when `buttonFirst`; each written into `level` as it is made, when given.
// The screen, or null on failure.
MonoBehaviour* AddScriptCycle(SerializedFileWriter* level, BuiltObjects& made, Transform& screenPlace,
                              Transform& buttonPlace, const std::vector<MonoScript*>& scripts, bool buttonFirst,
                              std::string* error)
{
    const char* const classNames[2] = {"CycleScreen", "CycleButton"};
    Transform* const places[2] = {&screenPlace, &buttonPlace};
    MonoBehaviour* added[2] = {nullptr, nullptr};
    for (int step = 0; step < 2; ++step)
    {
        const int which = buttonFirst ? 1 - step : step;
        MonoScript* script = ScriptOfClass(scripts, classNames[which], error);
        if (!script)
            return nullptr;
        MonoBehaviour* behaviour = AddScriptComponent(*places[which]->GetGameObject(), *script);
        if (behaviour)
            made.push_back(behaviour);
        if (!behaviour || (level && level->AddObject(*behaviour) == 0))
        {
            *error = std::string("cannot add the component of ") + classNames[which];
            return nullptr;
        }
        added[which] = behaviour;
    }
    MonoBehaviour& screen = *added[0];
    MonoBehaviour& button = *added[1];
    const std::vector<ScriptField> screenFields = {{"button", V::ObjectReference(&button)},
                                                   {"self", V::ObjectReference(&screen)}};
    const std::vector<ScriptField> buttonFields = {{"target", V::ObjectReference(&screen)}};
    if (!SetScriptFields(screen, screenFields, error) || !SetScriptFields(button, buttonFields, error))
        return nullptr;
    return &screen;
}

// script-cycle, for references between the script components of one tree:
// - "Cycle Screen" at the origin: a CycleScreen whose `button` is the
//   CycleButton of its child "Cycle Button" and whose `self` is itself; the
//   button's `target` is the screen. The button's script is stored first.
// - The prefab "Prefab Screen" with its child "Prefab Button" in the scene's
//   shared assets, wired the same, the screen's script stored first.
// - "Prefab Holder": a CyclePrefabHolder whose `prefab` is the prefab's root.
bool BuildScriptCycle(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const std::vector<MonoScript*>& scripts, std::string* error)
{
    GameObjectPlacement below;
    Transform* screen = AddPlacedGameObject(level, made, "Cycle Screen", GameObjectPlacement());
    below.parent = screen;
    Transform* button = screen ? AddPlacedGameObject(level, made, "Cycle Button", below) : nullptr;
    if (!button)
    {
        *error = "cannot write the screen and its button";
        return false;
    }
    if (!AddScriptCycle(&level, made, *screen, *button, scripts, true, error))
        return false;

    Transform* prefabScreen = MakePrefabGameObject(made, "Prefab Screen", GameObjectPlacement());
    below.parent = prefabScreen;
    Transform* prefabButton = prefabScreen ? MakePrefabGameObject(made, "Prefab Button", below) : nullptr;
    if (!prefabButton)
    {
        *error = "cannot make the prefab";
        return false;
    }
    MonoBehaviour* prefab = AddScriptCycle(nullptr, made, *prefabScreen, *prefabButton, scripts, false, error);
    if (!prefab)
        return false;
    if (!WritePrefab(sharedAssets, *prefabScreen))
    {
        *error = "cannot write the prefab";
        return false;
    }
    Transform* holder = AddPlacedGameObject(level, made, "Prefab Holder", GameObjectPlacement());
    if (!holder)
    {
        *error = "cannot write the prefab's holder";
        return false;
    }
    return AddScript(level, made, *holder, scripts, "CyclePrefabHolder",
                     {{"prefab", V::ObjectReference(prefabScreen->GetGameObject())}}, error);
}

struct RunnerScene
{
    const char* name;
    RunnerSceneBuilder* build;
};

const RunnerScene kRunnerScenes[] = {
    {"sprite-ui-fields", &BuildSpriteUIFields},
    {"tween-transitions", &BuildTweenTransitions},
    {"sprite-ui-navigator", &BuildSpriteUINavigator},
    {"radio-tabs", &BuildRadioTabs},
    {"ui-list-items", &BuildUIListItems},
    {"script-cycle", &BuildScriptCycle},
};
} // namespace

RunnerSceneBuilder* FindRunnerScene(const std::string& name)
{
    for (const RunnerScene& scene : kRunnerScenes)
        if (name == scene.name)
            return scene.build;
    return nullptr;
}

void PrintRunnerSceneNames(FILE* out)
{
    for (const RunnerScene& scene : kRunnerScenes)
        std::fprintf(out, "%s\n", scene.name);
}
