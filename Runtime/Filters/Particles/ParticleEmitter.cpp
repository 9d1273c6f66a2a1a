/*
 * Runs the particle emitters once a frame. UpdateAllEmitters walks a global list, which AfterLoad,
 * Deactivate and the setters keep in step with each emitter's active state, and calls Update with
 * one shared delta time. Update refreshes m_Info, emits new particles, and then passes the
 * particle array and m_Info to the animator and the collider before it flags the renderer.
 * Emission goes from UpdateEmission, which decides how many, through Emit, which makes room and
 * works out the emitter's velocity and rotation, to EmitParticles, where the ellipsoid emitter
 * fills in the new entries. The current and previous emitter positions link frames, so they must
 * be reset wherever a jump should not count as movement.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>

VELTO_IMPLEMENT_CLASS(ParticleEmitter)
VELTO_IMPLEMENT_TRANSFER(ParticleEmitter)
VELTO_IMPLEMENT_CLASS(EllipsoidParticleEmitter)
VELTO_IMPLEMENT_TRANSFER(EllipsoidParticleEmitter)

namespace
{
// Meta flag of the settings a user tunes.
constexpr TransferMetaFlags kEmitterTunedSettingFlag = 0x800;
// Keeps the animator's energy * 4 / startEnergy finite: 4e20 is far below the largest float, about
// 3.4e38.
constexpr float kMaxStartEnergy = 1e20f;
// 2 pi as the float the rotation draw uses.
constexpr float kTwoPIFloat = 6.2831855f;

ParticleEmitter::EmitterList gEmitters;

// Values from files size arrays and become counts: NaN and negatives count as
// 0, and nothing may exceed hi, so the integer conversions below are defined.
float ClampCount(float value, float hi)
{
    // Negated because NaN fails every comparison and so lands here too; infinity goes on and comes
    // out as hi.
    if (!(value > 0.0f))
        return 0.0f;
    return std::min(value, hi);
}

float ClampEnergy(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return std::min(value, kMaxStartEnergy);
}

float CurrentDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetDeltaTime() : 0.0f;
}

Matrix3x3f RotationMatrix(const Quaternionf& rotation)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(rotation, m);
    return m;
}
} // namespace

template <class TransferFunction>
void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    // Values are taken over as they are, without range checks; the counts and energies are clamped
    // where they are used. Particles, the emission carry and m_Info are not transferred.
    transfer.SetVersion(2);
    transfer.Transfer(m_Settings.enabled, "m_Enabled", kHideInEditorFlag);
    transfer.Transfer(m_Settings.emit, "m_Emit", kEmitterTunedSettingFlag);
    transfer.Align();
    transfer.Transfer(m_Settings.minSize, "minSize", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.maxSize, "maxSize", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.minEnergy, "minEnergy", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.maxEnergy, "maxEnergy", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.minEmission, "minEmission", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.maxEmission, "maxEmission", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.worldVelocity, "worldVelocity", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.localVelocity, "localVelocity", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.rndVelocity, "rndVelocity", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.emitterVelocityScale, "emitterVelocityScale");
    transfer.Transfer(m_Settings.tangentVelocity, "tangentVelocity");
    transfer.Transfer(m_Settings.angularVelocity, "angularVelocity", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.rndAngularVelocity, "rndAngularVelocity", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.rndRotation, "rndRotation", kEmitterTunedSettingFlag);
    transfer.Transfer(m_Settings.worldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_Settings.oneShot, "m_OneShot");
}

ParticleEmitter::ParticleEmitter(BaseAllocator* allocator, int32_t mode)
    : Velto::Component(allocator, mode), m_EmitterNode(this)
{
}

ParticleEmitter::~ParticleEmitter()
{
    // The list links to a node inside this object, so a node left behind would send
    // UpdateAllEmitters into freed memory.
    m_EmitterNode.RemoveFromList();
}

ParticleEmitter::EmitterList& ParticleEmitter::GetEmitterList()
{
    return gEmitters;
}

void ParticleEmitter::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    const bool active = IsActive();
    if (active)
        ResetEmitterPosition();
    // A one-shot emitter emits only while it has no particles, so clearing them lets it fire again
    // after a load.
    if (m_Settings.oneShot)
        ClearParticles();
    UpdateListMembership(active);
}

void ParticleEmitter::Deactivate(int32_t operation)
{
    Velto::Component::Deactivate(operation);
    // Forgets the earlier emission, so an armed animator that has not yet seen particles waits for
    // a new one before it destroys the game object.
    m_Info.hasEmitted = false;
    UpdateListMembership(false);
}

void ParticleEmitter::UpdateAllEmitters()
{
    const float deltaTime = CurrentDeltaTime();
    EmitterList::Node* node = gEmitters.begin();
    while (node != gEmitters.end())
    {
        // Fetched before the update, so the walk can go on if this emitter leaves the list during
        // its own update.
        EmitterList::Node* next = node->GetNext();
        node->GetData()->Update(deltaTime);
        node = next;
    }
}

Transform* ParticleEmitter::GetTransform() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

void ParticleEmitter::UpdateListMembership(bool active)
{
    // Makes the call repeatable: callers pass the wanted state without checking, and a node is not
    // pushed twice.
    if (active == m_EmitterNode.IsInList())
        return;
    if (active)
        gEmitters.PushBack(m_EmitterNode);
    else
        m_EmitterNode.RemoveFromList();
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.clear();
    UpdateListMembership(IsActive());
}

void ParticleEmitter::SetEmit(bool emit)
{
    if (emit == m_Settings.emit)
        return;
    m_Settings.emit = emit;
    UpdateListMembership(IsActive());
    // Without the reset, the way travelled while emission was off would count as one frame's step,
    // and the first particles would be strewn along it with a burst of inherited speed.
    if (emit)
        ResetEmitterPosition();
}

void ParticleEmitter::ResetEmitterPosition()
{
    Transform* transform = GetTransform();
    if (m_Settings.worldSpace && transform)
        m_EmitterPosition = transform->GetPosition();
    else
        m_EmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_PreviousEmitterPosition = m_EmitterPosition;
}

void ParticleEmitter::Update(float deltaTime)
{
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject || !gameObject->IsActive() || !m_Settings.enabled)
        return;

    // These must be set before emission and the animator, which both read them. maxParticleSize is
    // a starting value that a simulating animator replaces with one that allows for growth.
    m_Info.maxEmitterParticleSize = m_Settings.maxSize;
    m_Info.maxParticleSize = m_Settings.maxSize;
    m_Info.maxEnergy = ClampEnergy(m_Settings.maxEnergy);
    m_Info.worldSpace = m_Settings.worldSpace;
    m_Info.isEmitting = m_Settings.emit;
    if (m_Settings.emit)
        m_Info.hasEmitted = true;

    ParticleAnimator* animator = gameObject->QueryComponent<ParticleAnimator>();
    if (m_Settings.emit)
    {
        // A finished one-shot emitter about to be destroyed does not start over.
        const bool finished =
            animator && m_Settings.oneShot && m_Particles.empty() && animator->ShouldAutodestruct(m_Info);
        if (!finished)
            UpdateEmission(deltaTime);
    }
    // Runs after emission, so new particles are aged and moved in the frame of their birth;
    // InitParticleEnergy allows for that. The emitter itself takes no energy off and removes no
    // dead particles.
    if (animator)
        animator->Update(m_Particles, m_Info, deltaTime);
    if (auto* collider =
            static_cast<WorldParticleCollider*>(gameObject->FindComponentOfClass(WorldParticleCollider::kClassID)))
        collider->UpdateParticleCollisions(m_Particles, m_Info, deltaTime);
    // The renderer refreshes its scene node and bounds this frame.
    if (auto* renderer = static_cast<ParticleRenderer*>(gameObject->FindComponentOfClass(ParticleRenderer::kClassID)))
        renderer->SetPendingUpdate(true);
}

void ParticleEmitter::UpdateEmission(float deltaTime)
{
    const float maxEmission = ClampCount(m_Settings.maxEmission, float(kMaxParticleCount));
    uint32_t capacity;
    if (!m_Settings.oneShot)
    {
        // The most particles alive at once is the rate times the lifetime: 50 a second for 3
        // seconds is 150. Adding almost 1 rounds fractions up, 2.5 to 3, while a whole 150 becomes
        // 151 in float arithmetic.
        const float population = ClampCount(m_Settings.maxEmission * m_Info.maxEnergy, float(kMaxParticleCount));
        capacity = static_cast<uint32_t>(population + 0.99999994f);
    }
    else
    {
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative
        capacity = static_cast<uint32_t>(maxEmission + 0.5f);
    }
    // Needed because that rounding can lift a population already at the limit to one above it.
    capacity = std::min(capacity, kMaxParticleCount);
    m_Particles.reserve(capacity);

    // Particles per second for a continuous emitter, but the size of the whole burst for a
    // one-shot one.
    float rate = GetEngineRandom(kEmissionRateRandom).GetFloatRange(m_Settings.minEmission, m_Settings.maxEmission);
    rate = ClampCount(rate, float(capacity));

    uint32_t count = 0;
    if (!m_Settings.oneShot)
    {
        // The carry keeps slow rates exact: 50 a second at 0.01 s is 0.5 a frame, so one frame
        // emits nothing and the next emits one.
        float due = rate * deltaTime + m_EmissionFraction;
        // A broken delta time or carry must not turn into an undefined count.
        due = ClampCount(due, 4.0e9f);
        count = static_cast<uint32_t>(due);
        m_EmissionFraction = due - float(count);
    }
    else if (m_Particles.empty())
    {
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative
        count = static_cast<uint32_t>(rate + 0.5f);
    }
    // Staying within the reserved capacity spares Emit a reallocation. The carry is already
    // settled, so particles that find no room are dropped and not made up for later.
    const size_t room = m_Particles.capacity() - m_Particles.size();
    count = static_cast<uint32_t>(std::min<size_t>(count, room));

    // Done even when nothing is emitted; otherwise the next emission would take the movement of
    // several frames for that of one.
    if (m_Settings.worldSpace)
    {
        m_PreviousEmitterPosition = m_EmitterPosition;
        if (Transform* transform = GetTransform())
            m_EmitterPosition = transform->GetPosition();
    }
    else
    {
        m_PreviousEmitterPosition = m_EmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    }

    if (count > 0)
        Emit(count, SafeReciprocal(deltaTime));
}

void ParticleEmitter::Emit(uint32_t count, float inverseDeltaTime)
{
    if (count == 0)
        return;
    // Until now the stored position may not be where the emitter stands, and the difference would
    // pass for movement.
    if (m_FirstEmission)
    {
        ResetEmitterPosition();
        m_FirstEmission = false;
    }
    const size_t oldSize = m_Particles.size();
    const size_t newSize = std::min<size_t>(oldSize + size_t(count), kMaxParticleCount);
    if (newSize <= oldSize)
        return;
    m_Particles.resize(newSize);
    Vector3f velocity;
    Matrix3x3f rotation;
    CalculateEmitterFrame(inverseDeltaTime, velocity, rotation);
    EmitParticles(m_Particles, velocity, rotation, static_cast<uint32_t>(oldSize));
}

void ParticleEmitter::EmitFromScript(uint32_t count)
{
    // The reset makes both positions equal and the 0 cancels the movement term, so a scripted
    // burst inherits no speed from the emitter's travel.
    ResetEmitterPosition();
    Emit(count, 0.0f);
}

void ParticleEmitter::CalculateEmitterFrame(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation)
{
    Transform* transform = GetTransform();
    if (m_Settings.worldSpace)
    {
        if (transform)
        {
            m_EmitterPosition = transform->GetPosition();
            rotation = RotationMatrix(transform->GetRotation());
        }
        else
        {
            rotation = Matrix3x3f::identity;
        }
        // Moving 0.2 units in 0.02 s has an inverse delta time of 50 and so a speed of 10; a scale
        // of 0.05 adds 0.5 of it to the particles.
        velocity = rotation.MultiplyVector3(m_Settings.localVelocity) + m_Settings.worldVelocity +
                   (m_EmitterPosition - m_PreviousEmitterPosition) * inverseDeltaTime * m_Settings.emitterVelocityScale;
    }
    else
    {
        // Local particles live in the emitter's own frame, so local vectors need no rotation and
        // the world velocity is turned into that frame instead. Emitter movement adds nothing
        // here.
        rotation = Matrix3x3f::identity;
        const Vector3f world =
            transform ? transform->InverseTransformDirection(m_Settings.worldVelocity) : m_Settings.worldVelocity;
        velocity = m_Settings.localVelocity + world;
    }
}

void ParticleEmitter::InitParticleEnergy(Particle& particle, float deltaTime)
{
    const float energy =
        GetEngineRandom(kParticleEmitterRandom).GetFloatRange(m_Settings.minEnergy, m_Settings.maxEnergy);
    // With a start energy of 3 and a delta time of 0.02, energy becomes 3.021 and is 3.001 after
    // the animator's first step. Its colour position, just over 4, is capped to the birth end of
    // the ramp.
    particle.startEnergy = ClampEnergy(energy);
    // The animator takes dt off in the same frame: a new particle keeps its
    // start energy (and a little) after its first update.
    particle.energy = deltaTime + particle.startEnergy + 0.001f;
}

// ---- EllipsoidParticleEmitter

template <class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", kEmitterTunedSettingFlag);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

EllipsoidParticleEmitter::EllipsoidParticleEmitter(BaseAllocator* allocator, int32_t mode)
    : ParticleEmitter(allocator, mode)
{
}

EllipsoidParticleEmitter::~EllipsoidParticleEmitter() = default;

void EllipsoidParticleEmitter::EmitParticles(ParticleArray& particles, const Vector3f& velocity,
                                             const Matrix3x3f& rotation, uint32_t first)
{
    const float deltaTime = CurrentDeltaTime();
    for (size_t i = first; i < particles.size(); ++i)
    {
        InitParticle(particles[i], velocity, rotation, deltaTime);
        // Grows the box for the new particles only. An animator that simulates starts the box
        // afresh and rebuilds it from the survivors.
        m_Info.bounds.EncapsulatePoint(particles[i].position);
    }
}

void EllipsoidParticleEmitter::InitParticle(Particle& particle, const Vector3f& velocity, const Matrix3x3f& rotation,
                                            float deltaTime)
{
    Rand& rand = GetEngineRandom(kParticleEmitterRandom);
    InitParticleEnergy(particle, deltaTime);

    // Born somewhere along the frame's step, so a fast emitter leaves a trail
    // rather than clumps.
    particle.position = m_PreviousEmitterPosition + velocity * rand.GetFloatRange(0.0f, deltaTime);
    particle.position += (m_EmitterPosition - m_PreviousEmitterPosition) * rand.GetFloat();
    // Kept unrotated, because the tangential directions below are built from it and rotated on
    // their own.
    const Vector3f offset = rand.InsideEllipsoidShell(m_Ellipsoid, m_MinEmitterRange);
    particle.position += rotation.MultiplyVector3(offset);

    particle.velocity = velocity + rotation.MultiplyVector3(rand.InsideUnitSphereScaled(m_Settings.rndVelocity));
    // No number is drawn when the setting is off, so switching it changes every later draw from
    // this shared generator.
    particle.rotation = m_Settings.rndRotation ? rand.GetFloatRange(0.0f, kTwoPIFloat) : 0.0f;
    const float spin = rand.GetFloatRange(-m_Settings.rndAngularVelocity, m_Settings.rndAngularVelocity);
    // The settings are in degrees per second and the particle holds radians: 90 becomes about
    // 1.571.
    particle.angularVelocity = Deg2Rad(m_Settings.angularVelocity + spin);

    // Tangential directions around the centre; B is not perpendicular to the
    // offset in general, which is how the effect has always looked.
    const Vector3f a = NormalizeSafeVector3(Vector3f(offset.z, 0.0f, -offset.x));
    const Vector3f b = NormalizeSafeVector3(Vector3f(offset.x, 0.0f, -offset.y));
    // Points straight out from the centre, so tangentVelocity.z pushes particles outward or
    // inward. By contrast a is level and at right angles to the offset: (1, 2, 3) gives the
    // direction (3, 0, -1), and 3 - 3 = 0.
    const Vector3f c = NormalizeSafeVector3(offset);
    const Vector3f& tangent = m_Settings.tangentVelocity;
    particle.velocity += rotation.MultiplyVector3(a * tangent.x) + rotation.MultiplyVector3(b * tangent.y) +
                         rotation.MultiplyVector3(c * tangent.z);

    // Stays white unless an animator that animates colour overwrites it.
    particle.color = ColorRGBA32(255, 255, 255, 255);
    particle.size = rand.GetFloatRange(m_Settings.minSize, m_Settings.maxSize);
}
