#include "Tools/GameContent/GameEndScreens.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameBuild.h"
#include "Tools/GameContent/GameComponents.h"
#include "Tools/GameContent/GameCourse.h"
#include "Tools/GameContent/GameLiterals.h"

namespace
{
typedef ScriptFieldValue EndField;

// Each screen is drawn by the course's UI camera, a world unit a point of
// the landscape 480 x 320 view: its origin at the view's lower-left corner,
// so its places are the view's points from there, and its buttons within
// reach of the course's UI manager.
// Nearer the camera is drawn over: dimmer, panel, buttons, labels.
constexpr float kEndDimmerDepth = 3.0f, kEndPanelDepth = 2.0f, kEndButtonDepth = 1.0f, kEndLabelDepth = -1.0f;
const float kEndDimmerColour[4] = {0.0f, 0.0f, 0.0f, 0.5f};
// Opaque, so that the panel reads the same over any crash.
const float kEndPanelColour[4] = {30.0f / 255.0f, 40.0f / 255.0f, 70.0f / 255.0f, 1.0f};

struct EndButton
{
    const char* layoutName;
    const char* method;
    const char* caption; // a key of the translations
    float x, y; // centre, from the view's lower left
};
// The button cell's own size, and its caption's height (the menus' buttons').
constexpr float kEndButtonWidth = 160.0f, kEndButtonHeight = 48.0f;
constexpr float kEndLabelHeight = 22.0f;
// A title across the view may take this much of its 480 points.
constexpr float kEndTitleRoom = 440.0f;
// Crash: a column on a panel in the middle.
const EndButton kCrashButtons[] = {{"crash.continue", "Continue", "Resume", 240.0f, 200.0f},
                                   {"crash.retry", "Retry", "Restart", 240.0f, 140.0f},
                                   {"crash.menu", "Menu", "Menu", 240.0f, 80.0f}};
const float kCrashPanelCentre[2] = {240.0f, 155.0f}, kCrashPanelSize[2] = {200.0f, 230.0f};
const float kCrashTitle[2] = {240.0f, 245.0f};
// Finish: a row low on the screen, narrower, all above the HUD's
// accelerate button (bottom right, 24 to 72 up), which a finger may still
// hold when the screen appears; the board shows above them.
constexpr float kFinishButtonWidth = 140.0f;
const EndButton kFinishButtons[] = {{"finish.menu", "ToMenu", "Menu", 85.0f, 110.0f},
                                    {"finish.replay", "Replay", "Replay", 240.0f, 110.0f},
                                    {"finish.next", "NextLevel", "Next level", 395.0f, 110.0f}};
// Below the level's caption at the top of the view, above the board.
const float kFinishTitle[2] = {240.0f, 255.0f};

struct EndScreenBuilder
{
    const GameLiteralTable& literals;
    GameBuild& build;
    BuiltObjects made;
    std::string* error;

    bool Fail(const std::string& why)
    {
        if (error->empty())
            *error = why;
        return false;
    }

    MonoScript* Script(const char* className)
    {
        MonoScript* script = FindGameScript(build.scripts, className);
        if (!script)
            Fail(std::string("the end-of-run screens want the script class ") + className);
        return script;
    }

    AudioClip* Clip(const std::string& name)
    {
        for (const auto& [path, object] : build.resources)
            if (path == literals.Text("SoundsFolder") + name)
                return dynamic_cast<AudioClip*>(object);
        Fail("no sound " + name);
        return nullptr;
    }

    template <class T>
    T* Component(int classID, Velto::GameObject& gameObject)
    {
        return AddGameComponent<T>(classID, gameObject, made);
    }

    Transform* Node(const std::string& name, Transform* parent, const Vector3f& position)
    {
        return MakeGameNode(made, name, parent, position, literals.Int("UILayer"));
    }

