/*
 * Turns the clip text of an animated object into options, the options into animation clips, and
 * those into a game object with a transform and an Animation component in a scene file. The steps
 * run in that order: parsing fills AnimatedObjectOption, MakeAnimatedObjectClips builds the clips
 * before the files are written, and AddAnimatedObject then takes one object's clips by its index.
 * AnimatedObjectClips owns the clips and has to outlive the writing, while the scene objects are
 * handed to the caller's `made` list.
 */
#include "Tools/velto-data/ScriptFolderVerbAnimation.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/AnimationComponentData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
// Matches the exact lower-case word; on an unknown one wrapMode keeps its earlier value.
bool ParseWrapMode(const std::string& text, int32_t& wrapMode)
{
    static const std::pair<const char*, int32_t> kModes[] = {
        {"default", 0}, {"once", 1}, {"loop", 2}, {"pingpong", 4}, {"clampforever", 8}};
    for (const auto& [name, mode] : kModes)
    {
        if (text == name)
        {
            wrapMode = mode;
            return true;
        }
    }
    return false;
}

// Accepts a finite number from zero up that fills the whole text, so "1.5" passes while "1.5s"
// fails because end stops at the "s". value may be overwritten even when the result is false.
bool ParseTime(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value) && value >= 0.0f;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    // getline yields no part after a final separator, so the empty one is added here: "a:b:" gives
    // "a", "b" and "". Empty text gives no parts.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

AnimationClip* MakeClip(const AnimatedClipOption& option)
{
    auto* clip =
        static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, kCreateObjectDefault));
    if (!clip)
        return nullptr;
    clip->SetName(option.name.c_str());
    clip->SetWrapMode(option.wrapMode);
    Vector3Curve position;
    // Position x equals the time in seconds: with an end of 2 the keys are x 0 at 0 and x 2 at 2,
    // and the slope of 1 on both keeps the line between them straight.
    Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)),
                                  Keyframe<Vector3f>(option.end, Vector3f(option.end, 0.0f, 0.0f))};
    for (Keyframe<Vector3f>& key : keys)
        key.inSlope = key.outSlope = Vector3f(1.0f, 0.0f, 0.0f);
    position.curve.Assign(keys, keys + 2);
    position.curve.InvalidateCache();
    clip->GetPositionCurves().push_back(position);
    if (!option.eventFunction.empty())
    {
        AnimationEvent event;
        event.time = option.eventTime;
        event.functionName = option.eventFunction;
        clip->GetEvents().push_back(event);
    }
    clip->AfterLoad(0);
    return clip;
}
} // namespace

// For example "walk:loop:2:0.5:Step" gives a clip "walk" with wrap mode 2, end 2 and an event
// "Step" at 0.5. "-" stands for no clips. option.name must already be set, since the error message
// quotes it.
bool ParseAnimatedClips(const std::string& text, AnimatedObjectOption& option, std::string* error)
{
    option.clips.clear();
    if (text == "-")
        return true;
    for (const std::string& item : Split(text, ','))
    {
        const std::vector<std::string> fields = Split(item, ':');
        AnimatedClipOption clip;
        const bool withEvent = fields.size() == 5;
        // The field count is tested first, so the indexing after it stays in range. A slash is
        // refused because the name becomes the last part of the clip's "object/clip" path.
        bool ok = (fields.size() == 3 || withEvent) && !fields[0].empty() && fields[0].find('/') == std::string::npos &&
                  ParseWrapMode(fields[1], clip.wrapMode) && ParseTime(fields[2], clip.end) && clip.end > 0.0f;
        if (ok && withEvent)
            ok = ParseTime(fields[3], clip.eventTime) && !fields[4].empty();
        if (!ok)
        {
            *error = "the clip \"" + item + "\" of " + option.name +
                     " is not CLIP:WRAP:END[:TIME:FUNCTION] (WRAP: default, once, loop, pingpong or clampforever; "
                     "END above 0)";
            return false;
        }
        clip.name = fields[0];
        if (withEvent)
            clip.eventFunction = fields[4];
        option.clips.push_back(std::move(clip));
    }
    return true;
}

// entries points at these same clips, so destroying through perObject alone frees each one once.
AnimatedObjectClips::~AnimatedObjectClips()
{
    for (const std::vector<AnimationClip*>& clips : perObject)
        for (AnimationClip* clip : clips)
            Object::Destroy(clip);
}

bool MakeAnimatedObjectClips(const std::vector<AnimatedObjectOption>& options, AnimatedObjectClips& made)
{
    for (const AnimatedObjectOption& option : options)
    {
        // An object without clips still gets its empty list, which keeps perObject in step with
        // options. Clips made before a failure stay here for the destructor.
        std::vector<AnimationClip*>& clips = made.perObject.emplace_back();
        for (const AnimatedClipOption& clipOption : option.clips)
        {
            AnimationClip* clip = MakeClip(clipOption);
            if (!clip)
                return false;
            clips.push_back(clip);
            made.entries.emplace_back(option.name + "/" + clipOption.name, clip);
        }
    }
    return true;
}

bool AddAnimatedObject(SerializedFileWriter& level, const std::string& name, const std::vector<AnimationClip*>& clips,
                       std::vector<Object*>& made)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    if (!gameObject)
        return false;
    // Handed over right after creation, so a later failure still leaves it to the caller to
    // destroy.
    made.push_back(gameObject);
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    if (!transform)
        return false;
    made.push_back(transform);
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);

    // Scripts start what plays.
    AnimationComponentSettings settings;
    settings.clips = clips;
    settings.playAutomatically = false;
    made.push_back(AddAnimationComponent(*gameObject, settings));
    // made.back() is the component pushed just above; an identifier of 0 counts as a failed write
    // and stops the rest.
    return level.AddObject(*gameObject) != 0 && level.AddObject(*transform) != 0 && level.AddObject(*made.back()) != 0;
}
