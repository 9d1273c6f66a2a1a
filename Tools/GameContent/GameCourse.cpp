/*
 * Builds the objects of one game course and writes them into a level file, and supplies the quads,
 * positions and caption limits that go with them. AddCourseFurniture runs the whole job through a
 * CourseBuilder, whose helpers make nodes, colliders, scripts and text, list what they make in the
 * shared `made` list and report through one shared `error` string that keeps its first reason.
 * Objects that others refer to are made first, so the in-game controller, which refers to the
 * pads, the pause menu, the HUD camera and the clock, comes last. Cameras go through the level
 * writer as they are made; the other trees wait until the end, where the finished roots are
 * switched on and written, and then the two control pads as they were built.
 */
#include "Tools/GameContent/GameCourse.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/AnimationClipData.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/DataBuilder/CameraData.h"
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/TextMeshData.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameComponents.h"

#include <numbers>

// Entry i is the picture for entry i of kCourseButtons further down, so the two tables must be
// reordered together.
const char* const kCourseButtonCells[6] = {"hud-accelerate", "hud-brake",      "hud-action",
                                           "hud-lean-left",  "hud-lean-right", "hud-pause"};
const char* const kCourseItemCell = "button-normal";
const char* const kCourseHintCell = "hint";

// Finds the cell, scales a unit quad to the wanted width and the cell's proportions, then maps its
// corners onto the cell's rectangle. `error` is dereferenced, so it must not be null.
Mesh* MakeAtlasQuadMesh(const GameAtlas& atlas, const std::string& cell, float width, std::string* error)
{
    const AtlasRect* rect = nullptr;
    // The loop does not stop at a match, so with two cells of one name the later one is used.
    // `rect` points into the atlas, which outlives this call.
    for (const AtlasCell& candidate : atlas.cells)
        if (candidate.name == cell)
            rect = &candidate.rect;
    // The cell's width and both atlas sizes are divisors below, so zero or negative sizes are
    // turned away here along with an unknown name.
    if (!rect || rect->width <= 0 || rect->height <= 0 || atlas.width <= 0 || atlas.height <= 0)
    {
        // A reason that is already set is kept, so the caller sees the first failure and not a
        // later consequence of it.
        if (error->empty())
            *error = "no atlas cell " + cell;
        return nullptr;
    }
    // The quad is made one unit wide so that multiplying its corners by width and height gives the
    // final size directly.
    MeshDescription quad = MakeQuadMeshDescription("Atlas " + cell, 1.0f);
    // A cell of 200 x 50 pixels at width 3 gives a height of 3 * 50 / 200 = 0.75.
    const float height = width * float(rect->height) / float(rect->width);
    for (Vector3f& vertex : quad.vertices)
        vertex = Vector3f(vertex.x * width, vertex.y * height, 0.0f);
    quad.normals.assign(quad.vertices.size(), Vector3f(0.0f, 0.0f, -1.0f));
    // The cast to float comes before the division; integer division would turn nearly every edge
    // into 0.
    const float u0 = float(rect->x) / float(atlas.width);
    const float u1 = float(rect->x + rect->width) / float(atlas.width);
    // Cell rows count from the top and V counts from the bottom, so V is flipped. In an atlas 256
    // high, a cell at y 0 with height 64 runs from v0 = 192 / 256 = 0.75 to v1 = 1.
    const float v0 = float(atlas.height - rect->y - rect->height) / float(atlas.height);
    const float v1 = float(atlas.height - rect->y) / float(atlas.height);
    // The quad's own UVs only tell which corner this is: above 0.5 takes the right or top edge of
    // the cell, otherwise the left or bottom edge.
    for (Vector2f& uv : quad.uv)
        uv = Vector2f(uv.x > 0.5f ? u1 : u0, uv.y > 0.5f ? v1 : v0);
    // The sprite shader multiplies the texture by the vertex colour.
    quad.colors.assign(quad.vertices.size(), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    return BuildMesh(quad, error);
}

namespace
{
// The on-screen controls in the controller's space, in the order of the
// control pad's fields; the tilt set has no lean buttons.
struct CourseButton
{
    // Serves twice: as the name of the button's node and as the ControlPad script field that
    // receives its collider.
    const char* field;
    Vector3f position;
    // True when the button also belongs to the tilt set; the button set takes every entry whatever
    // this says.
    bool tilt;
};
// The index of an entry also picks its quad in CourseAssets::buttonQuads and is the argument of
// CourseButtonCentre, so the order matters to callers too.
const CourseButton kCourseButtons[] = {
    {"accelerateButton", Vector3f(3.5f, -3.5f, 0.0f), true}, {"brakeButton", Vector3f(-3.5f, -3.5f, 0.0f), true},
    {"actionButton", Vector3f(3.5f, -1.5f, 0.0f), true},     {"leanLeftButton", Vector3f(-1.5f, -3.5f, 0.0f), false},
    {"leanRightButton", Vector3f(1.5f, -3.5f, 0.0f), false}, {"pauseButton", Vector3f(3.5f, 3.5f, 0.0f), true},
};
// This catches a differing count only. Two tables of equal length in a different order still
// compile, and the buttons would then show each other's pictures.
static_assert(sizeof(kCourseButtons) / sizeof(kCourseButtons[0]) == sizeof(kCourseButtonCells) / sizeof(char*),
              "a cell for each button");
// The colliders are as thick as this, about the flat quads.
constexpr float kCourseControlDepth = 0.2f;
// Script field names, also used as node names. The index is shared with kCourseItemCaptions and
// CourseMenuItemCentre.
const char* const kCourseItems[] = {"resumeItem", "restartItem", "menuItem"};
// The items' captions, centred on them in the game's font.
const char* const kCourseItemCaptions[] = {"Resume", "Restart", "Menu"};
constexpr float kCourseItemCaptionSize = 0.18f;
// The first level's hints: a panel each in the right column, under the
// pause button, clear of the rider and of the pause menu's items (which a
// pause by key shows while the hints are still up), their texts on them.
const char* const kCourseHintTexts[] = {"Hold the green arrow", "Tilt to lean"};
// One centre for each hint text. The loop that makes hints is bounded by the number of texts, so a
// new text needs a centre here as well.
const Vector3f kCourseHintCentres[] = {Vector3f(4.55f, 2.1f, 0.0f), Vector3f(4.55f, 1.04f, 0.0f)};
constexpr float kCourseHintTextSize = 0.13f;
// A text mesh is 10 font pixels a unit at character size 1; the HUD view
// shows 32 points a unit.
constexpr float kCourseTextUnitsPerPixel = 0.1f;
// The HUD view is 10 units high and the layout's view 320 points, hence 320 / 10 = 32.
constexpr float kCourseHudPointsPerUnit = 32.0f;
constexpr int16_t kCourseAnchorMiddleCenter = 4;
// In front of the item's quad, toward the HUD camera.
constexpr float kCourseCaptionLift = -0.1f;
constexpr float kCourseItemSpacing = 2.0f;
// The UI camera stands this far in front of the controls.
constexpr float kCourseHudCameraBack = 10.0f;
// The UI manager's rays reach past anything in front of the UI camera.
constexpr float kCourseUIRayLength = 1000.0f;
constexpr float kCourseBurstCount = 30.0f;
// The clock: its upper left corner in the HUD view (10 units high, 15 wide,
// centred on the controller), its digits about 0.8 units tall.
const Vector3f kCourseClockCorner(-7.2f, 4.7f, 0.0f);
constexpr float kCourseClockCharacterSize = 0.25f;
constexpr int16_t kCourseClockAnchorUpperLeft = 0;

} // namespace

// Lists each caption with the width it has to fit and the scale it is drawn at. The scales come
// from the same constants as the text meshes in AddCourseFurniture, so the limits follow what is
// drawn.
std::vector<GameCaption> CourseCaptions(const BakedFont& font)
{
    std::vector<GameCaption> captions;
    // The margin is given in points and the widths here in units: 8 points would be 8 / 32 = 0.25
    // units.
    const float margin = kGameCaptionMargin / kCourseHudPointsPerUnit;
    // The pause menu's items show a large button's cell: their captions have
    // its fill. A text mesh centres its line, the font's line spacing high.
    const float itemMargin = AtlasButtonFillInset("button-", kCourseItemWidth);
    // Units per font pixel: 0.18 * 0.1 = 0.018, so a caption 100 font pixels wide takes 1.8 of the
    // item's 3 units.
    const float scale = kCourseItemCaptionSize * kCourseTextUnitsPerPixel;
    for (const char* caption : kCourseItemCaptions)
    {
        // The first string is a label, such as "pause Resume"; the second is the text itself.
        GameCaption item{std::string("pause ") + caption, caption, kCourseItemWidth, scale, itemMargin};
        item.cell = "button-";
        item.height = AtlasButtonHeight("button-", kCourseItemWidth);
        // The line is centred on the item, so its top lies half a line above the middle. A line
        // height of 40 font pixels gives 0.5 * 40 * 0.018 = 0.36 units.
        item.lineTop = 0.5f * font.lineHeight * scale;
        // The size of one point in HUD units, 1 / 32 = 0.03125.
        item.screenPixel = 1.0f / kCourseHudPointsPerUnit;
        captions.push_back(item);
    }
    // Every hint text is listed, even though a layout may ask for fewer hints, so the list does
    // not depend on the level.
    for (const char* text : kCourseHintTexts)
        captions.push_back({"hint", text, kCourseHintWidth, kCourseHintTextSize * kCourseTextUnitsPerPixel, margin});
    return captions;
}

// The index is not checked: it must be from 0 to 5, in the order of kCourseButtons.
Vector3f CourseButtonCentre(int button)
{
    return kCourseButtons[button].position;
}

Vector3f CourseMenuItemCentre(int item)
{
    // Items 0, 1 and 2 land at y = 2, 0 and -2, which keeps the middle one on the menu's origin.
    // Another item would need a new centring term as well as a table entry.
    return Vector3f(0.0f, kCourseItemSpacing * (1.0f - float(item)), 0.0f);
}

Vector3f CourseUICameraPosition()
{
    // Both UI cameras draw the same layer, so only distance keeps their pictures apart: this one
    // stands at x = -1000, while the controls stand at x = 1000 by default.
    return Vector3f(-1000.0f, 0.0f, 0.0f);
}

Vector3f CourseUIScreenOrigin()
{
    const float halfHeight = kCourseUICameraSize;
    // The half width follows from the view's proportions: 160 * 480 / 320 = 240.
    const float halfWidth = halfHeight * kGameLayoutViewWidth / kGameLayoutViewHeight;
    // With those halves the origin is (-1240, -160, 10), the lower-left corner of the view, 10
    // units in front of the camera.
    return CourseUICameraPosition() + Vector3f(-halfWidth, -halfHeight, kCourseUIScreenDistance);
}

namespace
{
// Holds references to the arguments of AddCourseFurniture and so must not outlive that call. Its
// helpers return null or false on failure and undo nothing: what was made before stays attached
// and listed in `made`.
struct CourseBuilder
{
    // Each object a helper makes is appended here, including those made before a later step fails.
    BuiltObjects& made;
    const CourseAssets& assets;
    std::string* error;

    // Returns false so that callers can fail and return in one statement. As the first reason
    // stays, a caller may add a general message without hiding the precise one from deeper down.
    bool Fail(const std::string& why)
    {
        if (error->empty())
            *error = why;
        return false;
    }

    // A null parent makes a root, and `position` is then in world space; otherwise it is relative
    // to the parent.
    Transform* Node(const std::string& name, Transform* parent, const Vector3f& position, int32_t layer = 0)
    {
        return MakeGameNode(made, name, parent, position, layer);
    }

    // Gives the object a mesh filter and a one-material renderer. Without a material it uses the
    // gate's shape material, so atlas quads have to name theirs.
    bool Drawn(Velto::GameObject& gameObject, Mesh& mesh, Velto::Material* material = nullptr)
    {
        auto* filter = AttachGameComponent<MeshFilter>(CLASS_MeshFilter, gameObject, made);
        auto* renderer = AttachGameComponent<MeshRenderer>(CLASS_MeshRenderer, gameObject, made);
        if (!filter || !renderer)
            return false;
        filter->SetSharedMesh(PPtr<Mesh>(&mesh));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, PPtr<Velto::Material>(material ? material : assets.material));
        return true;
    }

    Collider* Box(Velto::GameObject& gameObject, const Vector3f& size, bool trigger)
    {
        ColliderDescription shape;
        shape.size = size;
        shape.isTrigger = trigger;
        Collider* collider = AddCollider(gameObject, shape);
        // AddCollider does not receive the list, so the collider is appended by hand.
        if (collider)
            made.push_back(collider);
        return collider;
    }

    // Finds the class by name among the assets' scripts, attaches it and fills its fields. Objects
    // named in `fields` have to exist before this call, which sets the order of the steps in
    // AddCourseFurniture.
    MonoBehaviour* Script(Velto::GameObject& gameObject, const char* className, const std::vector<ScriptField>& fields)
    {
        MonoBehaviour* behaviour = AddGameScript(gameObject, *assets.scripts, className);
        if (!behaviour)
        {
            Fail(std::string("the course wants the script class ") + className);
            return nullptr;
        }
        // Listed before its fields are set, so that a script whose fields are refused is still in
        // `made`, being already on its object.
        made.push_back(behaviour);
        if (!SetScriptFields(*behaviour, fields, error))
            return nullptr;
        return behaviour;
    }

    // A text mesh in the game's font, drawn, on the node.
    TextMesh* Text(Transform& node, const std::string& caption, float characterSize, int16_t anchor)
    {
        // Builds the text mesh first, then adds a renderer with the font's material on the same
        // object.
        TextMeshDescription text;
        text.text = caption;
        text.font = assets.textMeshFont;
        text.characterSize = characterSize;
        text.anchor = anchor;
        TextMesh* mesh = BuildTextMesh(text);
        if (!mesh)
            return nullptr;
        // The mesh is built apart from any object, so it is both listed and attached by hand,
        // unlike components made through AttachGameComponent.
        made.push_back(mesh);
        node.GetGameObject()->AddComponentInternal(mesh);
        auto* drawn = AttachGameComponent<MeshRenderer>(CLASS_MeshRenderer, *node.GetGameObject(), made);
        if (!drawn)
            return nullptr;
        drawn->SetMaterialCount(1);
        drawn->SetMaterial(0, PPtr<Velto::Material>(assets.textMeshFontMaterial));
        return mesh;
    }

    // A drawn atlas quad with a box collider as large as the quad.
    Collider* AtlasControl(Velto::GameObject& gameObject, Mesh& quad, Velto::Material* material = nullptr)
    {
        // The bounds give half sizes, so they are doubled: a button 1.5 wide has an extent of 0.75
        // and gets a box of 1.5 x 1.5 x 0.2. The flat quad has no depth of its own to use.
        const Vector3f extent = quad.GetBounds().GetExtent() * 2.0f;
        if (!Drawn(gameObject, quad, material ? material : assets.atlasMaterial))
            return nullptr;
        return Box(gameObject, Vector3f(extent.x, extent.y, kCourseControlDepth), false);
    }

    // A control pad: an atlas quad with a collider for each of its buttons.
    Transform* ControlPad(const char* name, bool tilt, MonoBehaviour** pad)
    {
        // The pad's root stays at the origin because the button positions are in the controller's
        // space, not in world space.
        Transform* root = Node(name, nullptr, Vector3f::zero, assets.uiLayer);
        if (!root)
            return nullptr;
        std::vector<ScriptField> fields;
        for (size_t i = 0; i < sizeof(kCourseButtons) / sizeof(kCourseButtons[0]); ++i)
        {
            const CourseButton& button = kCourseButtons[i];
            // Skipping leaves `i` alone, so the pause button still takes quad 5 in the tilt set
            // although it is the fifth and not the sixth button made. The skipped buttons' fields
            // are not set at all.
            if (tilt && !button.tilt)
                continue;
            Transform* node = Node(button.field, root, button.position, assets.uiLayer);
            Collider* collider = node ? AtlasControl(*node->GetGameObject(), *assets.buttonQuads[i]) : nullptr;
            if (!collider)
                return nullptr;
            // The script is handed the collider, not the node.
            fields.push_back({button.field, ScriptFieldValue::ObjectReference(collider)});
        }
        *pad = Script(*root->GetGameObject(), "ControlPad", fields);
        return *pad ? root : nullptr;
    }

    // Makes a clip that turns the gate's bar about the z axis between two angles, given in
    // radians, over `length` seconds.
    AnimationClip* GateClip(const std::string& name, float from, float to, float length)
    {
        AnimationClipDescription description;
        description.name = name;
        AnimationClipDescription::Curve<Quaternionf> swing;
        // The path is looked up from the object that carries the animation, the gate, so it has to
        // match the name of the "Bar" child made in AddCourseFurniture.
        swing.path = "Bar";
        swing.keys.push_back({0.0f, AxisAngleToQuaternion(Vector3f(0, 0, 1), from)});
        swing.keys.push_back({length, AxisAngleToQuaternion(Vector3f(0, 0, 1), to)});
        description.rotations.push_back(swing);
        AnimationClip* clip = BuildAnimationClip(description);
        if (clip)
            made.push_back(clip);
        return clip;
    }
};

// Sets the flag on the object itself and on every descendant, since each object stores its own.
void SetActiveTree(Transform& root, bool active)
{
    root.GetGameObject()->SetIsActiveInternal(active);
    for (int32_t i = 0; i < root.GetChildrenCount(); ++i)
        SetActiveTree(*root.GetChild(i), active);
}
} // namespace

