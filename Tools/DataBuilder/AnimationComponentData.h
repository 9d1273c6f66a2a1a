#pragma once
// The data builder's Animation components: a component made through the
// class's own fields on a game object, a file holding clips and an animated
// game object written with the engine's write pass, and the line
// `velto-data dump` prints for a component. The engine classes must be
// registered (InitializeDataBuilderEngine with RegisterAnimationClasses or above).

#include "Runtime/Geometry/AABB.h"

#include <cstdint>
#include <string>
#include <vector>

class Animation;
class AnimationClip;
class Object;
namespace Velto
{
class GameObject;
}

struct AnimationComponentSettings
{
    // The clip list, one state each at run time.
    std::vector<AnimationClip*> clips;
    // Played automatically; none leaves it empty.
    AnimationClip* defaultClip = nullptr;
    int32_t wrapMode = 0;
    bool playAutomatically = true;
    bool animatePhysics = false;
    int32_t cullingType = 0;
    AABB userBounds{Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)};
    // WriteAnimatedObjectFile only: the file gets a resource image beside it,
    // as one holding clips whose keys go there does.
    bool resourceImage = false;
};

// A new Animation with the settings, added to the game object. The game
// object destroys it.
Animation* AddAnimationComponent(Velto::GameObject& gameObject, const AnimationComponentSettings& settings);

// Writes the clips (path identifiers 1 .. n in order), then a game object
// named `name` (n + 1), its transform (n + 2) and its Animation (n + 3) into
// a serialized file at `path`. False (with the file layer's message) when the
// file cannot be written.
bool WriteAnimatedObjectFile(const std::string& path, const std::string& name,
                             const AnimationComponentSettings& settings);

// One line:
//     animation clips N wrapMode W playAutomatically P animatePhysics A cullingType C center X Y Z extent X Y Z
std::string DescribeAnimation(Object& animation);

// Makes `velto-data dump` describe the Animation components of the files it opens.
void InstallAnimationDescriber();
