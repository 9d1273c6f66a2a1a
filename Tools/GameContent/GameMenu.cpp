#include "Tools/GameContent/GameMenu.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameBuild.h"
#include "Tools/GameContent/GameComponents.h"
#include "Tools/GameContent/GameLiterals.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
typedef ScriptFieldValue MenuField;

// The UI's view: a world unit a point of the landscape 480 x 320 screen,
// origin bottom left; the navigator and its panels rest at its centre.
const Vector3f kMenuCentre(240.0f, 160.0f, 0.0f);
constexpr float kMenuViewHalfHeight = 160.0f;
const ColorRGBAf kMenuLoadingClear(24.0f / 255.0f, 40.0f / 255.0f, 56.0f / 255.0f, 1.0f);
// What the main camera clears to: the menu's background wherever the
// decoration is not.
const ColorRGBAf kMenuBackground(40.0f / 255.0f, 60.0f / 255.0f, 90.0f / 255.0f, 1.0f);

// Panel moves: a panel slides a screen width and fades in 0.3 s.
constexpr float kMenuSlide = 480.0f;
constexpr float kMenuTransitionTime = 0.3f;
// Tween kinds, value mode and easings by their numbers in the toolkit.
constexpr int kMenuTweenPosition = 4, kMenuTweenSpriteAlpha = 18, kMenuTweenTextAlpha = 19;
constexpr int kMenuStartToEnd = 2;
constexpr int kMenuCubicIn = 13, kMenuCubicOut = 14;
// Controls invoke on a press, so that the key navigator's Return runs them
// as the key goes down, as a finger's touch does.
constexpr int kMenuPressEvent = 1;
constexpr int kMenuNavigatorShowPanel = 0, kMenuNavigatorGoBack = 7;

// Control sizes in points, and the label height.
constexpr float kMenuButtonWidth = 160.0f, kMenuButtonHeight = 48.0f;
constexpr float kMenuSmallWidth = 104.0f, kMenuSmallHeight = 32.0f;
constexpr float kMenuToggleWidth = 96.0f, kMenuToggleHeight = 48.0f;
constexpr float kMenuRoundSide = 64.0f;
constexpr float kMenuLevelWidth = 52.0f, kMenuLevelHeight = 34.0f;
constexpr float kMenuCaptionHeight = 22.0f;
// A caption's height and how far its label stands above the control's
// centre. A label centres its line, whose descenders hang a quarter of its
// height below the capitals: on a small button's fill, only as high as a
// large caption's line, a "J" or "g" would reach the rim. Smaller there, and
// raised so that the capitals stand about the middle of the fill.
struct MenuCaptionStyle
{
    float height;
    float lift;
};
constexpr MenuCaptionStyle kMenuLargeCaption = {kMenuCaptionHeight, 0.0f};
constexpr MenuCaptionStyle kMenuSmallCaption = {18.0f, 2.0f};
// What a line of text across a panel may take of the view's 480 points.
constexpr float kMenuLineRoom = 440.0f;
// A setting's name, centred 90 points left of the panel's centre, ends
// before its toggle.
constexpr float kMenuSettingNameRoom = 280.0f;
// The dialog's board, 320 points wide.
constexpr float kMenuDialogRoom = 320.0f;
// The loading screen's status lines, from 40 points in to 40 before the edge.
constexpr float kMenuStatusWrap = 400.0f;
// The level grid's centre in its panel; LevelGrid places slot i at
// ((i mod 4) 60 - 90, 40 - (i div 4) 40) from it.
const Vector3f kMenuGridCentre(0.0f, 20.0f, 0.0f);

// The decoration, far below the UI: seen by the main camera only, an
// orthographic view of 5 m high (64 points a metre).
const Vector3f kShowroomOrigin(0.0f, -50.0f, 0.0f);
const Vector3f kShowroomCamera(0.0f, 1.2f, -10.0f);
constexpr float kShowroomViewSize = 2.5f;
const Vector3f kTurntablePlace(-2.65f, -1.0f, 0.0f);
const Vector3f kRiderPlace(2.9f, -0.3f, 0.0f);
// Frozen: position on every axis and rotation about X and Z; it turns about Y only.
constexpr int32_t kTurntableConstraints = 2 | 4 | 8 | 16 | 64;
// The hidden trigger: a square in the view's top-left corner.
constexpr float kHiddenSide = 0.75f;
const float kRiderSuit[3] = {200.0f / 255.0f, 60.0f / 255.0f, 40.0f / 255.0f};
const float kRiderSkin[3] = {230.0f / 255.0f, 190.0f / 255.0f, 150.0f / 255.0f};
const float kRiderTrousers[3] = {40.0f / 255.0f, 40.0f / 255.0f, 50.0f / 255.0f};

void MenuSetActiveTree(Transform& root, bool active)
{
    root.GetGameObject()->SetIsActiveInternal(active);
    for (int32_t i = 0; i < root.GetChildrenCount(); ++i)
        MenuSetActiveTree(*root.GetChild(i), active);
}

// A panel transition: slide from `from` to `to` (local) and fade the
// panel's sprites and texts from `alphaFrom` to `alphaTo`.
MenuField MenuTransition(const char* name, float from, float to, float alphaFrom, float alphaTo, int easing)
{
    const auto element = [easing](std::vector<ScriptField> values) {
        std::vector<ScriptField> fields = {{"mode", MenuField::Integer(kMenuStartToEnd)},
                                           {"duration", MenuField::Real(kMenuTransitionTime)},
                                           {"easing", MenuField::Integer(easing)}};
        fields.insert(fields.end(), values.begin(), values.end());
        return MenuField::Record(fields);
    };
    const MenuField fade = element({{"color", MenuField::Colour(1.0f, 1.0f, 1.0f, alphaFrom)},
                                    {"color2", MenuField::Colour(1.0f, 1.0f, 1.0f, alphaTo)}});
    return MenuField::Record(
        {{"name", MenuField::Text(name)},
         {"kinds",
          MenuField::Sequence({MenuField::Integer(kMenuTweenPosition), MenuField::Integer(kMenuTweenSpriteAlpha),
                               MenuField::Integer(kMenuTweenTextAlpha)})},
         {"elements", MenuField::Sequence({element({{"vec", MenuField::Vector({from, 0.0f, 0.0f})},
                                                    {"vec2", MenuField::Vector({to, 0.0f, 0.0f})}}),
                                           fade, fade})},
         {"isCustomised", MenuField::Flag(true)}});
}

