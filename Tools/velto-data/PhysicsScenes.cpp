// The physics test scenes: bodies falling onto a box and onto a mesh, a
// hinged bob against its limits, and a cube a script pushes.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/JointData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/velto-data/TestScenes.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataBuilder/ScriptData.h"
#endif

#include <cmath>
#include <string>

namespace
{
constexpr float kDegrees = 3.14159265f / 180.0f;

// The physics scenes' staging: a camera at `cameraAt` looking along +z, a
// white directional light turned by `lightRotation`, and the built-in
// "Cube.fbx" and "Diffuse" (null when either is missing or the light fails).
struct LitCubeStage
{
    Object* cube = nullptr;
    Shader* diffuse = nullptr;
    explicit operator bool() const { return cube && diffuse; }
};

LitCubeStage StageLitCubeScene(SerializedFileWriter& level, BuiltObjects& made, const Vector3f& cameraAt,
                               const Quaternionf& lightRotation)
{
    (void)AddMainCamera(level, made, cameraAt);
    if (!AddDirectionalLight(level, made, lightRotation))
        return {};
    LitCubeStage stage;
    stage.cube = ReferenceBuiltinResource(level, "Cube.fbx", "Mesh");
    stage.diffuse = static_cast<Shader*>(ReferenceBuiltinResource(level, "Normal-Diffuse.shader", "Shader"));
    (void)KeepMade(made, {stage.cube, stage.diffuse});
    return stage;
}

// A game object drawing `mesh` with `look`, with a rigidbody of `body` (when
// given) and then a collider of `shape`; its game object, null when it was
// not written. The physics components attach themselves to the game object
// after its transform and mesh components.
Velto::GameObject* AddPhysicsObject(SerializedFileWriter& level, BuiltObjects& made, const char* name,
                                    const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale,
                                    Object& mesh, Velto::Material& look, const RigidbodyDescription* body,
                                    const ColliderDescription& shape = ColliderDescription())
{
    Velto::GameObject* gameObject =
        AddGameObjectWith(level, made, name, position, rotation, scale, MeshComponents(mesh, look, made));
    if (!gameObject)
        return nullptr;
    Object* rigidbody = body ? AddRigidbody(*gameObject, *body) : nullptr;
    WriteLateComponents(level, made, {rigidbody, AddCollider(*gameObject, shape)});
    return gameObject;
}
} // namespace

// A camera at (0, 2, -8) looking down +z with its default background, a
// directional light shining along +z, a static ground box (8 x 1 x 4, top at
// y = 0) and two unit cubes with bodies and box colliders 3 units above it:
// a red one at x = -1.2 that falls and comes to rest on the ground, and a
// green kinematic one at x = 1.2 that stays. The cubes are the built-in
// "Cube.fbx" drawn with the built-in "Diffuse".
void BuildPhysicsDrop(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -8.0f), Quaternionf(0, 0, 0, 1));
    if (!stage)
        return;
    Velto::Material* grey = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Red", Opaque(1.0f, 0.0f, 0.0f));
    Velto::Material* green = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Green", Opaque(0.0f, 1.0f, 0.0f));

    const Quaternionf upright(0, 0, 0, 1);
    (void)AddPhysicsObject(level, made, "Ground", Vector3f(0.0f, -0.5f, 0.0f), upright, Vector3f(8.0f, 1.0f, 4.0f),
                           *stage.cube, *grey, nullptr);
    RigidbodyDescription falling;
    (void)AddPhysicsObject(level, made, "Red Cube", Vector3f(-1.2f, 3.5f, 0.0f), upright, Vector3f(1, 1, 1),
                           *stage.cube, *red, &falling);
    RigidbodyDescription hanging;
    hanging.isKinematic = true;
    (void)AddPhysicsObject(level, made, "Green Cube", Vector3f(1.2f, 3.5f, 0.0f), upright, Vector3f(1, 1, 1),
                           *stage.cube, *green, &hanging);
}

// ---- The mesh drop

