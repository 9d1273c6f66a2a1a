#pragma once
// The data builder's legacy particle systems: a game object with a transform,
// an ellipsoid emitter and optionally an animator, made through the engine's
// own classes and added to a level for a SerializedFileWriter to write with
// their write passes. The engine classes must be registered
// (InitializeDataBuilderEngine with RegisterMeshClasses or a registration
// above it; the functions below do it when nothing is registered yet).

#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include <string>
#include <vector>

class Object;
class SerializedFileWriter;

struct ParticleSystemDescription
{
    std::string name;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    ParticleEmitterSettings emitter;
    Vector3f ellipsoid = Vector3f(1.0f, 1.0f, 1.0f);
    float minEmitterRange = 0.0f;
    bool withAnimator = true;
    ParticleAnimatorSettings animator;
    bool autodestruct = false;
    // A particle renderer after the animator, drawing with `material` (an
    // object the caller adds to a file; null: no material slot).
    bool withRenderer = false;
    int32_t stretchParticles = 0;
    float cameraVelocityScale = 0.0f;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    float maxParticleSize = 0.25f;
    UVAnimation uvAnimation;
    PPtr<Velto::Material> material;
};

// Adds the game object (active), its transform, its emitter, its animator
// and its renderer to the level in that order; what it made is appended to `made` for the
// caller to destroy once the files are written. False when an object could
// not be made or added.
bool AddParticleSystem(SerializedFileWriter& level, const ParticleSystemDescription& description,
                       std::vector<Object*>& made);
