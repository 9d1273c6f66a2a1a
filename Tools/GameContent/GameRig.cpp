/*
 * Builds the bike and its rider as a tree of game objects with bodies, colliders, joints, meshes
 * and scripts, and makes the meshes, smoke texture and physic material such a rig uses.
 * MakeBikeRig takes its meshes, materials, clips and script table ready-made through BikeRigAssets
 * and builds the bike first, because the rider's joints connect to the frame's body. Script fields
 * that refer to parts on both sides are written near the end, once those parts exist. Rider meshes
 * are matched to body parts by order alone: MakeRiderMeshes and MakeBikeRig both go torso, head,
 * then kRiderLimbs, upper part before lower. New objects are recorded in `made`, and a failure
 * comes back as a null or false result with text in `error`.
 */
#include "Tools/GameContent/GameRig.h"

#include "Tools/GameContent/GameComponents.h"
#include "Tools/GameContent/RigShape.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/GameObjectData.h"
#include "Tools/DataBuilder/JointData.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/PhysicsData.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/ScriptFieldSetter.h"
#include "Tools/DataBuilder/TextureData.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Byte colours scaled to 0..1 for the vertex colours that RigColoured writes: 40 / 255 is about
// 0.157.
const float kBikeWheelColour[3] = {40.0f / 255.0f, 40.0f / 255.0f, 48.0f / 255.0f};
const float kBikeFrameColour[3] = {200.0f / 255.0f, 40.0f / 255.0f, 30.0f / 255.0f};