bool AddCourseFurniture(SerializedFileWriter& level, BuiltObjects& made, const CourseAssets& assets,
                        const CourseLayout& layout, std::string* error, Camera** uiCamera)
{
    // The builder shares the caller's list and error string, so whatever it makes or reports
    // reaches the caller directly.
    CourseBuilder course{made, assets, error};
    if (!assets.material || !assets.gateMesh || !assets.atlasMaterial || !assets.tintedAtlasMaterial ||
        !assets.itemQuad || !assets.hintQuad || !assets.scripts || !assets.font || !assets.fontMaterial ||
        !assets.textMeshFont || !assets.textMeshFontMaterial)
        return course.Fail("the course's assets are missing");
    // ControlPad dereferences these quads without a check, so all of them are tested before
    // anything is built.
    for (Mesh* quad : assets.buttonQuads)
        if (!quad)
            return course.Fail("the course's assets are missing");
    // An offset from the start line rather than a world position, as the gate is its child: by
    // default 2 units above it.
    const Vector3f raised(0.0f, layout.raise, 0.0f);
    std::vector<Transform*> roots;

    // The start line, its gate (a post and a bar that swings up) and its marker.
    Transform* start = course.Node("Start Line", nullptr, layout.startLine);
    // Each node is made only if its parent exists, so the test of `bar` and `startMarker` below
    // covers the start line and the gate as well.
    Transform* gate = start ? course.Node("Gate", start, raised) : nullptr;
    Transform* bar = gate ? course.Node("Bar", gate, Vector3f(0.0f, 1.0f, 0.0f)) : nullptr;
    Transform* startMarker = start ? course.Node("Start Marker", start, Vector3f(1.5f, layout.raise, 0.0f)) : nullptr;
    if (!bar || !startMarker || !course.Box(*start->GetGameObject(), layout.triggerSize, true) ||
        !course.Drawn(*gate->GetGameObject(), *assets.gateMesh) ||
        !course.Drawn(*bar->GetGameObject(), *assets.gateMesh))
        return course.Fail("cannot make the start line");
    // A quarter turn in radians, about 1.571.
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    // Idle keeps the bar at angle 0 for one second. The other two swing it a quarter turn in half
    // a second, in opposite directions.
    AnimationClip* idle = course.GateClip(assets.gateAnimations[0], 0.0f, 0.0f, 1.0f);
    AnimationClip* first = course.GateClip(assets.gateAnimations[1], 0.0f, quarter, 0.5f);
    AnimationClip* second = course.GateClip(assets.gateAnimations[2], 0.0f, -quarter, 0.5f);
    if (!idle || !first || !second)
        return course.Fail("cannot make the gate's clips");
    AnimationComponentSettings animation;
    // This list is used again near the end, where its clips are added to the level.
    animation.clips = {idle, first, second};
    animation.defaultClip = idle;
    animation.playAutomatically = false;
    Animation* gateAnimation = AddAnimationComponent(*gate->GetGameObject(), animation);
    if (!gateAnimation)
        return course.Fail("cannot make the gate's animation");
    // AddAnimationComponent does not receive `made`, so its result is appended here.
    made.push_back(gateAnimation);
    // The helper gets the animations by name, from the same strings that named the clips above, so
    // the names cannot drift apart. It is made before the StartLine script, which refers to it.
    MonoBehaviour* gateHelper = course.Script(*gate->GetGameObject(), "AnimationPlayHelper",
                                              {{"idleAnimation", ScriptFieldValue::Text(assets.gateAnimations[0])},
                                               {"firstAnimation", ScriptFieldValue::Text(assets.gateAnimations[1])},
                                               {"secondAnimation", ScriptFieldValue::Text(assets.gateAnimations[2])}});
    if (!gateHelper || !course.Script(*start->GetGameObject(), "StartLine",
                                      {{"gate", ScriptFieldValue::ObjectReference(gateHelper)},
                                       {"marker", ScriptFieldValue::ObjectReference(startMarker)}}))
        return false;
    // Roots are collected once complete and written together at the end.
    roots.push_back(start);

    // Checkpoints with their burst of particles.
    for (size_t i = 0; i < layout.checkpoints.size(); ++i)
    {
        // Numbered from 1 in the object's name, while the layout's list counts from 0.
        Transform* checkpoint = course.Node("Checkpoint " + std::to_string(i + 1), nullptr, layout.checkpoints[i]);
        Transform* burstNode = checkpoint ? course.Node("Burst", checkpoint, Vector3f::zero) : nullptr;
        // The particles sit on a child node, while the trigger and the script sit on the
        // checkpoint itself. The script gets the emitter by reference.
        auto* burst = burstNode ? AttachGameComponent<EllipsoidParticleEmitter>(CLASS_EllipsoidParticleEmitter,
                                                                                *burstNode->GetGameObject(), made)
                                : nullptr;
        auto* animator =
            burstNode ? AttachGameComponent<ParticleAnimator>(CLASS_ParticleAnimator, *burstNode->GetGameObject(), made)
                      : nullptr;
        if (!burst || !animator || !course.Box(*checkpoint->GetGameObject(), layout.triggerSize, true))
            return course.Fail("cannot make a checkpoint");
        // Minimum and maximum are equal, so the emission count is 30 with no random spread.
        burst->GetSettingsInternal().minEmission = kCourseBurstCount;
        burst->GetSettingsInternal().maxEmission = kCourseBurstCount;
        burst->GetSettingsInternal().localVelocity = Vector3f(0.0f, 2.0f, 0.0f);
        if (!course.Script(*checkpoint->GetGameObject(), "CheckpointMarker",
                           {{"burst", ScriptFieldValue::ObjectReference(burst)}}))
            return false;
        roots.push_back(checkpoint);
    }

    // The finish line and its marker.
    if (layout.hasFinishLine)
    {
        Transform* finish = course.Node("Finish Line", nullptr, layout.finishLine);
        Transform* finishMarker =
            finish ? course.Node("Finish Marker", finish, Vector3f(1.5f, layout.raise, 0.0f)) : nullptr;
        // When the script is what failed, its own reason is already in `error` and the general
        // message below does not replace it.
        if (!finishMarker || !course.Box(*finish->GetGameObject(), layout.triggerSize, true) ||
            !course.Drawn(*finishMarker->GetGameObject(), *assets.gateMesh) ||
            !course.Script(*finish->GetGameObject(), "FinishLine",
                           {{"marker", ScriptFieldValue::ObjectReference(finishMarker)}}))
            return course.Fail("cannot make the finish line");
        roots.push_back(finish);
    }

    // The on-screen controls, kept inactive: the controller copies one set.
    MonoBehaviour* tiltScript = nullptr;
    MonoBehaviour* buttonScript = nullptr;
    // Neither pad goes into `roots`, so the pass at the end that activates the trees leaves them
    // alone.
    Transform* tiltPad = course.ControlPad("Tilt Controls", true, &tiltScript);
    Transform* buttonPad = course.ControlPad("Button Controls", false, &buttonScript);
    if (!tiltPad || !buttonPad)
        return course.Fail("cannot make the controls");

    // The pause menu, over the controls.
    Transform* pause = course.Node("Pause Menu", nullptr, layout.controllerPosition, assets.uiLayer);
    if (!pause)
        return course.Fail("cannot make the pause menu");
    // Filled step by step through the rest of the function and handed over in one go when the
    // controller's script is made.
    std::vector<ScriptField> controllerFields;
    for (size_t i = 0; i < 3; ++i)
    {
        // Item, collider and caption node are made in a chain, each only if the one before
        // succeeded, so testing `caption` covers all three.
        Transform* item = course.Node(kCourseItems[i], pause, CourseMenuItemCentre(int(i)), assets.uiLayer);
        Collider* collider =
            item ? course.AtlasControl(*item->GetGameObject(), *assets.itemQuad, assets.tintedAtlasMaterial) : nullptr;
        Transform* caption =
            collider ? course.Node("Caption", item, Vector3f(0.0f, 0.0f, kCourseCaptionLift), assets.uiLayer) : nullptr;
        if (!caption ||
            !course.Text(*caption, kCourseItemCaptions[i], kCourseItemCaptionSize, kCourseAnchorMiddleCenter))
            return course.Fail("cannot make a pause-menu item");
        // As with the pads, the script receives the item's collider. The field name is the node's
        // name.
        controllerFields.push_back({kCourseItems[i], ScriptFieldValue::ObjectReference(collider)});
    }
    // The captions in the player's language, from the first time the menu shows.
    if (!course.Script(*pause->GetGameObject(), "TextMeshToSpriteText", {}))
        return false;
    roots.push_back(pause);

    // The UI camera sees the controls and the menu only.
    CameraObjectDescription camera;
    camera.name = "HUD Camera";
    // The camera stands 10 units back along z from the controls. Its orthographic size is half the
    // view's height, so 5 shows 10 units, and the mask for layer 11 is 1 << 11 = 0x800.
    camera.At(layout.controllerPosition - Vector3f(0.0f, 0.0f, kCourseHudCameraBack))
        .Orthographic(kCourseHudViewSize)
        .Depth(assets.uiCameraDepth)
        .CullingMask(1u << assets.uiLayer);
    // Clearing depth only keeps the colours already on the screen, so the controls appear over the
    // course.
    camera.settings.clearFlags = kCameraClearDepthOnly;
    Camera* hudCamera = AddCameraObject(level, made, camera);
    if (!hudCamera)
        return course.Fail("cannot write the HUD camera");

    // The UI camera (tagged for the UI) with the course's one UI manager: the
    // end-of-run screens the controller copies stand in front of it, so its
    // taps reach their buttons.
    CameraObjectDescription ui;
    ui.name = "UI Camera";
    ui.Tagged(kFirstUserTag)
        .At(CourseUICameraPosition())
        .Orthographic(kCourseUICameraSize)
        .Depth(assets.uiCameraDepth)
        .CullingMask(1u << assets.uiLayer);
    ui.settings.clearFlags = kCameraClearDepthOnly;
    Camera* uiCameraMade = AddCameraObject(level, made, ui);
    if (!uiCameraMade)
        return course.Fail("cannot write the UI camera");
    // The mask has the same single bit as the camera's culling mask, so taps are tested against
    // the layer that the camera draws.
    const ScriptFieldValue uiEntry =
        ScriptFieldValue::Record({{"camera", ScriptFieldValue::ObjectReference(uiCameraMade)},
                                  {"mask", ScriptFieldValue::Integer(int64_t(1) << assets.uiLayer)},
                                  {"rayLength", ScriptFieldValue::Real(kCourseUIRayLength)}});
    MonoBehaviour* manager =
        course.Script(*uiCameraMade->GetGameObject(), "UIManager",
                      {{"uiCameraList", ScriptFieldValue::Sequence({uiEntry})},
                       {"inputMode", ScriptFieldValue::Integer(assets.touchInputMode)},
                       {"fallbackFont", ScriptFieldValue::ObjectReference(assets.font)},
                       {"fallbackFontMaterial", ScriptFieldValue::ObjectReference(assets.fontMaterial)}});
    // The camera's object is not among the roots written at the end, so the manager is added to
    // the level by itself. An id of 0 means that it was not written.
    if (!manager || level.AddObject(*manager) == 0)
        return course.Fail("cannot write the UI manager");
    // Set before the controller is built, so a caller may find it filled even when the function
    // then returns false.
    if (uiCamera)
        *uiCamera = uiCameraMade;

    // The controller, its clock text, its click and its hints.
    Transform* controller = course.Node("In-Game Controller", nullptr, layout.controllerPosition, assets.uiLayer);
    // The clock's digits hang from the top left of the HUD camera's view,
    // clear of the level's caption at the top centre and the pause button.
    Transform* clock = controller ? course.Node("Clock", controller, kCourseClockCorner, assets.uiLayer) : nullptr;
    if (!clock)
        return course.Fail("cannot make the controller");
    // The text hangs from its upper left corner at (-7.2, 4.7). In a view reaching to -7.5 and 5,
    // that leaves 0.3 units at the left and at the top.
    TextMesh* timer = course.Text(*clock, "00.00", kCourseClockCharacterSize, kCourseClockAnchorUpperLeft);
    if (!timer)
        return course.Fail("cannot make the clock text");
    auto* click = AttachGameComponent<AudioSource>(CLASS_AudioSource, *controller->GetGameObject(), made);
    if (!click)
        return course.Fail("cannot make the click source");
    click->SetClip(assets.clickClip);
    // Bounded by the layout and by the texts at hand: a layout asking for 5 hints gets 2, and one
    // asking for 0 gets none.
    for (int i = 0; i < layout.hints && i < int(sizeof(kCourseHintTexts) / sizeof(kCourseHintTexts[0])); ++i)
    {
        // Hints are children of the controller, so their centres are in its space.
        Transform* hint =
            course.Node("Hint " + std::to_string(i + 1), controller, kCourseHintCentres[i], assets.uiLayer);
        Transform* text =
            hint ? course.Node("Text", hint, Vector3f(0.0f, 0.0f, kCourseCaptionLift), assets.uiLayer) : nullptr;
        // The panel is drawn on the hint's node and the text on a child lifted toward the camera,
        // so the two do not lie in one plane.
        if (!text || !course.Drawn(*hint->GetGameObject(), *assets.hintQuad, assets.atlasMaterial) ||
            !course.Text(*text, kCourseHintTexts[i], kCourseHintTextSize, kCourseAnchorMiddleCenter) ||
            !course.Script(*hint->GetGameObject(), "EmptyMarkerB", {}))
            return course.Fail("cannot make a hint");
    }
    // The clock's digits stay as they are; the hints are translated.
    if (layout.hints > 0 && !course.Script(*controller->GetGameObject(), "TextMeshToSpriteText", {}))
        return false;
    controllerFields.push_back({"timerText", ScriptFieldValue::ObjectReference(timer)});
    controllerFields.push_back({"hudCamera", ScriptFieldValue::ObjectReference(hudCamera)});
    // The two pad fields take the ControlPad scripts, whereas `pauseMenu` below takes a game
    // object.
    controllerFields.push_back({"tiltHudPrefab", ScriptFieldValue::ObjectReference(tiltScript)});
    controllerFields.push_back({"buttonHudPrefab", ScriptFieldValue::ObjectReference(buttonScript)});
    controllerFields.push_back({"pauseMenu", ScriptFieldValue::ObjectReference(pause->GetGameObject())});
    controllerFields.push_back({"clickSource", ScriptFieldValue::ObjectReference(click)});
    controllerFields.push_back({"selectClip", ScriptFieldValue::ObjectReference(assets.selectClip)});
    // Without a screen the field is left out altogether rather than set to a null reference.
    if (assets.crashScreenPrefab)
        controllerFields.push_back({"crashScreenPrefab", ScriptFieldValue::ObjectReference(assets.crashScreenPrefab)});
    if (assets.finishScreenPrefab)
        controllerFields.push_back(
            {"finishScreenPrefab", ScriptFieldValue::ObjectReference(assets.finishScreenPrefab)});
    // Comes last among the scripts because its fields refer to objects made in nearly every step
    // above.
    if (!course.Script(*controller->GetGameObject(), "InGameController", controllerFields))
        return false;
    roots.push_back(controller);

    // Clips are not components of any object, so writing the trees is not relied on to bring them
    // along.
    for (AnimationClip* clip : animation.clips)
        if (level.AddObject(*clip) == 0)
            return course.Fail("cannot write the gate's clips");
    for (Transform* root : roots)
    {
        // The active flags must be set before WritePrefab, since the tree is written in the state
        // it has at that moment.
        SetActiveTree(*root, true);
        if (!WritePrefab(level, *root))
            return course.Fail("cannot write " + std::string(root->GetGameObject()->GetName()));
    }
    // Written without SetActiveTree, which is what keeps the pads out of play until the controller
    // copies one.
    for (Transform* pad : {tiltPad, buttonPad})
        if (!WritePrefab(level, *pad))
            return course.Fail("cannot write the controls");
    return true;
}
