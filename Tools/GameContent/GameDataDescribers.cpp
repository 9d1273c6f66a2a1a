/*
 * Turns loaded objects into short lines of text for the serialized file dump, one describer
 * function for each kind of object. InstallGameDataDescribers ties the functions to class IDs and
 * has to run before a dump that should show these lines. Each describer receives a plain Object
 * and, where it reads it, casts it without a check to the type it was registered for, so the table
 * of class IDs is what keeps the casts valid. Missing parts are written as "none" instead of
 * stopping the dump.
 */
#include "Tools/GameContent/GameDataDescribers.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#endif
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileDump.h"

#include <algorithm>
#include <limits>

namespace
{
// Reading the tag manager has put its tags and layers into the registry.
std::string DescribeTagManager(Object&)
{
    // The object itself is not read: the names come from the shared registry, so the text shows
    // whatever the registry holds at the time of the call.
    std::string text;
    for (const std::string& tag : CollectStoredTags())
        if (!tag.empty())
            text += "tag \"" + tag + "\"\n";
    const LayerNames layers = CollectLayerNames();
    // Starts at the first user layer, which leaves the built-in ones out, and skips layers without
    // a name.
    for (int32_t layer = kFirstUserLayer; layer < kLayerCount; ++layer)
        if (!layers[size_t(layer)].empty())
            text += FormatString("layer %d \"%s\"\n", layer, layers[size_t(layer)].c_str());
    return text;
}

// Writes gravity and the solver's iteration count, then the layers whose collisions are
// restricted.
std::string DescribePhysicsManager(Object& object)
{
    auto& physics = static_cast<PhysicsManager&>(object);
    const Vector3f& gravity = physics.GetGravity();
    std::string text = FormatString("gravity %g %g %g\nsolverIterations %d\n", double(gravity.x), double(gravity.y),
                                    double(gravity.z), physics.GetSolverIterationCount());
    // Only the rows that leave a layer out.
    const std::vector<uint32_t>& matrix = physics.GetLayerCollisionMatrix();
    // Each row has one bit for each of 32 layers, and all ones means that it collides with
    // everything. A row 3 of 0xFFFFFFFE, which leaves out layer 0, prints "layer 3 collides
    // 0xfffffffe".
    for (size_t layer = 0; layer < matrix.size(); ++layer)
        if (matrix[layer] != 0xFFFFFFFFu)
            text += FormatString("layer %zu collides 0x%08x\n", layer, matrix[layer]);
    return text;
}

std::string DescribePhysicMaterial(Object& object)
{
    auto& material = static_cast<PhysicMaterial&>(object);
    // Dynamic friction comes before static, and the combine modes are printed as their stored
    // numbers, friction first.
    return FormatString("friction %g %g bounciness %g combine %d %d\n", double(material.dynamicFriction),
                        double(material.staticFriction), double(material.bounciness), material.frictionCombine,
                        material.bounceCombine);
}

std::string DescribeTimeManager(Object& object)
{
    // %g drops trailing zeros, so a step of 0.02 prints as "fixedDeltaTime 0.02".
    return FormatString("fixedDeltaTime %g\n", double(static_cast<TimeManager&>(object).GetFixedDeltaTime()));
}

std::string DescribePlayerSettings(Object& object)
{
    auto& settings = static_cast<PlayerSettings&>(object);
    // The four flags are printed as 1 or 0 in the order portrait, upside down, landscape right,
    // landscape left; right comes before left.
    return FormatString(
        "defaultScreenOrientation %d autorotate %d %d %d %d\n", settings.defaultScreenOrientation,
        settings.allowedAutorotateToPortrait ? 1 : 0, settings.allowedAutorotateToPortraitUpsideDown ? 1 : 0,
        settings.allowedAutorotateToLandscapeRight ? 1 : 0, settings.allowedAutorotateToLandscapeLeft ? 1 : 0);
}

// References resolve while the dump reads: the parent is named by its game
// object ("none" for a root).
std::string DescribeGameObject(Object& object)
{
    auto& gameObject = static_cast<Velto::GameObject&>(object);
    // A bar under a gate reads: gameObject "Bar" layer 0 active 1 parent "Gate".
    std::string text = FormatString("gameObject \"%s\" layer %d active %d parent ", gameObject.GetName(),
                                    gameObject.GetLayer(), gameObject.IsActive() ? 1 : 0);
    // A missing transform, a transform without a parent and a parent without a game object all end
    // up as "none".
    const Transform* transform = gameObject.QueryComponent<Transform>();
    const Transform* parent = transform ? transform->GetParent() : nullptr;
    const Velto::GameObject* parentObject = parent ? parent->GetGameObject() : nullptr;
    text += parentObject ? FormatString("\"%s\"", parentObject->GetName()) : std::string("none");
    return text + "\n";
}

// A joint: its body's game object, the connected body's ("none" for the
// world), and its anchor and axis in world space, so a rig's joints can be
// held to where its parts meet.
std::string DescribeJoint(Object& object)
{
    // Registered for both hinge and character joints, so it may use only what their common base
    // class offers.
    auto& joint = static_cast<Velto::Joint&>(object);
    const Velto::GameObject* owner = joint.GetGameObject();
    const Transform* transform = owner ? owner->QueryComponent<Transform>() : nullptr;
    // Without a transform the anchor and axis cannot be brought into world space, so nothing else
    // is printed.
    if (!transform)
        return "joint none\n";
    const Rigidbody* connected = joint.GetConnectedBody();
    const Velto::GameObject* other = connected ? connected->GetGameObject() : nullptr;
    // The anchor is a point and moves with the object's position; the axis is a direction and must
    // not, hence the two different calls.
    const Vector3f anchor = transform->TransformPoint(joint.GetAnchor());
    const Vector3f axis = transform->TransformDirection(joint.GetAxis());
    // The temporary string behind c_str() lives until the end of this full expression, so the
    // pointer stays valid during the call. Four fixed decimals keep the lines comparable.
    return FormatString("joint \"%s\" to %s anchor %.4f %.4f %.4f axis %.4f %.4f %.4f\n", owner->GetName(),
                        other ? FormatString("\"%s\"", other->GetName()).c_str() : "none", double(anchor.x),
                        double(anchor.y), double(anchor.z), double(axis.x), double(axis.y), double(axis.z));
}

// A box collider: its game object, whether it is a trigger, and the world
// space box its corners span (lowest corner, then highest), so a level's
// zones can be held to the course they guard.
std::string DescribeBoxCollider(Object& object)
{
    auto& box = static_cast<BoxCollider&>(object);
    const Velto::GameObject* owner = box.GetGameObject();
    const Transform* transform = owner ? owner->QueryComponent<Transform>() : nullptr;
    if (!transform)
        return "box none\n";
    // The limits start inside out, so the first corner replaces both of them.
    const float huge = std::numeric_limits<float>::max();
    Vector3f low(huge, huge, huge), high(-huge, -huge, -huge);
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bits 0, 1 and 2 of `corner` choose the side on x, y and z. Corner 5 is binary 101: +0.5,
        // -0.5, +0.5.
        const Vector3f side(corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f);
        // For a size of (4, 3, 0.5), corner 5 lies (2, -1.5, 0.25) from the box's centre.
        const Vector3f local = box.GetCenter() + Scale(side, box.GetSize());
        // All eight corners are transformed because under a rotation any of them can be the
        // outermost. For a turned box the printed range is therefore larger than the box itself.
        const Vector3f world = transform->TransformPoint(local);
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], world[axis]);
            high[axis] = std::max(high[axis], world[axis]);
        }
    }
    return FormatString("box \"%s\" trigger %d from %.4f %.4f %.4f to %.4f %.4f %.4f\n", owner->GetName(),
                        box.GetIsTrigger() ? 1 : 0, double(low.x), double(low.y), double(low.z), double(high.x),
                        double(high.y), double(high.z));
}