namespace
{

// The rig's sizes, masses and joints, here and in RigShape.h. The bike moves along +Z,
// seen from +X; positions are in the rig root's space unless said.
constexpr float kRigFrameMass = 10.0f;
// For each of the two wheels, so the bike weighs 10 + 2 * 4 = 18 in all.
constexpr float kRigWheelMass = 4.0f;
// Full edge lengths. Width and height match the drawn frame's 0.3, but the mesh is 1.35 long (z
// from -0.65 to 0.7), so it sticks out of the box.
const Vector3f kRigFrameBoxSize(0.3f, 0.3f, 1.2f);
// Reaches from y 0.05 to 0.45, so it rises 0.3 above the drawn frame's top at 0.15.
const Vector3f kRigSteeringCentre(0.0f, 0.25f, 0.5f), kRigSteeringSize(0.1f, 0.4f, 0.1f); // in the frame's space
// Lies 0.05 above the top of the drawn frame.
const Vector3f kRigSeatPoint(0.0f, 0.2f, -0.2f); // in the frame's space: the rider's anchor
// The exhaust, in the frame's space, and its particles at idle.
const Vector3f kRigExhaustPoint(0.12f, -0.1f, -0.6f);
constexpr float kRigExhaustIdleEmission = 5.0f, kRigExhaustIdleSpeed = 1.5f;
constexpr float kRigExhaustMinEnergy = 0.5f, kRigExhaustMaxEnergy = 0.8f, kRigExhaustSpread = 0.05f;
// Puffs of grey smoke that grow and fade as they drift off.
constexpr float kRigSmokeSize = 0.25f, kRigSmokeGrowth = 2.0f, kRigSmokeMaxScreenSize = 0.5f;
// Alpha falls from 200 to 0 while the grey lightens, so a puff has faded out by its last colour
// instead of popping away. The five entries match the loop in MakeBikeRig that copies them.
const ColorRGBA32 kRigSmokeColours[5] = {ColorRGBA32(150, 150, 150, 200), ColorRGBA32(170, 170, 170, 170),
                                         ColorRGBA32(190, 190, 190, 120), ColorRGBA32(210, 210, 210, 60),
                                         ColorRGBA32(230, 230, 230, 0)};
constexpr int kRigSmokeTextureSize = 16;

// The rider.
constexpr float kRiderTorsoMass = 3.0f;
constexpr float kRiderHeadMass = 1.0f;
const Vector3f kRiderNeck(0.0f, 0.4f, 0.02f); // in the torso's space
// The length includes the round ends, as for the limbs' capsules: 0.3 - 2 * 0.12 leaves a straight
// part of 0.06.
constexpr float kRiderHeadRadius = 0.12f, kRiderHeadLength = 0.3f;
const Vector3f kRiderHeadOffset(0.0f, 0.04f, 0.0f); // from the neck point, until the setup places it
// The lean hinge between the torso's foot and the seat.
constexpr float kRiderLeanSpring = 300.0f, kRiderLeanDamper = 30.0f;
// Starting twist limits; the lean moves the low ones every fixed step. A hip
// counts the torso leaning back as positive: its low limit, moving from
// -twist to +twist (20 degrees), lets the torso lean forward by that much at
// most at full left input and holds it at least that far back at full right
// input; the high one leaves that much room past the lean hinge's target.
SoftJointLimit RiderHipLow(const BikeRigAssets& assets)
{
    return {-assets.twistLimit, 0, 0, 0};
}
// Follows the lean hinge's target, so moving that target cannot push the torso against the hip's
// limit. For instance, a target of 30 with a twist limit of 20 gives 50.
SoftJointLimit RiderHipHigh(const BikeRigAssets& assets)
{
    return {assets.leanHingeTarget + assets.twistLimit, 0, 0, 0};
}
// The shoulders hardly turn while riding; their limits hold the loose arms after a crash.
const SoftJointLimit kRiderShoulderLow{-60, 0, 0, 10}, kRiderShoulderHigh{20, 0, 0, 0};
// RigLimits puts this on both swing axes; the neck, hips and shoulders share it.
const SoftJointLimit kRiderSwing{20, 0, 0, 0};
// The neck's limits until its setup replaces them at start.
const SoftJointLimit kRiderNeckLow{-20, 0, 0, 0}, kRiderNeckHigh{30, 0, 0, 0};
// The elbow opens and closes by some 30 degrees each way as the torso leans.
constexpr float kRiderElbowLimit = 75.0f;

constexpr float kRiderFriction = 0.8f, kRiderBounciness = 0.1f;

// Components the physics pieces made, for the caller to destroy.
template <class T>
T* RigKeep(T* component, BuiltObjects& made)
{
    // A null passes through unrecorded, so callers can wrap the Add call directly and test the
    // result once.
    if (component)
        made.push_back(component);
    return component;
}

// Gives an object its mesh and one material. If either component cannot be attached it returns
// false with neither mesh nor material set.
bool RigDrawn(Velto::GameObject& gameObject, Mesh& mesh, Velto::Material& material, BuiltObjects& made)
{
    auto* filter = AttachGameComponent<MeshFilter>(CLASS_MeshFilter, gameObject, made);
    auto* renderer = AttachGameComponent<MeshRenderer>(CLASS_MeshRenderer, gameObject, made);
    if (!filter || !renderer)
        return false;
    filter->SetSharedMesh(PPtr<Mesh>(&mesh));
    // One slot is enough: the meshes made in this file have a single submesh each.
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(0, PPtr<Velto::Material>(&material));
    return true;
}

// Finds a script by class name and attaches it. An unknown class and a failed attach give the same
// message. The message is written here, so `error` must not be null, and callers may return at
// once or go through `failed`, which keeps existing text.
MonoBehaviour* RigBehaviour(Velto::GameObject& gameObject, const BikeRigAssets& assets, const char* className,
                            BuiltObjects& made, std::string* error)
{
    MonoScript* script = FindGameScript(*assets.scripts, className);
    MonoBehaviour* behaviour = script ? AddScriptComponent(gameObject, *script) : nullptr;
    if (!behaviour)
    {
        *error = std::string("the rig wants the script class ") + className;
        return nullptr;
    }
    made.push_back(behaviour);
    return behaviour;
}

// The rotation about X that turns +Z along the segment (which lies in a plane of constant X).
Quaternionf RigAlong(const Vector3f& from, const Vector3f& to)
{
    const Vector3f d = to - from;
    // Turning +Z by an angle a about X gives (0, -sin a, cos a), hence the minus on y. A segment
    // pointing straight up has d = (0, 1, 0), which gives atan2(-1, 0) = -90 degrees. A segment of
    // zero length gives no turn.
    return AxisAngleToQuaternion(Vector3f(1, 0, 0), std::atan2(-d.y, d.z));
}

// The part common to the rig's joints. The joint is added to one object and `connected` is the
// body at its other side; the anchor is in the space of the object that carries the joint. The
// axis is X, the one the bodies may turn about.
JointDescription RigJoint(Rigidbody* connected, const Vector3f& anchor)
{
    JointDescription joint;
    joint.connectedBody = connected;
    joint.anchor = anchor;
    joint.axis = Vector3f(1, 0, 0);
    return joint;
}

// The neck, hips and shoulders share this shape of limits: separate low and high twist, and one
// swing value for both swing axes.
CharacterJointDescription RigLimits(const SoftJointLimit& low, const SoftJointLimit& high, const SoftJointLimit& swing)
{
    CharacterJointDescription limits;
    limits.lowTwistLimit = low;
    limits.highTwistLimit = high;
    limits.swing1Limit = swing;
    limits.swing2Limit = swing;
    return limits;
}

// Turns a list into a script array field, keeping its order. An empty list gives an empty
// sequence, so a rig without voice clips still writes that field.
ScriptFieldValue RigObjects(const std::vector<Object*>& objects)
{
    std::vector<ScriptFieldValue> items;
    for (Object* object : objects)
        items.push_back(ScriptFieldValue::ObjectReference(object));
    return ScriptFieldValue::Sequence(items);
}

// Call it after the last vertex is added, as both arrays take their size from the vertices. The
// one shared uv makes a texture contribute the same sample everywhere, so parts on the same
// material differ only by vertex colour.
void RigColoured(MeshDescription& mesh, const float colour[3])
{
    mesh.colors.assign(mesh.vertices.size(), ColorRGBAf(colour[0], colour[1], colour[2], 1.0f));
    mesh.uv.assign(mesh.vertices.size(), Vector2f(0.5f, 0.5f));
}
} // namespace

