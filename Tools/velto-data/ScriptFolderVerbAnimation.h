#pragma once
// The animated game objects of `velto-data script-folder`:
//     --animated-object NAME CLIPS
// puts a game object NAME in the first scene with a Transform and an
// Animation that plays nothing by itself and holds the clips of CLIPS in
// order. CLIPS is "-" (no clips) or a comma list of CLIP:WRAP:END[:TIME:FUNCTION]:
// a clip CLIP over (0, END) moving its game object from x = 0 to x = END
// (slopes 1), with the wrap mode WRAP (default, once, loop, pingpong or
// clampforever) and, with TIME and FUNCTION, one event calling FUNCTION at
// TIME. Each clip lives in the first scene's shared assets and is a
// Resources entry "NAME/CLIP", so scripts can reach the clips too.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AnimationClip;
class Object;
class SerializedFileWriter;

struct AnimatedClipOption
{
    std::string name;
    int32_t wrapMode = 0;
    float end = 1.0f;
    // No event when the function is empty.
    float eventTime = 0.0f;
    std::string eventFunction;
};

struct AnimatedObjectOption
{
    std::string name;
    std::vector<AnimatedClipOption> clips;
};

// Reads CLIPS into `option.clips`; false with the reason in `error`.
bool ParseAnimatedClips(const std::string& text, AnimatedObjectOption& option, std::string* error);

// The clips of the options, made before the files are written and destroyed
// after.
struct AnimatedObjectClips
{
    // Per option, its clips in order.
    std::vector<std::vector<AnimationClip*>> perObject;
    // Resources entries ("NAME/CLIP", clip).
    std::vector<std::pair<std::string, Object*>> entries;
    AnimatedObjectClips() = default;
    AnimatedObjectClips(const AnimatedObjectClips&) = delete;
    AnimatedObjectClips& operator=(const AnimatedObjectClips&) = delete;
    ~AnimatedObjectClips();
};

// False when a clip cannot be made.
bool MakeAnimatedObjectClips(const std::vector<AnimatedObjectOption>& options, AnimatedObjectClips& made);

// The game object, its Transform and its Animation holding `clips`, added to
// the level writer; the three objects are appended to `made` for the caller to
// destroy after writing. False when one cannot be made or written.
bool AddAnimatedObject(SerializedFileWriter& level, const std::string& name, const std::vector<AnimationClip*>& clips,
                       std::vector<Object*>& made);