    MonoBehaviour* Behaviour(Velto::GameObject& gameObject, const char* className,
                             const std::vector<ScriptField>& fields)
    {
        MonoScript* script = Script(className);
        MonoBehaviour* behaviour = script ? AddScriptComponent(gameObject, *script) : nullptr;
        if (!behaviour)
        {
            Fail(std::string("cannot add ") + className);
            return nullptr;
        }
        made.push_back(behaviour);
        if (!SetScriptFields(*behaviour, fields, error))
            return nullptr;
        return behaviour;
    }

    // A drawn sprite-toolkit object: a renderer (and a mesh filter for
    // texts, which fill their own) with the script.
    MonoBehaviour* Drawn(const std::string& name, Transform* parent, const Vector3f& position,
                         Velto::Material& material, const char* className, bool withFilter,
                         const std::vector<ScriptField>& fields)
    {
        Transform* node = Node(name, parent, position);
        if (!node)
            return nullptr;
        Velto::GameObject& object = *node->GetGameObject();
        if (withFilter && !Component<MeshFilter>(CLASS_MeshFilter, object))
            return nullptr;
        auto* renderer = Component<MeshRenderer>(CLASS_MeshRenderer, object);
        if (!renderer)
            return nullptr;
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
        return Behaviour(object, className, fields);
    }

    // A solid rectangle of the plain white material in one colour.
    bool Solid(const std::string& name, Transform* parent, const Vector3f& centre, float width, float height,
               const float colour[4])
    {
        return Drawn(name, parent, centre, *build.rig.material, "StaticSprite", false,
                     {{"width", EndField::Real(width)},
                      {"height", EndField::Real(height)},
                      {"anchorMode", EndField::Integer(4)},
                      {"regionLowerLeft", EndField::Vector({0.0f, 1.0f})},
                      {"regionSize", EndField::Vector({2.0f, 2.0f})},
                      {"tintColor", EndField::Colour(colour[0], colour[1], colour[2], colour[3])}}) != nullptr;
    }

    // A title at the font's own pixel size (height 0), or a label of that
    // height in points; either must fit `room` in every translation.
    // A label on a button's cells (`cell` their prefix, drawn `room` wide
    // and `cellHeight` high) is held inside their fill, centred on them.
    MonoBehaviour* Text(const std::string& name, Transform* parent, const Vector3f& position, const std::string& text,
                        float room, float height = 0.0f, const std::string& place = "",
                        float margin = kGameCaptionMargin, const std::string& cell = "", float cellHeight = 0.0f)
    {
        const float pixelSize = float(build.bakedFont.pixelSize);
        GameCaption caption{place.empty() ? name : place, text, room,
                            height > 0.0f && pixelSize > 0.0f ? height / pixelSize : 1.0f, margin};
        caption.cell = cell;
        caption.height = cellHeight;
        caption.lineTop = 0.5f * height;
        build.captions.push_back(caption);
        std::vector<ScriptField> fields = {{"sourceText", EndField::Text(text)},
                                           {"fontAsset", EndField::ObjectReference(build.font)},
                                           {"anchorPoint", EndField::Integer(4)},
                                           {"lineAlignment", EndField::Integer(1)},
                                           {"baseColor", EndField::Colour(1.0f, 1.0f, 1.0f, 1.0f)}};
        if (height > 0.0f)
            fields.push_back({"glyphHeight", EndField::Real(height)});
        else
            fields.push_back({"matchScreenPixels", EndField::Flag(true)});
        return Drawn(name, parent, position, *build.fontMaterial, "SpriteText", true, fields);
    }