// The four transitions of every menu panel, in mode order: shows slide in
// from the right (forward) or the left (back), hides slide out the other way.
MenuField MenuPanelTransitions()
{
    return MenuField::Record(
        {{"memberTransitions",
          MenuField::Sequence({MenuTransition("Show Forward", kMenuSlide, 0.0f, 0.0f, 1.0f, kMenuCubicOut),
                               MenuTransition("Show Back", -kMenuSlide, 0.0f, 0.0f, 1.0f, kMenuCubicOut),
                               MenuTransition("Hide Forward", 0.0f, -kMenuSlide, 1.0f, 0.0f, kMenuCubicIn),
                               MenuTransition("Hide Back", 0.0f, kMenuSlide, 1.0f, 0.0f, kMenuCubicIn)})}});
}

struct MenuBuilder
{
    BuiltObjects& made;
    GameBuild& build;
    const GameLiteralTable& literals;
    std::string* error;

    bool Fail(const std::string& why)
    {
        if (error->empty())
            *error = why;
        return false;
    }

    int32_t UILayer() const { return literals.Int("UILayer"); }

    Transform* Node(const std::string& name, Transform* parent, const Vector3f& position, int32_t layer,
                    const Quaternionf& rotation = Quaternionf::identity())
    {
        Transform* node = MakeGameNode(made, name, parent, position, layer, rotation);
        if (!node)
            Fail("cannot make " + name);
        return node;
    }

    MonoBehaviour* Add(Transform* node, const char* className)
    {
        static const std::vector<ScriptField> kNone;
        return Add(node, className, kNone);
    }

    MonoBehaviour* Add(Transform* node, const char* className, const std::vector<ScriptField>& fields)
    {
        if (!node)
            return nullptr;
        MonoBehaviour* behaviour = AddGameScript(*node->GetGameObject(), build.scripts, className);
        if (!behaviour)
        {
            Fail(std::string("the menu wants the script class ") + className);
            return nullptr;
        }
        made.push_back(behaviour);
        if (!Set(behaviour, fields))
            return nullptr;
        return behaviour;
    }

    bool Set(MonoBehaviour* behaviour, const std::vector<ScriptField>& fields)
    {
        if (!behaviour)
            return Fail("no behaviour to set");
        std::string why;
        if (SetScriptFields(*behaviour, fields, &why))
            return true;
        return Fail("the menu's " + behaviour->GetScriptClassName() + ": " + why);
    }

    // The control invokes `method` on the first receiver up its parents,
    // through a relay on its own object. A control and the behaviour it
    // calls that also holds the control would refer to each other, and a
    // load reading one of them pulls in the other before the first is
    // complete, leaving the second's reference empty.
    bool Relay(MonoBehaviour* control, const char* method)
    {
        Transform* node = control ? control->GetGameObject()->QueryComponent<Transform>() : nullptr;
        MonoBehaviour* relay = Add(node, "MessageRelayUpB", {{"methodName", MenuField::Text(method)}});
        return relay && Set(control, {{"invokeTarget", MenuField::ObjectReference(relay)},
                                      {"invokeMethodName", MenuField::Text("Relay")}});
    }

