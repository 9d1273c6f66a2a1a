#include "Tools/GameContent/GameDataDescribers.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileDump.h"

namespace
{
// Reading the tag manager has put its tags and layers into the registry.
std::string DescribeTagManager(Object&)
{
    std::string text;
    for (const std::string& tag : CollectStoredTags())
        if (!tag.empty())
            text += "tag \"" + tag + "\"\n";
    const LayerNames layers = CollectLayerNames();
    for (int32_t layer = kFirstUserLayer; layer < kLayerCount; ++layer)
        if (!layers[size_t(layer)].empty())
            text += FormatString("layer %d \"%s\"\n", layer, layers[size_t(layer)].c_str());
    return text;
}

std::string DescribePhysicsManager(Object& object)
{
    auto& physics = static_cast<PhysicsManager&>(object);
    const Vector3f& gravity = physics.GetGravity();
    std::string text = FormatString("gravity %g %g %g\nsolverIterations %d\n", double(gravity.x), double(gravity.y),
                                    double(gravity.z), physics.GetSolverIterationCount());
    // Only the rows that leave a layer out.
    const std::vector<uint32_t>& matrix = physics.GetLayerCollisionMatrix();
    for (size_t layer = 0; layer < matrix.size(); ++layer)
        if (matrix[layer] != 0xFFFFFFFFu)
            text += FormatString("layer %zu collides 0x%08x\n", layer, matrix[layer]);
    return text;
}

std::string DescribePhysicMaterial(Object& object)
{
    auto& material = static_cast<PhysicMaterial&>(object);
    return FormatString("friction %g %g bounciness %g combine %d %d\n", double(material.dynamicFriction),
                        double(material.staticFriction), double(material.bounciness), material.frictionCombine,
                        material.bounceCombine);
}

std::string DescribeTimeManager(Object& object)
{
    return FormatString("fixedDeltaTime %g\n", double(static_cast<TimeManager&>(object).GetFixedDeltaTime()));
}

std::string DescribePlayerSettings(Object& object)
{
    auto& settings = static_cast<PlayerSettings&>(object);
    return FormatString("defaultScreenOrientation %d autorotate %d %d %d %d\n", settings.defaultScreenOrientation,
                        settings.allowedAutorotateToPortrait ? 1 : 0,
                        settings.allowedAutorotateToPortraitUpsideDown ? 1 : 0,
                        settings.allowedAutorotateToLandscapeRight ? 1 : 0,
                        settings.allowedAutorotateToLandscapeLeft ? 1 : 0);
}

// Read alone, an object's references lead nowhere: the game object's own
// fields only.
std::string DescribeGameObject(Object& object)
{
    auto& gameObject = static_cast<Velto::GameObject&>(object);
    return FormatString("gameObject \"%s\" layer %d active %d\n", gameObject.GetName(), gameObject.GetLayer(),
                        gameObject.IsActive() ? 1 : 0);
}
} // namespace

void InstallGameDataDescribers()
{
    SetObjectContentDescriber(CLASS_TagManager, &DescribeTagManager);
    SetObjectContentDescriber(CLASS_PhysicsManager, &DescribePhysicsManager);
    SetObjectContentDescriber(CLASS_PhysicMaterial, &DescribePhysicMaterial);
    SetObjectContentDescriber(CLASS_TimeManager, &DescribeTimeManager);
    SetObjectContentDescriber(CLASS_PlayerSettings, &DescribePlayerSettings);
    SetObjectContentDescriber(CLASS_GameObject, &DescribeGameObject);
}
