// The animation test scenes: a cube moved, recoloured and turned by one
// clip each, and a bar skinned to two bones.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/SkinnedMeshData.h"
#include "Tools/velto-data/TestScenes.h"
#include "Tools/velto-data/Verbs.h"

#include <cmath>
#include <string>

namespace
{
// A camera at (0, 0, -10) looking along +z over the default background, a
// white directional light shining along +z, and a white unit cube at `start`
// lit from the front, whose Animation plays automatically the 1-s Once clip
// named `clipName` that `fillClip` gives its curves.
template <typename FillClip>
void BuildCubeAnimatedByOneClip(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made,
                                const char* clipName, const Vector3f& start, FillClip fillClip)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -10.0f));
    if (!AddDirectionalLight(level, made, Quaternionf(0, 0, 0, 1)))
        return;

    std::string error;
    Object* cube = BuildShapeMesh(true, "Cube");
    Shader* shader = BuildShader(kLitCubeShader, &error);
    auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
    if (!KeepMade(made, {cube, shader, clip}))
        return;
    Velto::Material* material = BuildColorMaterial("White", shader, Opaque(1.0f, 1.0f, 1.0f), made);

    clip->SetName(clipName);
    clip->SetWrapMode(kWrapModeOnce);
    fillClip(*clip);
    ShareAssets(sharedAssets, {cube, shader, material, clip});

    auto* animation = MakeComponent<Animation>(CLASS_Animation, made);
    if (!animation)
        return;
    animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
    animation->SetClip(clip);
    animation->SetPlayAutomatically(true);
    std::vector<Velto::Component*> components = MeshComponents(*cube, *material, made);
    components.push_back(animation);
    (void)AddSceneObject(level, made, "Cube", start, Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1), components);
}