    bool Drawn(Transform* node, Velto::Material* material, bool withFilter)
    {
        if (!node || !material)
            return Fail("cannot draw a menu object");
        Velto::GameObject& object = *node->GetGameObject();
        if (withFilter && !AttachGameComponent<MeshFilter>(CLASS_MeshFilter, object, made))
            return Fail("cannot make a mesh filter");
        auto* renderer = AttachGameComponent<MeshRenderer>(CLASS_MeshRenderer, object, made);
        if (!renderer)
            return Fail("cannot make a renderer");
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(material));
        return true;
    }

    bool Box(Transform* node, const Vector3f& size, const Vector3f& centre = Vector3f::zero)
    {
        if (!node)
            return false;
        ColliderDescription shape;
        shape.size = size;
        shape.center = centre;
        Collider* collider = AddCollider(*node->GetGameObject(), shape);
        if (!collider)
            return Fail("cannot make a collider");
        made.push_back(collider);
        return true;
    }

    // The atlas cell as texture coordinates (rows from the bottom).
    bool CellUV(const std::string& name, std::vector<float>& uv)
    {
        for (const AtlasCell& cell : build.atlasCells.cells)
            if (cell.name == name)
            {
                const float width = float(build.atlasCells.width), height = float(build.atlasCells.height);
                uv = {float(cell.rect.x) / width,
                      float(build.atlasCells.height - cell.rect.y - cell.rect.height) / height,
                      float(cell.rect.width) / width, float(cell.rect.height) / height};
                return true;
            }
        return Fail("no atlas cell " + name);
    }

    // A sprite state of one frame showing the cell.
    MenuField Frame(const std::string& name, const std::string& cell)
    {
        std::vector<float> uv;
        CellUV(cell, uv);
        return MenuField::Record(
            {{"name", MenuField::Text(name)},
             {"framePaths", MenuField::Sequence({})},
             {"frameGuids", MenuField::Sequence({})},
             {"frameInfos", MenuField::Sequence({MenuField::Record({{"uvRect", MenuField::Vector(uv)}})})},
             {"repeatCount", MenuField::Integer(0)},
             {"framesPerSecond", MenuField::Real(0.0)},
             {"endAction", MenuField::Integer(0)}});
    }

    // Points per font pixel of sprite text `height` points high.
    float CaptionScale(float height) const
    {
        return build.bakedFont.pixelSize > 0 ? height / float(build.bakedFont.pixelSize) : 1.0f;
    }

    // Sprite text in the game's font, centred on its place; with `room`, its
    // text must fit that width in every translation.
    MonoBehaviour* Text(const std::string& name, Transform* parent, const Vector3f& position, const std::string& text,
                        float height, const ColorRGBAf& colour, float room = 0.0f)
    {
        if (room > 0.0f && !text.empty())
            build.captions.push_back({"menu " + name, text, room, CaptionScale(height)});
        Transform* node = Node(name, parent, position, UILayer());
        if (!Drawn(node, build.fontMaterial, true))
            return nullptr;
        return Add(node, "SpriteText",
                   {{"sourceText", MenuField::Text(text)},
                    {"fontAsset", MenuField::ObjectReference(build.font)},
                    {"glyphHeight", MenuField::Real(height)},
                    {"anchorPoint", MenuField::Integer(4)},
                    {"lineAlignment", MenuField::Integer(1)},
                    {"baseColor", MenuField::Colour(colour.r, colour.g, colour.b, colour.a)}});
    }

    // A control of `className` on the UI layer: drawn from the atlas, a box
    // of its size and some depth (rays pass through a box without depth),
    // its caption a white label just in front of it.
    // On a push button's cells (`cell` their prefix) the caption is held
    // inside the fill: `captionMargin` at the ends, and above and below.
    MonoBehaviour* Control(const char* className, const std::string& name, Transform* parent, const Vector3f& position,
                           float width, float height, const std::string& caption,
                           const std::vector<ScriptField>& settings, float captionMargin = kGameCaptionMargin,
                           const std::string& cell = "", const MenuCaptionStyle& style = kMenuLargeCaption)
    {
        std::vector<ScriptField> fields = settings;
        Transform* node = Node(name, parent, position, UILayer());
        const Vector3f box(width, height, 1.0f);
        if (!Drawn(node, build.atlasMaterial, false) || !Box(node, box))
            return nullptr;
        MonoBehaviour* control = Add(node, className);
        if (!control)
            return nullptr;
        fields.push_back({"width", MenuField::Real(width)});
        fields.push_back({"height", MenuField::Real(height)});
        fields.push_back({"anchorMode", MenuField::Integer(4)});
        fields.push_back({"invokeOnEvent", MenuField::Integer(kMenuPressEvent)});
        const bool pushButton = std::strcmp(className, "UIPushButton") == 0;
        if (!caption.empty())
        {
            // The label centres its line on its place: the line's top half its height up.
            GameCaption record{"menu " + name, caption, width, CaptionScale(style.height), captionMargin};
            record.cell = cell;
            record.height = height;
            record.lineTop = 0.5f * style.height + style.lift;
            build.captions.push_back(record);
        }
        if (pushButton || !caption.empty())
        {
            MonoBehaviour* label = Text("Label", node, Vector3f(0.0f, style.lift, -1.0f), caption, style.height,
                                        ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
            if (!label)
                return nullptr;
            fields.push_back({"text", MenuField::Text(caption)});
            fields.push_back({"textObject", MenuField::ObjectReference(label)});
        }
        return Set(control, fields) ? control : nullptr;
    }

    // A push button (or one of its kinds) whose four states show the cells
    // `cells` + the state name, or one cell for all four.
    MonoBehaviour* Button(const char* className, const std::string& name, Transform* parent, const Vector3f& position,
                          float width, float height, const std::string& cells, bool oneCell, const std::string& caption,
                          const std::vector<ScriptField>& settings, const MenuCaptionStyle& style = kMenuLargeCaption)
    {
        std::vector<ScriptField> fields = settings;
        static const char* const kStates[4] = {"normal", "over", "active", "disabled"};
        std::vector<MenuField> frames;
        for (const char* state : kStates)
        {
            std::string cell = cells;
            if (!oneCell)
                cell += state;
            frames.push_back(Frame(state, cell));
        }
        fields.push_back({"stateFrames", MenuField::Sequence(frames)});
        // On a push button's cells the caption has the fill inside the rims.
        const float inset = oneCell ? -1.0f : AtlasButtonFillInset(cells, width);
        return Control(className, name, parent, position, width, height, caption, fields,
                       inset >= 0.0f ? inset : kGameCaptionMargin, inset >= 0.0f ? cells : "", style);
    }

    MonoBehaviour* Large(const char* className, const std::string& name, Transform* parent, const Vector3f& position,
                         const std::string& caption, const std::vector<ScriptField>& fields)
    {
        return Button(className, name, parent, position, kMenuButtonWidth, kMenuButtonHeight, "button-", false, caption,
                      fields);
    }

    MonoBehaviour* Small(const char* className, const std::string& name, Transform* parent, const Vector3f& position,
                         const std::string& caption, const std::vector<ScriptField>& fields)
    {
        return Button(className, name, parent, position, kMenuSmallWidth, kMenuSmallHeight, "button-small-", false,
                      caption, fields, kMenuSmallCaption);
    }

    // The layout file's rectangle of a control centred at `centre` (world,
    // y up) in points of the view, origin top left.
    void Rect(const std::string& name, const Vector3f& centre, float width, float height)
    {
        build.layout.AddRect(name, centre.x - width * 0.5f, 2.0f * kMenuViewHalfHeight - (centre.y + height * 0.5f),
                             width, height);
    }

    AudioClip* Clip(const std::string& name)
    {
        for (const auto& [path, object] : build.resources)
            if (path == literals.Text("SoundsFolder") + name)
                return dynamic_cast<AudioClip*>(object);
        Fail("no clip " + name);
        return nullptr;
    }

    Mesh* Shape(const std::string& name, const Vector3f& size, const float colour[3])
    {
        Mesh* mesh = MakeColouredBoxMesh(name, size, colour, error);
        if (mesh)
            made.push_back(mesh);
        return mesh;
    }

    bool Model(Transform* node, Mesh* mesh)
    {
        if (!node || !mesh)
            return false;
        auto* filter = AttachGameComponent<MeshFilter>(CLASS_MeshFilter, *node->GetGameObject(), made);
        if (!filter)
            return Fail("cannot make a mesh filter");
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        return Drawn(node, build.rig.material, false);
    }

    // A clip that swings the part at `path` about `axis` by `degrees` and back.
    AnimationClip* Swing(const std::string& name, const std::string& path, const Vector3f& axis, float degrees,
                         float length)
    {
        AnimationClipDescription description;
        description.name = name;
        description.wrapMode = 2;
        AnimationClipDescription::Curve<Quaternionf> swing;
        swing.path = path;
        const float angle = degrees * std::numbers::pi_v<float> / 180.0f;
        swing.keys.push_back({0.0f, Quaternionf::identity()});
        swing.keys.push_back({length * 0.5f, AxisAngleToQuaternion(axis, angle)});
        swing.keys.push_back({length, Quaternionf::identity()});
        description.rotations.push_back(swing);
        AnimationClip* clip = BuildAnimationClip(description);
        if (clip)
            made.push_back(clip);
        else
            Fail("cannot make the clip " + name);
        return clip;
    }
};

