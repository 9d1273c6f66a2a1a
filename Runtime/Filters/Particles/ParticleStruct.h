#pragma once
// The particle record the emitter, its animator, the world collision step and
// the renderer share, and the per-emitter summary they pass along with the
// array.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

struct Particle
{
    // World space, or the emitter's local space when it does not simulate in world space.
    Vector3f position;
    // Units per second, in the same space.
    Vector3f velocity;
    // Edge length of the drawn quad.
    float size;
    // Radians.
    float rotation;
    // Radians per second.
    float angularVelocity;
    // Seconds of life left.
    float energy;
    float startEnergy;
    ColorRGBA32 color;
};

typedef std::vector<Particle> ParticleArray;

// An emitter never holds more particles than this.
constexpr uint32_t kMaxParticleCount = 16250;

struct ParticleSystemInfo
{
    // Box of the particle positions: grown by the emitter with every new
    // particle, rebuilt by the animator every frame.
    MinMaxBox bounds;
    float maxEmitterParticleSize = 0.0f;
    // The largest size a particle can reach (the renderer grows its box by it).
    float maxParticleSize = 0.0f;
    // The emitter's maxEnergy clamped to 0 .. 1e20.
    float maxEnergy = 0.0f;
    bool worldSpace = true;
    // Emission has been switched on since the emitter was last deactivated.
    bool hasEmitted = false;
    bool isEmitting = false;
};

// Removes the particle in constant time: the last one moves into its slot.
inline void KillParticle(ParticleArray& particles, size_t index)
{
    particles[index] = particles.back();
    particles.pop_back();
}