// Lit by the main light from both sides (the bar is a flat strip).
const char kSkinnedBarShader[] = R"(Shader "Test/SkinnedBar" {
    Properties { _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass { Tags { "LightMode" = "ForwardBase" } Cull Off
            Program "vp" { SubProgram "gles " { "!!GLES
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
varying lowp vec4 lit;
#ifdef VERTEX
attribute highp vec4 _glesVertex;
attribute highp vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
void main() {
    gl_Position = glstate_matrix_mvp * _glesVertex;
    highp vec3 n = normalize((_Object2World * vec4(_glesNormal, 0.0)).xyz);
    lit = _Color * _LightColor0 * abs(dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(lit.rgb, 1.0); }
#endif
" } } }
    }
    // Devices without programs: lit per vertex from the front, where the
    // light and every normal of the bar face.
    SubShader {
        Pass { Tags { "LightMode" = "Vertex" } Cull Off Material { Diffuse [_Color] } Lighting On }
    }
})";
} // namespace

// The cube slides from (-2, 0, 0) to (2, 0, 0) while the material's green
// goes from 1 to 0, so it ends magenta at (2, 0, 0).
void BuildAnimatedCube(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    BuildCubeAnimatedByOneClip(
        level, sharedAssets, made, "Slide", Vector3f(-2.0f, 0.0f, 0.0f), [](AnimationClip& clip) {
            Vector3Curve position;
            Keyframe<Vector3f> positions[2] = {Keyframe<Vector3f>(0.0f, Vector3f(-2.0f, 0.0f, 0.0f)),
                                               Keyframe<Vector3f>(1.0f, Vector3f(2.0f, 0.0f, 0.0f))};
            for (Keyframe<Vector3f>& key : positions)
                key.inSlope = key.outSlope = Vector3f(4.0f, 0.0f, 0.0f);
            position.curve.Assign(positions, positions + 2);
            clip.GetPositionCurves().push_back(position);
            FloatCurve green;
            green.classID = CLASS_Material;
            green.attribute = "_Color.g";
            Keyframe<float> greens[2] = {Keyframe<float>(0.0f, 1.0f), Keyframe<float>(1.0f, 0.0f)};
            for (Keyframe<float>& key : greens)
                key.inSlope = key.outSlope = -1.0f;
            green.curve.Assign(greens, greens + 2);
            clip.GetFloatCurves().push_back(green);
        });
}

// The cube, at the origin, turns from the identity to 90 degrees about y with
// straight-line tangents: half-way it stands at 45 degrees, its two visible
// faces each lit by cos 45.
void BuildTurningCube(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    BuildCubeAnimatedByOneClip(level, sharedAssets, made, "Turn", Vector3f(0.0f, 0.0f, 0.0f), [](AnimationClip& clip) {
        const float h = std::sqrt(0.5f);
        const Quaternionf start(0.0f, 0.0f, 0.0f, 1.0f), end(0.0f, h, 0.0f, h);
        QuaternionCurve rotation;
        Keyframe<Quaternionf> rotations[2] = {Keyframe<Quaternionf>(0.0f, start), Keyframe<Quaternionf>(1.0f, end)};
        for (Keyframe<Quaternionf>& key : rotations)
            key.inSlope = key.outSlope =
                Quaternionf(end.x - start.x, end.y - start.y, end.z - start.z, end.w - start.w);
        rotation.curve.Assign(rotations, rotations + 2);
        clip.GetRotationCurves().push_back(rotation);
    });
}

// An orthographic camera of size 2 at (0, 0, -5) over a dark blue
// background and a directional light shining along +z; a flat bar from x -1
// to 1 (0.2 high, facing the camera) skinned to two bones, the root at x -1
// and its child at x 0, which the scene turns 90 degrees about z: the right
// half of the bar stands up from the origin.
void BuildSkinnedBar(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)
{
    (void)AddMainCamera(level, made, Vector3f(0.0f, 0.0f, -5.0f), OrthographicClearTo(DarkBlue(), 2.0f));
    if (!AddDirectionalLight(level, made, Quaternionf::identity()))
        return;

    MeshDescription bar;
    bar.name = "Skinned Bar";
    constexpr int kColumns = 9;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            const float x = -1.0f + 0.25f * float(column);
            bar.vertices.emplace_back(x, row == 0 ? -0.1f : 0.1f, 0.0f);
            bar.normals.emplace_back(0.0f, 0.0f, -1.0f);
            BoneInfluence influence;
            influence.weight[0] = 1.0f;
            influence.boneIndex[0] = x > 0.0f ? 1 : 0;
            bar.skin.push_back(influence);
        }
    std::vector<uint32_t> triangles;
    for (uint32_t c = 0; c + 1 < kColumns; ++c)
        triangles.insert(triangles.end(), {c, c + kColumns, c + 1, c + 1, c + kColumns, c + 1 + kColumns});
    bar.submeshes.push_back(triangles);
    // World to bone at bind time: the root at x -1, the tip at the origin.
    Matrix4x4f rootPose;
    rootPose.SetTranslate(Vector3f(1.0f, 0.0f, 0.0f));
    bar.bindPoses = {rootPose, Matrix4x4f::identity};

    std::string error;
    Mesh* mesh = BuildMesh(bar, &error);
    Shader* shader = BuildShader(kSkinnedBarShader, &error);
    if (!KeepMade(made, {mesh, shader}))
        return;
    Velto::Material* material = BuildColorMaterial("Orange", shader, Opaque(1.0f, 0.5f, 0.0f), made);
    ShareAssets(sharedAssets, {mesh, shader, material});

    SkinnedMeshObjectDescription skinned;
    skinned.name = "Skinned Bar";
    skinned.mesh = PPtr<Mesh>(mesh);
    skinned.materials = {PPtr<Velto::Material>(material)};
    skinned.bones = {
        {"Root", Vector3f(-1.0f, 0.0f, 0.0f), Quaternionf::identity()},
        {"Tip", Vector3f(1.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 3.14159265f / 2.0f)}};
    (void)AddSkinnedMeshObject(level, made, skinned, &error);
}