    EndField CellState(const std::string& stateName, const std::string& cellName)
    {
        const AtlasRect* cell = nullptr;
        for (const AtlasCell& candidate : build.atlasCells.cells)
            if (candidate.name == cellName)
                cell = &candidate.rect;
        if (!cell)
        {
            Fail("no atlas cell " + cellName);
            return EndField::Record({});
        }
        const float width = float(build.atlasCells.width), height = float(build.atlasCells.height);
        const std::vector<float> uvRect = {float(cell->x) / width,
                                           float(build.atlasCells.height - cell->y - cell->height) / height,
                                           float(cell->width) / width, float(cell->height) / height};
        return EndField::Record(
            {{"name", EndField::Text(stateName)},
             {"framePaths", EndField::Sequence({})},
             {"frameGuids", EndField::Sequence({})},
             {"frameInfos", EndField::Sequence({EndField::Record({{"uvRect", EndField::Vector(uvRect)}})})},
             {"repeatCount", EndField::Integer(0)},
             {"framesPerSecond", EndField::Real(0.0)},
             {"endAction", EndField::Integer(0)}});
    }

    // A push button to call its screen's method on a tap (Wire sets the
    // target), its caption a child text; its rectangle goes into the layout
    // (rows from the top).
    MonoBehaviour* Button(const EndButton& button, float width, Transform* parent)
    {
        std::vector<EndField> states;
        const char* const stateNames[4] = {"idle", "hover", "pressed", "locked"};
        for (int state = 0; state < 4; ++state)
            states.push_back(CellState(stateNames[state], std::string("button-") + kAtlasButtonStates[state]));
        if (!error->empty())
            return nullptr;
        MonoBehaviour* pushButton = Drawn(button.layoutName, parent, Vector3f(button.x, button.y, kEndButtonDepth),
                                          *build.atlasMaterial, "UIPushButton", false,
                                          {{"width", EndField::Real(width)},
                                           {"height", EndField::Real(kEndButtonHeight)},
                                           {"anchorMode", EndField::Integer(4)},
                                           {"stateFrames", EndField::Sequence(states)},
                                           {"invokeMethodName", EndField::Text(button.method)}});
        Transform* place = pushButton ? pushButton->GetGameObject()->QueryComponent<Transform>() : nullptr;
        MonoBehaviour* label = place ? Text("Label", place, Vector3f(0.0f, 0.0f, kEndLabelDepth - kEndButtonDepth),
                                            button.caption, width, kEndLabelHeight, button.layoutName,
                                            AtlasButtonFillInset("button-", width), "button-", kEndButtonHeight)
                                     : nullptr;
        if (!label ||
            !SetScriptFields(
                *pushButton,
                {{"textObject", EndField::ObjectReference(label)}, {"text", EndField::Text(button.caption)}}, error))
            return nullptr;
        build.layout.AddRect(button.layoutName, button.x - width * 0.5f,
                             kGameLayoutViewHeight - (button.y + kEndButtonHeight * 0.5f), width, kEndButtonHeight);
        return pushButton;
    }

    // The screen's root with its behaviour, where the UI camera shows it;
    // its texts show in the player's language, and on a device with keys
    // the keys walk and press its buttons. The key navigator comes after the
    // screen, so the screen has taken away what it does not offer (continue
    // without a checkpoint) when the navigator picks the first button.
    Transform* Screen(const std::string& name, const char* className, const std::vector<ScriptField>& fields,
                      MonoBehaviour** screen)
    {
        Transform* root = Node(name, nullptr, CourseUIScreenOrigin());
        AudioClip* focusClip = Clip("Select");
        if (!root || !focusClip || !(*screen = Behaviour(*root->GetGameObject(), className, fields)) ||
            !Behaviour(*root->GetGameObject(), "TextMeshToSpriteText", {}) ||
            !Behaviour(*root->GetGameObject(), "MenuKeyNavigator",
                       {{"focusClip", EndField::ObjectReference(focusClip)}}))
            return nullptr;
        return root;
    }

    bool Wire(const std::vector<MonoBehaviour*>& buttons, MonoBehaviour& screen)
    {
        for (MonoBehaviour* button : buttons)
            if (!SetScriptFields(*button, {{"invokeTarget", EndField::ObjectReference(&screen)}}, error))
                return false;
        return true;
    }

    std::vector<Object*> Clips(std::initializer_list<const char*> names)
    {
        std::vector<Object*> clips;
        for (const char* name : names)
            clips.push_back(Clip(name));
        return clips;
    }