#if VELTO_WITH_MONO
// A script component: its class (with its namespace) and its game object.
std::string DescribeScriptComponent(Object& object)
{
    auto& behaviour = static_cast<MonoBehaviour&>(object);
    // Null when the reference leads to no script; the line then says "script none" but still names
    // the game object.
    const MonoScript* script = behaviour.GetScriptReference().Get();
    const Velto::GameObject* owner = behaviour.GetGameObject();
    std::string text = "script ";
    if (!script)
        text += "none";
    else
    {
        // The dot is added only when there is a namespace: class StartLine in namespace Game
        // prints as "Game.StartLine", and without one as "StartLine".
        const std::string prefix = script->GetNameSpace().empty() ? std::string() : script->GetNameSpace() + ".";
        text += "\"" + prefix + script->GetClassName() + "\"";
    }
    text += owner ? FormatString(" gameObject \"%s\"", owner->GetName()) : std::string(" gameObject none");
    return text + "\n";
}
#endif
} // namespace

// Registers one describer for each class ID. A new entry must pair the ID with a function that
// casts to that very class or to a base of it.
void InstallGameDataDescribers()
{
    SetObjectContentDescriber(CLASS_TagManager, &DescribeTagManager);
    SetObjectContentDescriber(CLASS_PhysicsManager, &DescribePhysicsManager);
    SetObjectContentDescriber(CLASS_PhysicMaterial, &DescribePhysicMaterial);
    SetObjectContentDescriber(CLASS_TimeManager, &DescribeTimeManager);
    SetObjectContentDescriber(CLASS_PlayerSettings, &DescribePlayerSettings);
    SetObjectContentDescriber(CLASS_GameObject, &DescribeGameObject);
    // Both joint classes share one describer, so their lines look alike and do not tell which kind
    // of joint it is.
    SetObjectContentDescriber(CLASS_HingeJoint, &DescribeJoint);
    SetObjectContentDescriber(CLASS_CharacterJoint, &DescribeJoint);
    SetObjectContentDescriber(CLASS_BoxCollider, &DescribeBoxCollider);
#if VELTO_WITH_MONO
    // Without the managed runtime a script component holds no class to name.
    SetObjectContentDescriber(CLASS_MonoBehaviour, &DescribeScriptComponent);
#endif
}