// A camera at (0, 2, -8) looking down +z with its default background, a
// directional light shining down and forward (45 degrees below +z), a grey
// ground quad of 8 x 4 made by the builder, turned to face up and tilted 10
// degrees about z (down towards +x), with a mesh collider over its mesh
// (flagged to cook its triangle mesh while it loads), and the built-in
// "Cube.fbx" drawn red with the built-in "Diffuse" on a body 3 units above
// it at x = -1.2, which falls onto the quad and comes to rest on it.
void BuildMeshDrop(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -8.0f),
                                                 AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 45.0f * kDegrees));
    if (!stage)
        return;
    MeshDescription ground = MakeQuadMeshDescription("Ground Quad", 1.0f);
    for (Vector3f& vertex : ground.vertices)
        vertex = Vector3f(vertex.x * 8.0f, vertex.y * 4.0f, 0.0f);
    ground.usageFlags = Mesh::kUsageCookTriangles;
    std::string error;
    Mesh* quad = BuildMesh(ground, &error);
    if (!quad)
    {
        std::fprintf(stderr, "velto-data: mesh-drop scene: %s\n", error.c_str());
        return;
    }
    made.push_back(quad);
    (void)sharedAssets.AddObject(*quad);
    Velto::Material* grey = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Red", Opaque(1.0f, 0.0f, 0.0f));

    // Facing up (the quad faces +z), then down towards +x.
    const Quaternionf tilt = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), -10.0f * kDegrees) *
                             AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), -90.0f * kDegrees);
    ColliderDescription surface;
    surface.kind = kBuilderMeshCollider;
    surface.mesh = quad;
    (void)AddPhysicsObject(level, made, "Ground", Vector3f(0.0f, 0.0f, 0.0f), tilt, Vector3f(1, 1, 1), *quad, *grey,
                           nullptr, surface);
    RigidbodyDescription falling;
    (void)AddPhysicsObject(level, made, "Red Cube", Vector3f(-1.2f, 3.5f, 0.0f), Quaternionf(0, 0, 0, 1),
                           Vector3f(1, 1, 1), *stage.cube, *red, &falling);
}

// ---- The hinge bob

// The physics-drop light, the camera 4 units in front; a red cube of 0.2
// units (the bob) on a body hinged to the world about z at (0, 2.5, 0), built
// 1 unit from the pivot 30 degrees off the vertical (angle 0 is the pose it is
// made in) with limits of +-10 degrees: it swings towards the vertical and
// comes to rest against the nearer limit, 20 degrees off the vertical. Swinging
// freely it would be on the other side by 3.1 s (its period is 2 s).
void BuildHingeBob(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -4.0f), Quaternionf(0, 0, 0, 1));
    if (!stage)
        return;
    Velto::Material* red = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Red", Opaque(1.0f, 0.0f, 0.0f));

    constexpr float kLength = 1;
    constexpr float kScale = 0.2f;
    const Vector3f pivot(0.0f, 2.5f, 0.0f);
    const float built = JointDegreesToRadians(30);
    const Vector3f start = pivot + Vector3f(std::sin(built), -std::cos(built), 0.0f) * kLength;
    Velto::GameObject* bob =
        AddGameObjectWith(level, made, "Bob", start, Quaternionf(0, 0, 0, 1), Vector3f(kScale, kScale, kScale),
                          MeshComponents(*stage.cube, *red, made));
    if (!bob)
        return;
    HingeJointDescription hinge;
    hinge.useLimits = true;
    hinge.limits = JointLimits{.min = -10, .max = 10};
    // The anchor is a point of the bob's scaled local space.
    JointDescription joint;
    joint.anchor = (pivot - start) / kScale;
    joint.axis = Vector3f(0, 0, 1);
    WriteLateComponents(level, made,
                        {AddRigidbody(*bob, RigidbodyDescription()), AddCollider(*bob, ColliderDescription()),
                         AddHingeJoint(*bob, joint, hinge)});
}

#ifdef VELTO_DATA_WITH_SCRIPTING
// ---- The physics push

// A camera at (0, 2, -12) looking down +z with its default background, a
// directional light along +z, a static ground box (20 x 1 x 4, top at y = 0)
// in grey and a red unit cube ("Cube.fbx" with "Diffuse") on a body with a
// box collider 0.05 above the ground at x = -2, whose PushedCube script
// pushes it towards +x in Start: it drops onto the ground, slides and stops.
void BuildPhysicsPush(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                      const SceneScripts& scripts)
{
    MonoScript* pushScript = FindSceneScript(scripts, "PushedCube");
    if (!pushScript)
        return;
    (void)sharedAssets.AddObject(*pushScript);
    const LitCubeStage stage = StageLitCubeScene(level, made, Vector3f(0.0f, 2.0f, -12.0f), Quaternionf(0, 0, 0, 1));
    if (!stage)
        return;
    Velto::Material* grey = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Ground", Opaque(0.5f, 0.5f, 0.5f));
    Velto::Material* red = AddColorMaterial(sharedAssets, made, *stage.diffuse, "Red", Opaque(1.0f, 0.0f, 0.0f));

    const Quaternionf upright(0, 0, 0, 1);
    (void)AddPhysicsObject(level, made, "Ground", Vector3f(0.0f, -0.5f, 0.0f), upright, Vector3f(20.0f, 1.0f, 4.0f),
                           *stage.cube, *grey, nullptr);
    RigidbodyDescription pushed;
    if (Velto::GameObject* cube = AddPhysicsObject(level, made, "Red Cube", Vector3f(-2.0f, 0.55f, 0.0f), upright,
                                                   Vector3f(1, 1, 1), *stage.cube, *red, &pushed))
        WriteLateComponents(level, made, {AddScriptComponent(*cube, *pushScript)});
}
#endif