    static EndField Objects(const std::vector<Object*>& objects)
    {
        std::vector<EndField> items;
        for (Object* object : objects)
            items.push_back(EndField::ObjectReference(object));
        return EndField::Sequence(items);
    }

    MonoBehaviour* CrashScreen()
    {
        const std::vector<Object*> clips = Clips({"Crash1", "Crash2"});
        AudioClip* music = Clip("CrashMusic");
        if (!error->empty())
            return nullptr;
        MonoBehaviour* screen = nullptr;
        Transform* root =
            Screen("Crash Screen", "CrashScreen",
                   {{"music", EndField::ObjectReference(music)}, {"crashClips", Objects(clips)}}, &screen);
        if (!root ||
            !Solid("Dimmer", root, Vector3f(kGameLayoutViewWidth * 0.5f, kGameLayoutViewHeight * 0.5f, kEndDimmerDepth),
                   kGameLayoutViewWidth, kGameLayoutViewHeight, kEndDimmerColour) ||
            !Solid("Panel", root, Vector3f(kCrashPanelCentre[0], kCrashPanelCentre[1], kEndPanelDepth),
                   kCrashPanelSize[0], kCrashPanelSize[1], kEndPanelColour) ||
            !Text("Title", root, Vector3f(kCrashTitle[0], kCrashTitle[1], kEndButtonDepth), "Crashed!",
                  kCrashPanelSize[0], 0.0f, "crash.title"))
            return nullptr;
        std::vector<MonoBehaviour*> buttons;
        for (const EndButton& button : kCrashButtons)
        {
            buttons.push_back(Button(button, kEndButtonWidth, root));
            if (!buttons.back())
                return nullptr;
        }
        // The first is continue; the screen and its button hold each other.
        if (!SetScriptFields(*screen, {{"continueButton", EndField::ObjectReference(buttons.front())}}, error) ||
            !Wire(buttons, *screen))
            return nullptr;
        build.prefabs.push_back(root);
        return screen;
    }

    MonoBehaviour* FinishScreen()
    {
        const std::vector<Object*> clips = Clips({"Finish1", "Finish2"});
        AudioClip* music = Clip("FinishMusic");
        if (!error->empty())
            return nullptr;
        MonoBehaviour* screen = nullptr;
        Transform* root =
            Screen("Finish Screen", "FinishScreen",
                   {{"music", EndField::ObjectReference(music)}, {"finishClips", Objects(clips)}}, &screen);
        if (!root || !Text("Title", root, Vector3f(kFinishTitle[0], kFinishTitle[1], kEndButtonDepth), "Finished!",
                           kEndTitleRoom, 0.0f, "finish.title"))
            return nullptr;
        std::vector<MonoBehaviour*> buttons;
        for (const EndButton& button : kFinishButtons)
        {
            buttons.push_back(Button(button, kFinishButtonWidth, root));
            if (!buttons.back())
                return nullptr;
        }
        if (!Wire(buttons, *screen))
            return nullptr;
        build.prefabs.push_back(root);
        return screen;
    }
};
} // namespace

bool MakeEndScreenPrefabs(const GameLiteralTable& literals, GameBuild& build, std::string* error)
{
    if (!build.rig.material || !build.atlasMaterial || !build.font || !build.fontMaterial)
    {
        *error = "the end-of-run screens want the rig's material, the atlas and the font";
        return false;
    }
    EndScreenBuilder screens{literals, build, {}, error};
    MonoBehaviour* crash = screens.CrashScreen();
    MonoBehaviour* finish = crash ? screens.FinishScreen() : nullptr;
    build.objects.insert(build.objects.end(), screens.made.begin(), screens.made.end());
    if (!finish)
        return screens.Fail("cannot make the end-of-run screens");
    build.course.crashScreenPrefab = crash;
    build.course.finishScreenPrefab = finish;
    return true;
}
