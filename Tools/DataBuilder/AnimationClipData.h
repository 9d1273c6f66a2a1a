#pragma once
// The data builder's animation clips: clips made in code through the class's
// own fields, written into a serialized file with the class's write pass
// (rotation curves plain or packed as each clip says, every curve's keys
// optionally in the file's resource image), and the lines `velto-data dump`
// prints for a clip. The engine classes must be registered
// (InitializeDataBuilderEngine with RegisterAnimationClasses or above).

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <string>
#include <vector>

class AnimationClip;
class Object;

// Writes the clips into a serialized file at `path`, path identifiers 1, 2,
// ... in order. With keysInResourceImage the curves' key blocks go into
// path + ".resourceImage" and the stream holds "ri_size" (key count) and
// "ri_offset" in their place. False (with the file layer's message) when a
// file cannot be written.
bool WriteAnimationClipFile(const std::string& path, const std::vector<AnimationClip*>& clips,
                            bool keysInResourceImage);

// A clip for trying the tools out: a rotation curve on "hip" and one on
// "hip/knee" (0 to 1 s), a position and a scale curve, a float curve on a
// light's intensity and two events. The caller destroys it.
AnimationClip* BuildSampleAnimationClip(const std::string& name, bool compressed);

// A clip made from its keys: curves by path (a float curve also names the
// animated attribute and the class that holds it), each curve's keys in time
// order. The caller destroys it.
struct AnimationClipDescription
{
    template <class T>
    struct Key
    {
        float time;
        T value;
    };
    template <class T>
    struct Curve
    {
        std::string path;
        std::vector<Key<T>> keys;
    };
    struct FloatCurveDescription
    {
        std::string path;
        std::string attribute;
        int32_t classID = 0;
        std::vector<Key<float>> keys;
    };
    std::string name;
    int32_t wrapMode = 0;
    std::vector<Curve<Vector3f>> positions;
    std::vector<Curve<Quaternionf>> rotations;
    std::vector<Curve<Vector3f>> scales;
    std::vector<FloatCurveDescription> floats;
};
AnimationClip* BuildAnimationClip(const AnimationClipDescription& description);

// One line per curve and per event:
//     clip NAME compressed 0|1 sampleRate R wrapMode W range START END
//     rotation|position|scale PATH keys N from T0 to T1 pre P post Q
//     float PATH ATTRIBUTE class C keys N from T0 to T1 pre P post Q
//     event TIME FUNCTION data "DATA" float F int I options O
// (from and to are "-" for a curve without keys).
std::string DescribeAnimationClip(Object& clip);

// Makes `velto-data dump` describe the clips of the files it opens.
void InstallAnimationClipDescriber();