// Main's column: play, settings, quit and credits.
bool AddMainButtons(MenuBuilder& menu, Transform* mainPanel, MonoBehaviour* navigator, MonoBehaviour* quitKey)
{
    struct MainButton
    {
        const char* name;
        float y;
        const char* caption;
        const char* panel;
    };
    const MainButton mainButtons[] = {{"play", 72.0f, "Play", "Levels"},
                                      {"settings", 16.0f, "Settings", "Settings"},
                                      {"quit", -40.0f, "Quit", nullptr},
                                      {"credits", -96.0f, "Credits", "Credits"}};
    for (const MainButton& button : mainButtons)
    {
        const Vector3f at(0.0f, button.y, 0.0f);
        std::vector<ScriptField> fields;
        const char* kind = "UIPushButton";
        if (button.panel)
        {
            kind = "UINavigatorButton";
            fields = std::vector<ScriptField>{{"navigator", MenuField::ObjectReference(navigator)},
                                              {"panelName", MenuField::Text(button.panel)},
                                              {"command", MenuField::Integer(kMenuNavigatorShowPanel)}};
        }
        else
        {
            fields.push_back({"invokeTarget", MenuField::ObjectReference(quitKey)});
            fields.push_back({"invokeMethodName", MenuField::Text("AskQuit")});
        }
        const std::string name = button.name, caption = button.caption;
        MonoBehaviour* placed = menu.Large(kind, name, mainPanel, at, caption, fields);
        if (!placed)
            return false;
        menu.Rect("menu.main." + name, kMenuCentre + at, kMenuButtonWidth, kMenuButtonHeight);
    }
    return true;
}

// Writes each root's tree into the level.
bool WriteMenuRoots(SerializedFileWriter& level, const std::vector<Transform*>& roots, std::string* error)
{
    for (Transform* root : roots)
        if (!WritePrefab(level, *root))
        {
            *error = "cannot write " + std::string(root->GetGameObject()->GetName());
            return false;
        }
    return true;
}

// The main camera (the decoration and the hidden trigger) and over it the UI
// camera with the UIManager.
bool AddMenuCameras(MenuBuilder& menu, SerializedFileWriter& level)
{
    GameBuild& build = menu.build;
    const GameLiteralTable& literals = menu.literals;
    BuiltObjects& made = menu.made;
    const int32_t uiLayer = literals.Int("UILayer");
    // The main camera sees everything but the UI: the decoration and the hidden trigger.
    CameraObjectDescription sceneCamera;
    sceneCamera.Tagged(kMainCameraTag)
        .At(kShowroomOrigin + kShowroomCamera)
        .ClearingTo(kMenuBackground)
        .Orthographic(kShowroomViewSize)
        .Depth(literals.Float("SceneCameraDepth"))
        .CullingMask(~(1u << uiLayer));
    if (!AddCameraObject(level, made, sceneCamera))
        return menu.Fail("cannot write the menu's main camera");
    // The UI camera over it, seeing the UI layer only.
    CameraObjectDescription uiCamera;
    uiCamera.name = "UI Camera";
    uiCamera.Tagged(kFirstUserTag)
        .At(kMenuCentre + Vector3f(0.0f, 0.0f, -10.0f))
        .Orthographic(kMenuViewHalfHeight)
        .Depth(literals.Float("UICameraDepth"))
        .CullingMask(1u << uiLayer);
    uiCamera.settings.clearFlags = kCameraClearDepthOnly;
    Camera* camera = AddCameraObject(level, made, uiCamera);
    if (!camera)
        return menu.Fail("cannot write the menu's UI camera");
    MonoBehaviour* manager = AddGameScript(*camera->GetGameObject(), build.scripts, "UIManager");
    if (!manager)
        return menu.Fail("the menu wants the script class UIManager");
    made.push_back(manager);
    if (!menu.Set(manager,
                  {{"uiCameraList",
                    MenuField::Sequence({MenuField::Record({{"camera", MenuField::ObjectReference(camera)},
                                                            {"mask", MenuField::Integer(int64_t(1) << uiLayer)},
                                                            {"rayLength", MenuField::Real(1000.0)}})})},
                   {"inputMode", MenuField::Integer(literals.Int("UIInputModeTouch"))},
                   {"reportNonUIHits", MenuField::Flag(false)},
                   {"fallbackFont", MenuField::ObjectReference(build.font)},
                   {"fallbackFontMaterial", MenuField::ObjectReference(build.fontMaterial)}}))
        return false;
    if (level.AddObject(*manager) == 0)
        return menu.Fail("cannot write the menu's UIManager");
    return true;
}

