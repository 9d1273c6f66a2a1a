/*
 * Sweeps each particle's last step with a ray and rewrites the ones that hit, in place in the
 * emitter's array. The member overload only passes its settings and game object to the static one,
 * which does the work. Local-space particles go through world space for the cast and come back
 * afterwards, and particles that survive a hit widen the emitter's bounds.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"

VELTO_IMPLEMENT_CLASS(WorldParticleCollider)

namespace
{
Vector3f ReflectVector(const Vector3f& v, const Vector3f& n)
{
    // With a unit n this flips the part of v along n and keeps the length: (1, -2, 0) against (0,
    // 1, 0) has dot -2 and becomes (1, 2, 0).
    return v - n * (2.0f * Dot(v, n));
}

void SendCollisionMessage(Velto::GameObject& to, Velto::GameObject* other)
{
    MessageData data = MessageData::FromObject(other, CLASS_GameObject);
    to.DispatchMessage(kOnParticleCollision, data);
}
} // namespace

WorldParticleCollider::WorldParticleCollider(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode)
{
}

WorldParticleCollider::~WorldParticleCollider() = default;

void WorldParticleCollider::UpdateParticleCollisions(ParticleArray& particles, ParticleSystemInfo& info,
                                                     float deltaTime)
{
    if (Velto::GameObject* owner = GetGameObject())
        UpdateParticleCollisions(m_Settings, *owner, particles, info, deltaTime);
}

void WorldParticleCollider::UpdateParticleCollisions(const WorldParticleColliderSettings& settings,
                                                     Velto::GameObject& owner, ParticleArray& particles,
                                                     ParticleSystemInfo& info, float deltaTime)
{
    GameManager* physics = ManagerTable::GetOrNull(kPhysicsManager);
    if (!physics)
        return;
    // Local-space particles are cast in world space and brought back.
    const bool local = !info.worldSpace;
    // These stay at identity and zero when the owner has no Transform, so local positions are then
    // taken as world positions.
    Matrix3x3f rotation = Matrix3x3f::identity;
    Vector3f translation(0.0f, 0.0f, 0.0f);
    if (local)
    {
        if (Transform* transform = owner.QueryComponent<Transform>())
        {
            const Matrix4x4f tr = transform->GetLocalToWorldMatrixNoScale();
            rotation = Matrix3x3f(tr);
            translation = tr.GetPosition();
        }
    }
    // The transpose equals the inverse only for a pure rotation, hence the matrix without scale
    // above.
    Matrix3x3f inverseRotation = rotation;
    inverseRotation.Transpose();
    const float minKillSpeedSquared = settings.minKillVelocity * settings.minKillVelocity;

    size_t i = 0;
    while (i < particles.size())
    {
        Vector3f position = particles[i].position;
        Vector3f velocity = particles[i].velocity;
        const float size = particles[i].size;
        if (local)
        {
            position = rotation.MultiplyVector3(position) + translation;
            velocity = rotation.MultiplyVector3(velocity);
        }
        const Vector3f step = velocity * deltaTime;
        const Vector3f from = position - step;
        const float distance = Magnitude(step);
        // A step this short, as with a zero deltaTime, gives no usable direction to divide out
        // below.
        if (distance < 1e-5f)
        {
            ++i;
            continue;
        }

        WorldRaycastHit hit;
        const Ray ray(from, step / distance);
        // Half the size is added so that the quad's edge counts, not just its centre: a 0.2 step
        // with size 0.1 casts 0.25.
        if (!physics->Raycast(ray, distance + size * 0.5f, hit, static_cast<int32_t>(settings.collidesWith)))
        {
            ++i;
            continue;
        }

        velocity = ReflectVector(velocity * settings.bounceFactor, hit.normal);
        // Slightly over half the size leaves a small gap to the surface: size 0.1 ends up 0.051
        // away from it.
        position = hit.point + hit.normal * (size * 0.51f);
        if (local)
        {
            position = inverseRotation.MultiplyVector3(position - translation);
            velocity = inverseRotation.MultiplyVector3(velocity);
        }
        particles[i].position = position;
        particles[i].velocity = velocity;

        if (settings.sendCollisionMessage)
        {
            Velto::GameObject* other = hit.collider ? hit.collider->GetGameObject() : nullptr;
            SendCollisionMessage(owner, other);
            if (other)
                SendCollisionMessage(*other, &owner);
            // A receiver may have changed the array.
            if (i >= particles.size())
                break;
        }

        // Taken only after the messages, because a handler that resizes the array would invalidate
        // an earlier reference.
        Particle& p = particles[i];
        p.energy -= settings.collisionEnergyLoss;
        // With minKillVelocity at 0 the speed test cannot pass, so only spent energy kills.
        if (p.energy <= 0.0f || SqrMagnitude(p.velocity) < minKillSpeedSquared)
        {
            // The last particle moved into this slot: examine it next.
            KillParticle(particles, i);
            continue;
        }
        info.bounds.EncapsulatePoint(p.position);
        ++i;
    }
}
