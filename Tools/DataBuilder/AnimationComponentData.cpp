/*
 * Makes Animation components from a settings struct, writes a file with clips and one animated
 * game object, and prints a component as one line of text. The file function builds a temporary
 * game object, gives it an Animation through the same function other callers use on their own
 * objects, writes everything, then destroys the object again. The describer takes effect once its
 * install function has registered it for the Animation class.
 */
#include "Tools/DataBuilder/AnimationComponentData.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/SerializedFileDump.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

Animation* AddAnimationComponent(Velto::GameObject& gameObject, const AnimationComponentSettings& settings)
{
    auto* animation =
        static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, kCreateObjectDefault));
    for (AnimationClip* clip : settings.clips)
        animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
    animation->SetClip(settings.defaultClip);
    animation->SetWrapMode(settings.wrapMode);
    animation->SetPlayAutomatically(settings.playAutomatically);
    animation->SetAnimatePhysics(settings.animatePhysics);
    animation->SetCullingType(settings.cullingType);
    animation->SetUserAABB(settings.userBounds);
    gameObject.AddComponentInternal(animation);
    return animation;
}

bool WriteAnimatedObjectFile(const std::string& path, const std::string& name,
                             const AnimationComponentSettings& settings)
{
    auto* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    gameObject->ResetToDefaults();
    gameObject->SetName(name.c_str());
    auto* transform =
        static_cast<Velto::Component*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault));
    // The transform goes on before the Animation, so it comes first among the object's components.
    gameObject->AddComponentInternal(transform);
    Animation* animation = AddAnimationComponent(*gameObject, settings);

    SerializedFileWriter writer(path);
    if (settings.resourceImage)
        writer.UseResourceImage(ResourceImage::kResourceImage);
    // Path identifiers follow the order of these AddObject calls. With two clips the clips get 1
    // and 2, the game object 3, the transform 4 and the Animation 5, so moving a call renumbers
    // the file.
    for (AnimationClip* clip : settings.clips)
        writer.AddObject(*clip);
    writer.AddObject(*gameObject);
    writer.AddObject(*transform);
    writer.AddObject(*animation);
    const bool written = writer.WriteToFile(path);
    // Runs whether or not the write succeeded. The clips are not part of this hierarchy and stay
    // with the caller.
    DestroyGameObjectHierarchy(*gameObject);
    return written;
}

std::string DescribeAnimation(Object& object)
{
    // The cast is unchecked, so the object must be an Animation; registration under
    // CLASS_Animation keeps to that.
    auto& animation = static_cast<Animation&>(object);
    const AABB& box = animation.GetUserAABB();
    return FormatString("animation clips %zu wrapMode %d playAutomatically %d animatePhysics %d cullingType %d "
                        "center %g %g %g extent %g %g %g\n",
                        animation.GetClips().size(), animation.GetWrapMode(), animation.GetPlayAutomatically() ? 1 : 0,
                        animation.GetAnimatePhysics() ? 1 : 0, animation.GetCullingType(), double(box.m_Center.x),
                        double(box.m_Center.y), double(box.m_Center.z), double(box.m_Extent.x), double(box.m_Extent.y),
                        double(box.m_Extent.z));
}

void InstallAnimationDescriber()
{
    SetObjectContentDescriber(CLASS_Animation, &DescribeAnimation);
}