// The navigator with its panels and controls, and the level-button template.
bool AddMenuPanels(MenuBuilder& menu, std::vector<Transform*>& roots, Transform* (&panels)[5], Transform*& templateNode)
{
    GameBuild& build = menu.build;
    const GameLiteralTable& literals = menu.literals;
    const int32_t uiLayer = literals.Int("UILayer");
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    // The navigator, its behaviours in this order: BackKeyHandler is written
    // (and so woken and updated) before the main panel's QuitOnKey, so an
    // Escape on the main panel first finds nothing to go back to and then
    // asks to quit, leaving the question up.
    Transform* root = menu.Node("Menu", nullptr, kMenuCentre, uiLayer);
    MonoBehaviour* navigator = menu.Add(root, "UIPanelNavigator");
    if (!navigator || !menu.Add(root, "BackKeyHandler"))
        return false;
    MonoBehaviour* dialog = menu.Add(root, "ConfirmDialog");
    MonoBehaviour* keys =
        menu.Add(root, "MenuKeyNavigator", {{"focusClip", MenuField::ObjectReference(menu.Clip("Select"))}});
    if (!dialog || !keys || !menu.Add(root, "TextMeshToSpriteText"))
        return false;
    roots.push_back(root);

    const char* const panelNames[5] = {"Main", "Levels", "Settings", "Dialog", "Credits"};
    MonoBehaviour* panelScripts[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        panels[i] = menu.Node(panelNames[i], root, Vector3f::zero, uiLayer);
        panelScripts[i] = menu.Add(panels[i], "UIBasicPanel",
                                   {{"sortOrder", MenuField::Integer(i)},
                                    {"toggleActive", MenuField::Flag(true)},
                                    {"transitions", MenuPanelTransitions()}});
        if (!panelScripts[i])
            return false;
    }
    std::vector<ScriptField> goBack;
    goBack.push_back({"navigator", MenuField::ObjectReference(navigator)});
    goBack.push_back({"command", MenuField::Integer(kMenuNavigatorGoBack)});
    const auto rect = [&menu](const std::string& name, const Vector3f& local, float width, float height) {
        menu.Rect(name, kMenuCentre + local, width, height);
    };

    // Main: play, settings, quit and credits in a column, the leaderboard
    // button in the lower right (away while nobody is signed in).
    Transform* mainPanel = panels[0];
    MonoBehaviour* quitKey = menu.Add(mainPanel, "QuitOnKey");
    if (!quitKey)
        return false;
    if (!AddMainButtons(menu, mainPanel, navigator, quitKey))
        return false;
    const Vector3f leaderboardAt(180.0f, -110.0f, 0.0f);
    MonoBehaviour* leaderboard = menu.Button("UIPushButton", "leaderboard", mainPanel, leaderboardAt, kMenuRoundSide,
                                             kMenuRoundSide, "leaderboard-button", true, "", {});
    Transform* leaderboardNode = leaderboard ? leaderboard->GetGameObject()->QueryComponent<Transform>() : nullptr;
    MonoBehaviour* centre = menu.Add(leaderboardNode, "GameCenterButton");
    if (!centre)
        return false;
    if (!menu.Set(leaderboard, {{"invokeTarget", MenuField::ObjectReference(centre)},
                                {"invokeMethodName", MenuField::Text("ShowLeaderboard")}}))
        return false;
    rect("menu.main.leaderboard", leaderboardAt, kMenuRoundSide, kMenuRoundSide);

    // Level select: the grid with its page buttons, and back.
    Transform* levelsPanel = panels[1];
    if (!menu.Text("Title", levelsPanel, Vector3f(0.0f, 128.0f, 0.0f), "Levels", kMenuCaptionHeight, white,
                   kMenuLineRoom))
        return false;
    Transform* gridNode = menu.Node("Level Grid", levelsPanel, kMenuGridCentre, uiLayer);
    MonoBehaviour* grid = menu.Add(gridNode, "LevelGrid");
    if (!grid)
        return false;
    const Vector3f previousAt(-150.0f, -110.0f, 0.0f), backAt(0.0f, -110.0f, 0.0f), nextAt(150.0f, -110.0f, 0.0f);
    // The page buttons below the grid, so their relays reach it.
    const std::vector<ScriptField> noFields;
    MonoBehaviour* previous =
        menu.Small("UIPushButton", "previous", gridNode, previousAt - kMenuGridCentre, "<", noFields);
    MonoBehaviour* next = menu.Small("UIPushButton", "next", gridNode, nextAt - kMenuGridCentre, ">", noFields);
    if (!previous || !next || !menu.Relay(previous, "PrevPage") || !menu.Relay(next, "NextPage"))
        return false;
    if (!menu.Small("UINavigatorButton", "back", levelsPanel, backAt, "Back", goBack))
        return false;
    rect("menu.levels.previous", previousAt, kMenuSmallWidth, kMenuSmallHeight);
    rect("menu.levels.next", nextAt, kMenuSmallWidth, kMenuSmallHeight);
    rect("menu.levels.back", backAt, kMenuSmallWidth, kMenuSmallHeight);
    for (int slot = 0; slot < 12; ++slot)
    {
        const int column = slot % 4, row = slot / 4;
        rect("menu.levels.slot" + std::to_string(slot),
             kMenuGridCentre + Vector3f(float(column) * 60.0f - 90.0f, 40.0f - float(row) * 40.0f, 0.0f),
             kMenuLevelWidth, kMenuLevelHeight);
    }

    // The level-button template the grid copies: switched off, away from
    // the view and outside the panels (a panel's show switches its whole
    // tree on).
    {
        MonoBehaviour* button = menu.Button("UIPushButton", "Level Button", nullptr, Vector3f(-1000.0f, -1000.0f, 0.0f),
                                            kMenuLevelWidth, kMenuLevelHeight, "level-button", true, "", {});
        templateNode = button ? button->GetGameObject()->QueryComponent<Transform>() : nullptr;
        MonoBehaviour* relay = menu.Add(templateNode, "LevelButton");
        if (!relay)
            return false;
        if (!menu.Set(button, {{"invokeTarget", MenuField::ObjectReference(relay)},
                               {"invokeMethodName", MenuField::Text("Pressed")}}))
            return false;
        if (!menu.Set(grid, {{"nextPageButton", MenuField::ObjectReference(next)},
                             {"prevPageButton", MenuField::ObjectReference(previous)},
                             {"levelButtonPrefab", MenuField::ObjectReference(button)}}))
            return false;
    }

    // Settings: three toggles (off, on and the disabled look) beside their
    // names, the reset of all progress, and back.
    Transform* settingsPanel = panels[2];
    MonoBehaviour* screen = menu.Add(settingsPanel, "SettingsScreen");
    if (!screen)
        return false;
    struct Toggle
    {
        const char* name;
        const char* caption;
        const char* action;
        const char* field;
        float y;
    };
    const Toggle toggles[] = {{"sound", "Sound", "ToggleSound", "soundToggle", 80.0f},
                              {"music", "Music", "ToggleMusic", "musicToggle", 25.0f},
                              {"steering", "Button steering", "ToggleSteering", "steeringToggle", -30.0f}};
    std::vector<ScriptField> screenFields;
    for (const Toggle& toggle : toggles)
    {
        const Vector3f at(110.0f, toggle.y, 0.0f);
        std::vector<MenuField> groups;
        for (const char* state : {"off", "on", "disabled"})
            groups.push_back(MenuField::Record(
                {{"memberTransitions", MenuField::Sequence({MenuField::Record({{"name", MenuField::Text(state)}})})}}));
        MonoBehaviour* button = menu.Control(
            "UIMultiStateButton", toggle.name, settingsPanel, at, kMenuToggleWidth, kMenuToggleHeight, "",
            {{"stateDefs", MenuField::Sequence({menu.Frame("off", "toggle-off"), menu.Frame("on", "toggle-on"),
                                                menu.Frame("disabled", "toggle-disabled")})},
             {"stateTransitions", MenuField::Sequence(groups)}});
        if (!button || !menu.Relay(button, toggle.action))
            return false;
        if (!menu.Text(std::string(toggle.name) + " name", settingsPanel, Vector3f(-90.0f, toggle.y, 0.0f),
                       toggle.caption, kMenuCaptionHeight, white, kMenuSettingNameRoom))
            return false;
        screenFields.push_back({toggle.field, MenuField::ObjectReference(button)});
        rect(std::string("menu.settings.") + toggle.name, at, kMenuToggleWidth, kMenuToggleHeight);
    }
    const Vector3f resetAt(-80.0f, -100.0f, 0.0f), settingsBackAt(80.0f, -100.0f, 0.0f);
    if (!menu.Set(screen, screenFields))
        return false;
    if (!menu.Small("UIPushButton", "reset", settingsPanel, resetAt, "Reset",
                    {{"invokeTarget", MenuField::ObjectReference(screen)},
                     {"invokeMethodName", MenuField::Text("AskResetProgress")}}))
        return false;
    if (!menu.Small("UINavigatorButton", "back", settingsPanel, settingsBackAt, "Back", goBack))
        return false;
    rect("menu.settings.reset", resetAt, kMenuSmallWidth, kMenuSmallHeight);
    rect("menu.settings.back", settingsBackAt, kMenuSmallWidth, kMenuSmallHeight);

    // Dialog: the question on a light board, yes and no.
    Transform* dialogPanel = panels[3];
    const AtlasRect* board = nullptr;
    for (const AtlasCell& cell : build.atlasCells.cells)
        if (cell.name == "dialog")
            board = &cell.rect;
    if (!board)
        return menu.Fail("no atlas cell dialog");
    Transform* boardNode = menu.Node("Board", dialogPanel, Vector3f(0.0f, 0.0f, 1.0f), uiLayer);
    if (!menu.Drawn(boardNode, build.atlasMaterial, false))
        return false;
    if (!menu.Add(boardNode, "StaticSprite",
                  {{"width", MenuField::Real(320.0)},
                   {"height", MenuField::Real(170.0)},
                   {"anchorMode", MenuField::Integer(4)},
                   {"regionLowerLeft", MenuField::Vector({float(board->x), float(board->y + board->height - 1)})},
                   {"regionSize", MenuField::Vector({float(board->width), float(board->height)})}}))
        return false;
    // The questions the dialog shows.
    for (const char* question : {"QuitQuestionKey", "ResetQuestionKey"})
        build.captions.push_back(
            {"menu dialog message", literals.Text(question), kMenuDialogRoom, menu.CaptionScale(kMenuCaptionHeight)});
    MonoBehaviour* message = menu.Text("Message", dialogPanel, Vector3f(0.0f, 30.0f, 0.0f), "", kMenuCaptionHeight,
                                       ColorRGBAf(20.0f / 255.0f, 24.0f / 255.0f, 40.0f / 255.0f, 1.0f));
    const Vector3f yesAt(-70.0f, -40.0f, 0.0f), noAt(70.0f, -40.0f, 0.0f);
    if (!message)
        return false;
    if (!menu.Small(
            "UIPushButton", "yes", dialogPanel, yesAt, "Yes",
            {{"invokeTarget", MenuField::ObjectReference(dialog)}, {"invokeMethodName", MenuField::Text("Yes")}}))
        return false;
    if (!menu.Small(
            "UIPushButton", "no", dialogPanel, noAt, "No",
            {{"invokeTarget", MenuField::ObjectReference(dialog)}, {"invokeMethodName", MenuField::Text("No")}}))
        return false;
    if (!menu.Set(dialog, {{"messageText", MenuField::ObjectReference(message)},
                           {"dialogPanel", MenuField::ObjectReference(panelScripts[3])}}))
        return false;
    rect("menu.dialog.yes", yesAt, kMenuSmallWidth, kMenuSmallHeight);
    rect("menu.dialog.no", noAt, kMenuSmallWidth, kMenuSmallHeight);

    // Credits: two lines, the link to our page (its action removes it at
    // start, so it never shows), and back.
    Transform* creditsPanel = panels[4];
    const Vector3f linkAt(0.0f, -20.0f, 0.0f), creditsBackAt(0.0f, -100.0f, 0.0f);
    MonoBehaviour* link = menu.Large("UILinkButton", "link", creditsPanel, linkAt, "Web page",
                                     {{"linkAddress", MenuField::Text(literals.Text("GamePageAddress"))}});
    if (!link || !menu.Add(link->GetGameObject()->QueryComponent<Transform>(), "OpenUrlAction"))
        return false;
    if (!menu.Text("Title", creditsPanel, Vector3f(0.0f, 90.0f, 0.0f), "Velto Motorbike", kMenuCaptionHeight, white,
                   kMenuLineRoom))
        return false;
    if (!menu.Text("Engine", creditsPanel, Vector3f(0.0f, 50.0f, 0.0f), "Made with the Velto engine",
                   kMenuCaptionHeight, white, kMenuLineRoom))
        return false;
    if (!menu.Small("UINavigatorButton", "back", creditsPanel, creditsBackAt, "Back", goBack))
        return false;
    rect("menu.credits.link", linkAt, kMenuButtonWidth, kMenuButtonHeight);
    rect("menu.credits.back", creditsBackAt, kMenuSmallWidth, kMenuSmallHeight);
    if (!menu.Set(navigator, {{"startPanel", MenuField::ObjectReference(panelScripts[0])}}))
        return false;

    return true;
}