// Static and dynamic friction are equal, so a resting limb breaks loose at the same force that
// slows it while sliding.
PhysicMaterialDescription BikeRiderMaterial()
{
    PhysicMaterialDescription material;
    material.name = "Rider";
    material.dynamicFriction = kRiderFriction;
    material.staticFriction = kRiderFriction;
    material.bounciness = kRiderBounciness;
    return material;
}

// Two copies of the six-corner profile make 12 vertices: 0 to 5 on the -X side and 6 to 11 on the
// +X side, so corner i faces corner i + 6. The triangles come to 2 * 4 for the caps and 6 * 2 for
// the rim, 20 in all.
Mesh* MakeBikeFrameMesh(std::string* error)
{
    // A side profile (z, y) extruded across X: caps fanned from the first
    // corner (the profile is convex), then a quad per edge.
    const float profile[][2] = {{-0.65f, 0.0f}, {-0.6f, -0.15f}, {0.6f, -0.15f},
                                {0.7f, 0.05f},  {0.5f, 0.15f},   {-0.4f, 0.15f}};
    const uint32_t corners = sizeof(profile) / sizeof(profile[0]);
    const float halfWidth = 0.15f;
    MeshDescription mesh;
    mesh.name = "Bike Frame";
    mesh.submeshes.resize(1);
    std::vector<uint32_t>& triangles = mesh.submeshes[0];
    for (const float side : {-halfWidth, halfWidth})
    {
        // The first corner of this side's copy, 0 and then 6. The fan on the first side is
        // (0,1,2), (0,2,3), (0,3,4), (0,4,5). A profile that is not convex would need another way
        // of cutting the caps.
        const uint32_t base = uint32_t(mesh.vertices.size());
        for (const auto& corner : profile)
            mesh.vertices.emplace_back(side, corner[1], corner[0]);
        for (uint32_t i = 1; i + 1 < corners; ++i)
            triangles.insert(triangles.end(), {base, base + i, base + i + 1});
    }
    for (uint32_t i = 0; i < corners; ++i)
    {
        // Wraps round for the closing edge: i = 5 gives j = 0 and the triangles (5,0,6) and
        // (5,6,11).
        const uint32_t j = (i + 1) % corners;
        triangles.insert(triangles.end(), {i, j, corners + j, i, corners + j, corners + i});
    }
    RigColoured(mesh, kBikeFrameColour);
    return BuildMesh(mesh, error);
}

// A flat disc without thickness in the plane x = 0, with 25 vertices and 24 triangles. It uses the
// same radius as the wheel's sphere collider, so the drawn rim meets the ground where the physics
// does.
Mesh* MakeBikeWheelMesh(std::string* error)
{
    // A disc in the bike's plane, fanned from its centre.
    constexpr uint32_t kSegments = 24;
    MeshDescription mesh;
    mesh.name = "Bike Wheel";
    mesh.vertices.emplace_back(0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < kSegments; ++i)
    {
        // Steps of 15 degrees from +Z towards +Y: i = 0 is the front of the rim and i = 6, at 90
        // degrees, the top.
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(kSegments);
        mesh.vertices.emplace_back(0.0f, kRigWheelRadius * std::sin(angle), kRigWheelRadius * std::cos(angle));
    }
    mesh.submeshes.resize(1);
    // Vertex 0 is the centre, so rim point i is vertex 1 + i. The remainder closes the circle: i =
    // 23 gives (0, 24, 1).
    for (uint32_t i = 0; i < kSegments; ++i)
        mesh.submeshes[0].insert(mesh.submeshes[0].end(), {0u, 1 + i, 1 + (i + 1) % kSegments});
    RigColoured(mesh, kBikeWheelColour);
    return BuildMesh(mesh, error);
}

