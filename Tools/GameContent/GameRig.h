#pragma once
// The bike and its rider, as the generator writes them: a root holding the
// bike (layer 9: a frame with the bike's script, two wheels on hinges below
// it, the exhaust) and the rider (a rag doll of capsule bodies on character
// joints, leaning on hinges, gripping the bike with hands and feet), with
// the scripts' fields set. Written into a shared-assets file as a prefab
// (inactive) or placed into a level (active).
#include "Runtime/Math/Vector3.h"
#include "Tools/DataBuilder/PhysicMaterialData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <string>
#include <vector>

class AudioClip;
class Mesh;
class MonoScript;
class PhysicMaterial;
class ParticleEmitter;
class Texture2D;
class Transform;
namespace Velto
{
class Material;
}

// What the rig refers to, made once for the build.
struct BikeRigAssets
{
    Velto::Material* material = nullptr;
    Mesh* frameMesh = nullptr;
    Mesh* wheelMesh = nullptr;
    // The rider's parts, a box each in a colour of its own: the torso, the
    // head, then the limbs' parts in order (left arm's two, right arm's two,
    // left leg, right leg).
    std::vector<Mesh*> riderMeshes;
    PhysicMaterial* riderMaterial = nullptr;
    // The exhaust's smoke: a soft dot, alpha-blended.
    Velto::Material* smokeMaterial = nullptr;
    AudioClip* engineClip = nullptr;
    std::vector<AudioClip*> voiceClips;
    std::vector<AudioClip*> impactClips;
    const std::vector<MonoScript*>* scripts = nullptr;
    int32_t riderLayer = 8;
    int32_t bikeLayer = 9;
    // What the scripts read from the same table: the wheels' constraints,
    // the hips' twist limit and the lean hinge's target.
    int32_t wheelConstraints = 0;
    float twistLimit = 0.0f;
    float leanHingeTarget = 0.0f;
};

// The rider's physic material.
PhysicMaterialDescription BikeRiderMaterial();

// The vertex-coloured shapes the rig and the test course are drawn with.
// The colours are what the screen probes read.
extern const float kBikeWheelColour[3];
extern const float kBikeFrameColour[3];
Mesh* MakeBikeFrameMesh(std::string* error);
Mesh* MakeBikeWheelMesh(std::string* error);
// The rider's part meshes in the order BikeRigAssets keeps them; false with
// the reason when one cannot be made.
bool MakeRiderMeshes(std::vector<Mesh*>& meshes, std::string* error);
// The soft white dot the exhaust's smoke particles are drawn with.
Texture2D* MakeSmokeTexture(std::string* error);
// A box of the size centred on the origin in one colour.
Mesh* MakeColouredBoxMesh(const std::string& name, const Vector3f& size, const float colour[3], std::string* error);

// Makes the rig with its root at `position`, every game object active (a
// level's copy) or inactive (a prefab), for WritePrefab to write. What it
// made goes into `made`. The root's transform, or null with the reason.
Transform* MakeBikeRig(BuiltObjects& made, const BikeRigAssets& assets, const Vector3f& position, bool active,
                       std::string* error);