// The decoration and the hidden trigger; the models' meshes and clips go
// into `assets`, written with the level.
bool AddShowroom(MenuBuilder& menu, Transform*& showroom, std::vector<Object*>& assets)
{
    GameBuild& build = menu.build;
    BuiltObjects& made = menu.made;
    // The decoration, far below the UI.
    showroom = menu.Node("Showroom", nullptr, kShowroomOrigin, 0);
    if (!menu.Add(showroom, "OrientationFollower", {{"music", MenuField::ObjectReference(menu.Clip("MenuMusic"))}}))
        return false;
    // The turntable: a body free to turn about Y only, carrying the bike
    // (frame and wheels, without their physics), side on at first.
    Transform* turntable = menu.Node("Turntable", showroom, kTurntablePlace, 0);
    RigidbodyDescription spin;
    spin.useGravity = false;
    spin.angularDrag = 2.0f;
    spin.constraints = kTurntableConstraints;
    Rigidbody* body = turntable ? AddRigidbody(*turntable->GetGameObject(), spin) : nullptr;
    if (!body)
        return menu.Fail("cannot make the turntable's body");
    made.push_back(body);
    if (!menu.Box(turntable, Vector3f(1.0f, 0.1f, 1.0f)) || !menu.Add(turntable, "SwipeSpinner"))
        return false;
    const Quaternionf sideOn = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), std::numbers::pi_v<float> / 2.0f);
    Transform* bike = menu.Node("Bike", turntable, Vector3f::zero, 0, sideOn);
    if (!bike)
        return menu.Fail("cannot make the turntable's bike");
    Transform* frame = menu.Node("Frame", bike, Vector3f(0.0f, 0.75f, 0.0f), 0);
    if (!menu.Model(frame, build.rig.frameMesh))
        return menu.Fail("cannot make the turntable's bike");
    for (const float z : {-0.7f, 0.7f})
    {
        Transform* wheel = menu.Node(z < 0.0f ? "Rear Wheel" : "Front Wheel", bike, Vector3f(0.0f, 0.35f, z), 0);
        if (!menu.Model(wheel, build.rig.wheelMesh))
            return menu.Fail("cannot make the turntable's wheels");
    }

    // The rider: boxes whose two idle clips swing the head and the body.
    Transform* rider = menu.Node("Rider", showroom, kRiderPlace, 0);
    Mesh* legs = menu.Shape("Rider Legs", Vector3f(0.4f, 0.8f, 0.3f), kRiderTrousers);
    Mesh* torso = menu.Shape("Rider Body", Vector3f(0.5f, 0.7f, 0.3f), kRiderSuit);
    Mesh* head = menu.Shape("Rider Head", Vector3f(0.3f, 0.3f, 0.3f), kRiderSkin);
    Transform* legsNode = menu.Node("Legs", rider, Vector3f(0.0f, 0.4f, 0.0f), 0);
    Transform* bodyNode = menu.Node("Body", rider, Vector3f(0.0f, 0.8f, 0.0f), 0);
    if (!bodyNode)
        return false;
    Transform* headNode = menu.Node("Head", bodyNode, Vector3f(0.0f, 0.55f, 0.0f), 0);
    if (!menu.Model(legsNode, legs) || !menu.Model(bodyNode, torso) || !menu.Model(headNode, head))
        return menu.Fail("cannot make the rider");
    AnimationClip* look = menu.Swing("Look Around", "Body/Head", Vector3f(0.0f, 1.0f, 0.0f), 40.0f, 2.0f);
    AnimationClip* sway = menu.Swing("Sway", "Body", Vector3f(0.0f, 0.0f, 1.0f), 6.0f, 3.0f);
    if (!look || !sway)
        return false;
    AnimationComponentSettings idle;
    idle.clips = {look, sway};
    idle.defaultClip = look;
    Animation* animation = AddAnimationComponent(*rider->GetGameObject(), idle);
    if (!animation)
        return menu.Fail("cannot make the rider's animation");
    made.push_back(animation);
    if (!menu.Add(rider, "IdleAnimationPlayer"))
        return false;

    // The hidden trigger in the main camera's top-left corner: five taps
    // there send its message, which the completer takes.
    const Vector3f cornerLocal(kShowroomCamera.x - kShowroomViewSize * 1.5f + kHiddenSide * 0.5f,
                               kShowroomCamera.y + kShowroomViewSize - kHiddenSide * 0.5f, 0.0f);
    Transform* hidden = menu.Node("Hidden Trigger", showroom, cornerLocal, 0);
    if (!menu.Box(hidden, Vector3f(kHiddenSide, kHiddenSide, 1.0f)) || !menu.Add(hidden, "HiddenTapTrigger") ||
        !menu.Add(hidden, "LevelCompleter"))
        return false;
    const float pointsPerMetre = kMenuViewHalfHeight / kShowroomViewSize;
    menu.build.layout.AddRect("menu.hidden", 0.0f, 0.0f, kHiddenSide * pointsPerMetre, kHiddenSide * pointsPerMetre);

    assets = {legs, torso, head, look, sway};
    return true;
}

} // namespace