// `size` holds full edge lengths and the box is centred on the origin, as the capsules it stands
// for are centred on their nodes.
Mesh* MakeColouredBoxMesh(const std::string& name, const Vector3f& size, const float colour[3], std::string* error)
{
    MeshDescription mesh;
    mesh.name = name;
    const Vector3f half = size * 0.5f;
    // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is binary 101, so it lies at (+x, -y, +z). The index list below depends on this
    // numbering.
    for (int corner = 0; corner < 8; ++corner)
        mesh.vertices.emplace_back(corner & 1 ? half.x : -half.x, corner & 2 ? half.y : -half.y,
                                   corner & 4 ? half.z : -half.z);
    // Two triangles per face, in the order -Z, +Z, -Y, +Y, -X, +X. Seen from outside, the faces
    // are wound the same way round.
    mesh.submeshes.push_back(
        {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
    RigColoured(mesh, colour);
    return BuildMesh(mesh, error);
}

// Fills `meshes` in the order in which MakeBikeRig uses them up; changing the order here gives
// parts the wrong shape and colour. On failure the meshes made so far stay in the vector.
bool MakeRiderMeshes(std::vector<Mesh*>& meshes, std::string* error)
{
    // Jacket, helmet, sleeves, forearms and trousers: each part its own
    // colour, none of them the frame's red or the wheels' grey.
    const float torso[3] = {30.0f / 255.0f, 90.0f / 255.0f, 200.0f / 255.0f};
    const float head[3] = {240.0f / 255.0f, 200.0f / 255.0f, 40.0f / 255.0f};
    const float upperArm[3] = {60.0f / 255.0f, 150.0f / 255.0f, 230.0f / 255.0f};
    const float forearm[3] = {230.0f / 255.0f, 170.0f / 255.0f, 130.0f / 255.0f};
    const float leg[3] = {20.0f / 255.0f, 40.0f / 255.0f, 90.0f / 255.0f};
    // MakeBikeRig counts from index 0, so older entries would shift every part. This drops the
    // pointers only and destroys no mesh.
    meshes.clear();
    // The parts' capsules: the torso and the head along their Y axis, the
    // limbs along Z.
    const auto add = [&](const std::string& name, const Vector3f& size, const float colour[3]) {
        Mesh* mesh = MakeColouredBoxMesh(name, size, colour, error);
        if (mesh)
            meshes.push_back(mesh);
        return mesh != nullptr;
    };
    if (!add("Rider Torso", Vector3f(2.0f * kRiderTorsoRadius, kRiderTorsoLength, 2.0f * kRiderTorsoRadius), torso) ||
        !add("Rider Head", Vector3f(2.0f * kRiderHeadRadius, kRiderHeadLength, 2.0f * kRiderHeadRadius), head))
        return false;
    for (const RiderLimbChain& chain : kRiderLimbs)
        for (const RiderLimb* limb : {&chain.upper, &chain.lower})
        {
            // A null name marks a limb made of one part. MakeBikeRig skips the same lower part,
            // which keeps its mesh counter in step.
            if (!limb->name)
                continue;
            const float width = 2.0f * limb->radius;
            // Adds a radius at each end, like the capsule: points 0.4 apart with a radius of 0.05
            // give a box 0.5 long.
            const float length = Magnitude(limb->to - limb->from) + width;
            // Both parts of a hip chain get the trousers' colour; otherwise the upper part is a
            // sleeve and the lower one a forearm.
            if (!add(std::string("Rider ") + limb->name, Vector3f(width, width, length),
                     chain.hip              ? leg
                     : limb == &chain.upper ? upperArm
                                            : forearm))
                return false;
        }
    return true;
}

// A round white dot whose alpha fades from the middle to the edge.
Texture2D* MakeSmokeTexture(std::string* error)
{
    Texture2DDescription dot;
    dot.name = "Smoke";
    dot.width = kRigSmokeTextureSize;
    dot.height = kRigSmokeTextureSize;
    dot.format = kTexFormatRGBA32;
    // Clamping keeps filtering at the border from mixing in texels from the opposite edge.
    dot.settings.m_WrapMode = kTexWrapClamp;
    dot.pixels.resize(size_t(kRigSmokeTextureSize) * kRigSmokeTextureSize * 4u);
    // 7.5 for 16 texels, between the two middle ones. The four middle texels are therefore the
    // densest, with an alpha of 231 rather than 255.
    const float centre = float(kRigSmokeTextureSize - 1) * 0.5f;
    for (int y = 0; y < kRigSmokeTextureSize; ++y)
        for (int x = 0; x < kRigSmokeTextureSize; ++x)
        {
            const float dx = (float(x) - centre) / centre, dy = (float(y) - centre) / centre;
            // The clamp matters outside the circle: the corner texel has dx = dy = -1, a distance
            // of 1.41 and so a density of -0.41, which would not fit the unsigned byte.
            const float density = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            uint8_t* pixel = &dot.pixels[(size_t(y) * kRigSmokeTextureSize + size_t(x)) * 4u];
            // Plain white leaves the smoke's grey to the particle colours.
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = uint8_t(std::lround(density * 255.0f));
        }
    return BuildTexture2D(dot, error);
}

// Returns the root, or null with `error` filled. After a failure the objects made so far remain in
// `made` for the caller to destroy. `error`, the script table, the frame and wheel meshes and the
// shared material are used without a null check, so they must be set.
Transform* MakeBikeRig(BuiltObjects& made, const BikeRigAssets& assets, const Vector3f& position, bool active,
                       std::string* error)
{
    // Marks where this rig's entries begin, since `made` may already hold other objects; the
    // activation loop at the end starts here.
    const size_t firstMade = made.size();
    const int32_t bikeLayer = assets.bikeLayer, riderLayer = assets.riderLayer;
    // Fills in a general message only when a helper has not already left a more exact one.
    const auto failed = [error](const std::string& what) -> Transform* {
        if (error->empty())
            *error = "cannot make the rig's " + what;
        return nullptr;
    };
    Transform* root = MakeGameNode(made, "Bike and Rider", nullptr, position, 0);
    if (!root)
        return failed("root");

    // The bike.
    Transform* bike = MakeGameNode(made, "Bike", root, Vector3f(0, 0, 0), bikeLayer);
    Transform* frame = bike ? MakeGameNode(made, "Frame", bike, Vector3f(0, kRigFrameHeight, 0), bikeLayer) : nullptr;
    if (!frame)
        return failed("frame");
    Velto::GameObject& frameObject = *frame->GetGameObject();
    RigidbodyDescription planar;
    // The bike and its wheels: no movement along X, rotation about X only.
    planar.constraints = assets.wheelConstraints;
    // One description serves every body of the bike and the rider: the constraints stay and the
    // mass is set anew before each AddRigidbody. A part that forgot to set it would take the mass
    // of the part before.
    planar.mass = kRigFrameMass;
    Rigidbody* frameBody = RigKeep(AddRigidbody(frameObject, planar), made);
    ColliderDescription box;
    box.size = kRigFrameBoxSize;
    ColliderDescription steering;
    steering.center = kRigSteeringCentre;
    steering.size = kRigSteeringSize;
    if (!frameBody || !RigKeep(AddCollider(frameObject, box), made) ||
        !RigKeep(AddCollider(frameObject, steering), made) ||
        !RigDrawn(frameObject, *assets.frameMesh, *assets.material, made))
        return failed("frame's components");
    // A null seat is noticed only further down, together with the rider's spine and neck.
    Transform* seat = MakeGameNode(made, "Seat", frame, kRigSeatPoint, bikeLayer);

    // Index 0 is the rear wheel and 1 the front; the bike script's driveWheel and freeWheel fields
    // rely on this.
    Rigidbody* wheels[2] = {nullptr, nullptr};
    const char* wheelNames[2] = {"Rear Wheel", "Front Wheel"};
    for (int i = 0; i < 2; ++i)
    {
        // kRigWheelBase is the distance from the frame's centre to one axle, so the axles are
        // twice that apart.
        const float z = i == 0 ? -kRigWheelBase : kRigWheelBase;
        // The frame's height cancels out: in the root's space the centre lies at kRigWheelRadius,
        // so the tyre just touches y = 0.
        Transform* wheel =
            MakeGameNode(made, wheelNames[i], frame, Vector3f(0.0f, kRigWheelRadius - kRigFrameHeight, z), bikeLayer);
        if (!wheel)
            return failed("wheel");
        Velto::GameObject& wheelObject = *wheel->GetGameObject();
        planar.mass = kRigWheelMass;
        wheels[i] = RigKeep(AddRigidbody(wheelObject, planar), made);
        ColliderDescription tyre;
        // In the bike's plane a sphere has the same outline as the drawn disc, so it rolls alike.
        tyre.kind = kBuilderSphereCollider;
        tyre.radius = kRigWheelRadius;
        // The zero anchor is the wheel's own centre, so the wheel turns about its axle on the
        // frame.
        if (!wheels[i] || !RigKeep(AddCollider(wheelObject, tyre), made) ||
            !RigKeep(AddHingeJoint(wheelObject, RigJoint(frameBody, Vector3f(0, 0, 0)), HingeJointDescription()),
                     made) ||
            !RigDrawn(wheelObject, *assets.wheelMesh, *assets.material, made))
            return failed("wheel's components");
    }

    // The exhaust blows backwards: its local +Z is the bike's -Z.
    Transform* exhaust = MakeGameNode(made, "Exhaust", frame, kRigExhaustPoint, bikeLayer,
                                      AxisAngleToQuaternion(Vector3f(0, 1, 0), std::numbers::pi_v<float>));
    auto* emitter = exhaust ? AttachGameComponent<EllipsoidParticleEmitter>(CLASS_EllipsoidParticleEmitter,
                                                                            *exhaust->GetGameObject(), made)
                            : nullptr;
    auto* animator =
        exhaust ? AttachGameComponent<ParticleAnimator>(CLASS_ParticleAnimator, *exhaust->GetGameObject(), made)
                : nullptr;
    if (!emitter || !animator)
        return failed("exhaust");
    // Minimum and maximum are equal, which keeps the idle rate steady.
    emitter->GetSettingsInternal().minEmission = kRigExhaustIdleEmission;
    emitter->GetSettingsInternal().maxEmission = kRigExhaustIdleEmission;
    emitter->GetSettingsInternal().minEnergy = kRigExhaustMinEnergy;
    emitter->GetSettingsInternal().maxEnergy = kRigExhaustMaxEnergy;
    // Along the exhaust's own +Z, which its half turn about Y points to the back of the bike.
    emitter->GetSettingsInternal().localVelocity = Vector3f(0.0f, 0.0f, kRigExhaustIdleSpeed);
    emitter->GetSettingsInternal().minSize = kRigSmokeSize;
    emitter->GetSettingsInternal().maxSize = kRigSmokeSize;
    emitter->SetEllipsoid(Vector3f(kRigExhaustSpread, kRigExhaustSpread, kRigExhaustSpread));
    animator->GetSettingsInternal().sizeGrow = kRigSmokeGrowth;
    for (int i = 0; i < 5; ++i)
        animator->GetSettingsInternal().colorAnimation[i] = kRigSmokeColours[i];
    auto* smoke = AttachGameComponent<ParticleRenderer>(CLASS_ParticleRenderer, *exhaust->GetGameObject(), made);
    if (!smoke || !assets.smokeMaterial)
        return failed("exhaust's smoke");
    // Comes before the settings below, which it would otherwise overwrite.
    smoke->ResetToDefaults();
    smoke->maxParticleSize = kRigSmokeMaxScreenSize;
    smoke->SetMaterialCount(1);
    smoke->SetMaterial(0, PPtr<Velto::Material>(assets.smokeMaterial));

    MonoBehaviour* bikeScript = RigBehaviour(frameObject, assets, "BikeBodyController", made, error);
    if (!bikeScript)
        return nullptr;

    // The rider.
    Transform* rider = MakeGameNode(made, "Rider", root, Vector3f(0, 0, 0), 0);
    // The rider hangs under the root, not under the frame, and only joints tie it to the bike. Its
    // node sits at the root's origin, so rider positions can be read in the root's space.
    Transform* torso = rider ? MakeGameNode(made, "Torso", rider, kRiderTorso, riderLayer) : nullptr;
    if (!torso)
        return failed("rider");
    // Collected as the parts are made and handed to the rider script at the end: hips go into
    // twistJoints, shoulders into bendJoints, the torso's hinge into leanHinges.
    std::vector<Object*> riderBodies, twistJoints, bendJoints, leanHinges;
    // The direction is the capsule's axis: 1 for Y, used by the torso and head, and 2 for Z, used
    // by the limbs.
    const auto capsule = [&made](Velto::GameObject& part, float radius, float length, int32_t direction) {
        ColliderDescription shape;
        shape.kind = kBuilderCapsuleCollider;
        shape.radius = radius;
        shape.height = length;
        shape.direction = direction;
        return RigKeep(AddCollider(part, shape), made) != nullptr;
    };
    Velto::GameObject& torsoObject = *torso->GetGameObject();
    planar.mass = kRiderTorsoMass;
    Rigidbody* torsoBody = RigKeep(AddRigidbody(torsoObject, planar), made);
    // The spring and damper hold the torso up on the seat while letting it lean. The hinge's
    // anchor is half a torso length down, at the torso's foot.
    HingeJointDescription lean;
    lean.useSpring = true;
    lean.spring.spring = kRiderLeanSpring;
    lean.spring.damper = kRiderLeanDamper;
    Velto::HingeJoint* leanHinge = RigKeep(
        AddHingeJoint(torsoObject, RigJoint(frameBody, Vector3f(0.0f, -kRiderTorsoLength * 0.5f, 0.0f)), lean), made);
    // Advances by one with each drawn part, so drawnPart must be called once per part and in the
    // order of MakeRiderMeshes.
    size_t riderMesh = 0;
    const auto drawnPart = [&](Velto::GameObject& part) {
        // Too few meshes make the part fail instead of reading past the end of the list.
        return riderMesh < assets.riderMeshes.size() &&
               RigDrawn(part, *assets.riderMeshes[riderMesh++], *assets.material, made);
    };
    if (!torsoBody || !capsule(torsoObject, kRiderTorsoRadius, kRiderTorsoLength, 1) || !leanHinge ||
        !drawnPart(torsoObject) || !RigBehaviour(torsoObject, assets, "LayerProbe", made, error))
        return failed("torso");
    riderBodies.push_back(torsoBody);
    leanHinges.push_back(leanHinge);
    // The spine and neck are empty nodes that move with the torso: the rider script gets the spine
    // as riderRoot, the neck's setup script gets the neck as its reference.
    Transform* spine = MakeGameNode(made, "Spine", torso, Vector3f(0, 0, 0), riderLayer);
    Transform* neck = MakeGameNode(made, "Neck", torso, kRiderNeck, riderLayer);
    if (!spine || !neck || !seat)
        return failed("rider's reference points");

    // The head: written roughly in place; at start its neck joint is placed
    // from the torso's neck point and keeps the setup's limits.
    Transform* head = MakeGameNode(made, "Head", rider, kRiderTorso + kRiderNeck + kRiderHeadOffset, riderLayer);
    if (!head)
        return failed("head");
    Velto::GameObject& headObject = *head->GetGameObject();
    planar.mass = kRiderHeadMass;
    Rigidbody* headBody = RigKeep(AddRigidbody(headObject, planar), made);
    Velto::CharacterJoint* neckHinge =
        RigKeep(AddCharacterJoint(headObject, RigJoint(torsoBody, Vector3f(0.0f, -kRiderHeadLength * 0.5f, 0.0f)),
                                  RigLimits(kRiderNeckLow, kRiderNeckHigh, kRiderSwing)),
                made);
    // The body, axis and anchor repeat those of the neck joint made just above, so change both
    // places together.
    std::vector<ScriptField> neckFields(4);
    neckFields[0] = {"reference", ScriptFieldValue::ObjectReference(neck)};
    neckFields[1] = {"connectedBody", ScriptFieldValue::ObjectReference(torsoBody)};
    neckFields[2] = {"axis", ScriptFieldValue::Vector(std::vector<float>{1.0f, 0.0f, 0.0f})};
    neckFields[3] = {"anchor", ScriptFieldValue::Vector(std::vector<float>{0.0f, -kRiderHeadLength * 0.5f, 0.0f})};
    MonoBehaviour* neckSetup = neckHinge ? RigBehaviour(headObject, assets, "RiderJointSetup", made, error) : nullptr;
    // The order counts: neckSetup is tested before SetScriptFields dereferences it.
    if (!headBody || !capsule(headObject, kRiderHeadRadius, kRiderHeadLength, 1) || !neckSetup ||
        !drawnPart(headObject) || !RigBehaviour(headObject, assets, "LayerProbe", made, error) ||
        !SetScriptFields(*neckSetup, neckFields, error))
        return failed("head's components");
    riderBodies.push_back(headBody);

    // Arms and legs: jointed to the torso at one end, gripping the frame at
    // the other. They start on the default layer, without a probe: a hand or
    // a foot touching the ground is no crash.
    const auto limbPart = [&](const RiderLimb& limb, Rigidbody*& body, float& length) -> Velto::GameObject* {
        length = Magnitude(limb.to - limb.from);
        // The node sits at the middle of the segment with +Z running from `from` to `to`. The ends
        // are then at minus and plus half the length on local Z: for a length of 0.4, at -0.2 and
        // 0.2.
        Transform* part =
            MakeGameNode(made, limb.name, rider, (limb.from + limb.to) * 0.5f, 0, RigAlong(limb.from, limb.to));
        if (!part)
            return nullptr;
        planar.mass = limb.mass;
        body = RigKeep(AddRigidbody(*part->GetGameObject(), planar), made);
        // The extra radius at each end puts the centres of the capsule's round ends on the limb's
        // two end points.
        if (!body || !capsule(*part->GetGameObject(), limb.radius, length + 2.0f * limb.radius, 2) ||
            !drawnPart(*part->GetGameObject()))
            return nullptr;
        riderBodies.push_back(body);
        return part->GetGameObject();
    };
    HingeJointDescription elbow;
    elbow.useLimits = true;
    elbow.limits.min = -kRiderElbowLimit;
    elbow.limits.max = kRiderElbowLimit;
    for (const RiderLimbChain& chain : kRiderLimbs)
    {
        Rigidbody* upperBody = nullptr;
        float upperLength = 0.0f;
        Velto::GameObject* upper = limbPart(chain.upper, upperBody, upperLength);
        // The anchor at minus half the length is the limb's `from` end, where it meets the torso.
        Velto::CharacterJoint* joint =
            upper ? RigKeep(AddCharacterJoint(*upper, RigJoint(torsoBody, Vector3f(0.0f, 0.0f, -upperLength * 0.5f)),
                                              chain.hip
                                                  ? RigLimits(RiderHipLow(assets), RiderHipHigh(assets), kRiderSwing)
                                                  : RigLimits(kRiderShoulderLow, kRiderShoulderHigh, kRiderSwing)),
                            made)
                  : nullptr;
        if (!joint)
            return failed(std::string(chain.upper.name) + "'s components");
        (chain.hip ? twistJoints : bendJoints).push_back(joint);
        // A limb of one part grips the frame itself. When there is a lower part, it takes over
        // both the object and the length, so the grip below lands on the far end of the chain.
        Velto::GameObject* gripping = upper;
        float gripLength = upperLength;
        if (chain.lower.name)
        {
            Rigidbody* lowerBody = nullptr;
            gripping = limbPart(chain.lower, lowerBody, gripLength);
            if (!gripping ||
                !RigKeep(AddHingeJoint(*gripping, RigJoint(upperBody, Vector3f(0.0f, 0.0f, -gripLength * 0.5f)), elbow),
                         made))
                return failed(std::string(chain.lower.name) + "'s components");
        }
        // Hinges the limb's far end to the frame, which closes a loop of frame, torso and limb: as
        // the torso leans, hands and feet stay put and the limb has to follow.
        if (!RigKeep(AddHingeJoint(*gripping, RigJoint(frameBody, Vector3f(0.0f, 0.0f, gripLength * 0.5f)),
                                   HingeJointDescription()),
                     made))
            return failed(std::string(chain.upper.name) + "'s grip");
    }

    // The scripts' fields, once every part exists.
    std::vector<Object*> voices(assets.voiceClips.begin(), assets.voiceClips.end());
    // Copied into lists of Object pointers because RigObjects takes those, and a vector of a
    // derived pointer type does not convert.
    std::vector<Object*> impacts(assets.impactClips.begin(), assets.impactClips.end());
    MonoBehaviour* riderScript = RigBehaviour(*rider->GetGameObject(), assets, "RiderController", made, error);
    if (!riderScript)
        return nullptr;
    std::vector<ScriptField> bikeFields;
    bikeFields.push_back({"exhaust", ScriptFieldValue::ObjectReference(emitter)});
    bikeFields.push_back({"freeWheel", ScriptFieldValue::ObjectReference(wheels[1])});
    bikeFields.push_back({"driveWheel", ScriptFieldValue::ObjectReference(wheels[0])});
    bikeFields.push_back({"engineClip", ScriptFieldValue::ObjectReference(assets.engineClip)});
    std::vector<Object*> jumpBodies;
    // The torso alone; the head and limbs follow it through their joints.
    jumpBodies.push_back(torsoBody);
    std::vector<ScriptField> riderFields;
    riderFields.push_back({"riderRoot", ScriptFieldValue::ObjectReference(spine)});
    riderFields.push_back({"riderAnchor", ScriptFieldValue::ObjectReference(seat)});
    riderFields.push_back({"bike", ScriptFieldValue::ObjectReference(bikeScript)});
    // None of the colliders above is given this material; the script receives the reference.
    riderFields.push_back({"riderMaterial", ScriptFieldValue::ObjectReference(assets.riderMaterial)});
    riderFields.push_back({"voiceClips", RigObjects(voices)});
    riderFields.push_back({"impactClips", RigObjects(impacts)});
    riderFields.push_back({"twistJoints", RigObjects(twistJoints)});
    riderFields.push_back({"bendJoints", RigObjects(bendJoints)});
    riderFields.push_back({"leanHinges", RigObjects(leanHinges)});
    riderFields.push_back({"jumpBodies", RigObjects(jumpBodies)});
    riderFields.push_back({"crashCameraTarget", ScriptFieldValue::ObjectReference(torso)});
    if (!SetScriptFields(*bikeScript, bikeFields, error) || !SetScriptFields(*riderScript, riderFields, error))
        return nullptr;

    // Sets the flag on each game object of this rig, not on the root alone. `made` also holds
    // components, so the class check is what makes the cast valid.
    for (size_t i = firstMade; i < made.size(); ++i)
        if (made[i]->GetClassID() == CLASS_GameObject)
            static_cast<Velto::GameObject*>(made[i])->SetIsActiveInternal(active);
    return root;
}