bool BuildLoadingScene(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build,
                       const GameLiteralTable& literals, bool persistentObjects, std::string* error)
{
    MenuBuilder menu{made, build, literals, error};
    CameraObjectDescription description;
    description.name = "UI Camera";
    description.Tagged(kFirstUserTag)
        .At(Vector3f(240.0f, 160.0f, -10.0f))
        .ClearingTo(kMenuLoadingClear)
        .Orthographic(kMenuViewHalfHeight)
        .Depth(literals.Float("UICameraDepth"));
    Camera* camera = AddCameraObject(level, made, description);
    if (!camera)
        return menu.Fail("cannot write the loading screen's camera");
    std::vector<float> full, empty;
    if (!menu.CellUV("progress-full", full) || !menu.CellUV("progress-empty", empty))
        return false;

    // "Meter": 300 x 24 centred on (240, 140), filled with "progress-full"
    // over "progress-empty"; "Status": white text from (40, 118) down, empty
    // until the loading screen writes it, in the buttons' size and wrapped to
    // the view less its margins (a failed download's message is long).
    std::vector<Transform*> roots;
    Transform* meterNode = menu.Node("Meter", nullptr, Vector3f(240.0f, 140.0f, 0.0f), 0);
    if (!menu.Drawn(meterNode, build.atlasMaterial, false))
        return false;
    MonoBehaviour* meter = menu.Add(
        meterNode, "UIProgressMeter",
        {{"width", MenuField::Real(300.0)},
         {"height", MenuField::Real(24.0)},
         {"anchorMode", MenuField::Integer(4)},
         {"stateFrames",
          MenuField::Sequence({menu.Frame("Filled", "progress-full"), menu.Frame("Remainder", "progress-empty")})}});
    Transform* statusNode = menu.Node("Status", nullptr, Vector3f(40.0f, 118.0f, 0.0f), 0);
    if (!meter || !menu.Drawn(statusNode, build.fontMaterial, true))
        return false;
    MonoBehaviour* status = menu.Add(statusNode, "SpriteText",
                                     {{"sourceText", MenuField::Text("")},
                                      {"fontAsset", MenuField::ObjectReference(build.font)},
                                      {"glyphHeight", MenuField::Real(kMenuCaptionHeight)},
                                      {"wrapWidth", MenuField::Real(kMenuStatusWrap)},
                                      {"baseColor", MenuField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}});
    for (const char* key : {"DownloadingTextKey", "LoadingTextKey", "SceneLoadingTextKey"})
        build.captions.push_back(
            {"loading status", literals.Text(key), kMenuStatusWrap, menu.CaptionScale(kMenuCaptionHeight), 0.0f});
    if (!status)
        return false;
    roots.push_back(meterNode);
    roots.push_back(statusNode);

    Velto::GameObject& holder = *camera->GetGameObject();
    const MenuField cameraEntry = MenuField::Record({{"camera", MenuField::ObjectReference(camera)},
                                                     {"mask", MenuField::Integer(-1)},
                                                     {"rayLength", MenuField::Real(1000.0)}});
    const std::vector<std::pair<const char*, std::vector<ScriptField>>> behaviours = {
        {"UIManager",
         {{"uiCameraList", MenuField::Sequence({cameraEntry})},
          {"inputMode", MenuField::Integer(literals.Int("UIInputModeTouch"))},
          {"fallbackFont", MenuField::ObjectReference(build.font)},
          {"fallbackFontMaterial", MenuField::ObjectReference(build.fontMaterial)}}},
        {"LoadingScreen",
         {{"meter", MenuField::ObjectReference(meter)}, {"statusText", MenuField::ObjectReference(status)}}}};
    for (const auto& [className, fields] : behaviours)
    {
        MonoBehaviour* behaviour = AddGameScript(holder, build.scripts, className);
        if (!behaviour)
            return menu.Fail(std::string("the loading screen wants the script class ") + className);
        made.push_back(behaviour);
        if (!menu.Set(behaviour, fields) || level.AddObject(*behaviour) == 0)
            return menu.Fail(std::string("cannot write the loading screen's ") + className);
    }

    // The objects of the whole run: the Game Center manager under the name
    // the bridge sends to (a root, since messages find only roots), the
    // client, and a copy of the bootstrap prefab.
    if (persistentObjects)
    {
        Transform* manager = menu.Node("GameCenterManager", nullptr, Vector3f::zero, 0);
        Transform* client = menu.Node("Game Center Client", nullptr, Vector3f::zero, 0);
        Transform* bootstrap = menu.Node(literals.Text("BootstrapResource"), nullptr, Vector3f::zero, 0);
        if (!menu.Add(manager, "GameCenterManager") || !menu.Add(client, "GameCenterClient") ||
            !menu.Add(bootstrap, "GameBootstrap"))
            return false;
        roots.insert(roots.end(), {manager, client, bootstrap});
    }
    for (Transform* root : roots)
        MenuSetActiveTree(*root, true);
    return WriteMenuRoots(level, roots, error);
}

bool BuildMenuScene(SerializedFileWriter& level, BuiltObjects& made, GameBuild& build, const GameLiteralTable& literals,
                    std::string* error)
{
    MenuBuilder menu{made, build, literals, error};
    std::vector<Transform*> roots;
    Transform* panels[5] = {};
    Transform* templateNode = nullptr;
    Transform* showroom = nullptr;
    std::vector<Object*> assets;
    if (!AddMenuCameras(menu, level) || !AddMenuPanels(menu, roots, panels, templateNode) ||
        !AddShowroom(menu, showroom, assets))
        return false;
    roots.push_back(templateNode);
    roots.push_back(showroom);
    for (Transform* each : roots)
        MenuSetActiveTree(*each, each != templateNode);
    // Only the start panel shows at first; the others switch on with their show.
    for (int i = 1; i < 5; ++i)
        MenuSetActiveTree(*panels[i], false);
    for (Object* asset : assets)
        if (level.AddObject(*asset) == 0)
            return menu.Fail("cannot write the menu's models");
    return WriteMenuRoots(level, roots, error);
}
