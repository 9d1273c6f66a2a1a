#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>

VELTO_IMPLEMENT_CLASS(ParticleAnimator)
VELTO_IMPLEMENT_TRANSFER(ParticleAnimator)

namespace
{
// Meta flag of the settings a user tunes.
constexpr TransferMetaFlags kAnimatorTunedSettingFlag = 0x800;
// Destroyed at once by the delayed-call manager's next run.
constexpr float kAutodestructDelay = -100.0f;
// The colour position stays below the table's last entry, so c[k + 1] exists.
constexpr float kMaxColorPosition = 4.0f - 1e-5f;

uint8_t BlendChannel(uint8_t from, uint8_t to, int32_t fraction)
{
    // Signed difference, division toward zero.
    return static_cast<uint8_t>(int32_t(from) + ((int32_t(to) - int32_t(from)) * fraction) / 256);
}
} // namespace

template <class TransferFunction>
void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Settings.doesAnimateColor, "Does Animate Color?");
    transfer.Align();
    transfer.Transfer(m_Settings.colorAnimation[0], "colorAnimation[0]", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.colorAnimation[1], "colorAnimation[1]", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.colorAnimation[2], "colorAnimation[2]", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.colorAnimation[3], "colorAnimation[3]", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.colorAnimation[4], "colorAnimation[4]", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(m_Settings.localRotationAxis, "localRotationAxis");
    transfer.Transfer(m_Settings.sizeGrow, "sizeGrow", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.rndForce, "rndForce", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.force, "force", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.damping, "damping", kAnimatorTunedSettingFlag);
    transfer.Transfer(m_Settings.stopSimulation, "stopSimulation", kHideInEditorFlag);
    // Stored as a flag; an animator whose emitter already had particles keeps
    // that state through a reload, so it still cleans up after them.
    bool autodestruct = m_Autodestruct != kAutodestructOff;
    transfer.Transfer(autodestruct, "autodestruct");
    if constexpr (TransferFunction::kIsReading)
        SetAutodestruct(autodestruct);
}

ParticleAnimator::ParticleAnimator(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode)
{
}

ParticleAnimator::~ParticleAnimator() = default;

void ParticleAnimator::SetAutodestruct(bool autodestruct)
{
    if (!autodestruct)
        m_Autodestruct = kAutodestructOff;
    else if (m_Autodestruct == kAutodestructOff)
        m_Autodestruct = kAutodestructArmed;
}

bool ParticleAnimator::ShouldAutodestruct(const ParticleSystemInfo& info) const
{
    if (m_Autodestruct == kAutodestructOff || !IsWorldRunning())
        return false;
    if (m_Autodestruct == kAutodestructHadParticles)
        return true;
    if (!info.hasEmitted)
        return false;
    return !info.isEmitting;
}

void ParticleAnimator::Update(ParticleArray& particles, ParticleSystemInfo& info, float deltaTime)
{
    if (particles.empty())
    {
        if (ShouldAutodestruct(info))
            DestroyObjectDelayed(GetGameObject(), kAutodestructDelay);
        return;
    }
    if (m_Autodestruct == kAutodestructArmed)
        m_Autodestruct = kAutodestructHadParticles;
    if (m_Settings.stopSimulation)
        return;

    info.bounds.Init();
    AnimateParticles(particles, info, deltaTime);

    // The renderer's box must hold the largest quad: a particle born at the
    // largest size grows by (1 + sizeGrow) per second for at most maxEnergy
    // seconds. The sum is kept as the lower bound (small particles).
    const float growth = std::pow(1.0f + m_Settings.sizeGrow, info.maxEnergy);
    const float sum = info.maxEmitterParticleSize + growth;
    const float product = info.maxEmitterParticleSize * growth;
    info.maxParticleSize = std::max(sum, product);
}

void ParticleAnimator::UpdateColorRamp()
{
    // The table runs from death (entry 0) to birth (entry 4).
    ColorRGBA32 table[5];
    for (int i = 0; i < 5; ++i)
        table[i] = m_Settings.colorAnimation[4 - i];
    if (!m_ColorRamp.empty() && std::equal(table, table + 5, m_ColorRampSource))
        return;
    m_ColorRamp.resize(4 * 256);
    for (int k = 0; k < 4; ++k)
    {
        const ColorRGBA32 from = table[k];
        const ColorRGBA32 to = table[k + 1];
        for (int32_t f = 0; f < 256; ++f)
            m_ColorRamp[size_t(k) * 256 + size_t(f)] =
                ColorRGBA32(BlendChannel(from.r, to.r, f), BlendChannel(from.g, to.g, f), BlendChannel(from.b, to.b, f),
                            BlendChannel(from.a, to.a, f));
    }
    std::copy(table, table + 5, m_ColorRampSource);
}

void ParticleAnimator::AnimateParticles(ParticleArray& particles, ParticleSystemInfo& info, float deltaTime)
{
    // Everything that does not depend on the particle, once per call.
    const Vector3f forceStep = m_Settings.force * deltaTime;
    Vector3f axis;
    Transform* transform = GetGameObject() ? GetGameObject()->QueryComponent<Transform>() : nullptr;
    if (info.worldSpace)
    {
        const Vector3f local =
            transform ? transform->TransformDirection(m_Settings.localRotationAxis) : m_Settings.localRotationAxis;
        axis = m_Settings.worldRotationAxis + local;
    }
    else
    {
        const Vector3f world = transform ? transform->InverseTransformDirection(m_Settings.worldRotationAxis)
                                         : m_Settings.worldRotationAxis;
        axis = m_Settings.localRotationAxis + world;
    }
    const Vector3f axisStep = axis * deltaTime;
    const float damp = std::pow(m_Settings.damping, deltaTime);
    const float grow = std::pow(m_Settings.sizeGrow + 1.0f, deltaTime);
    const Vector3f randomStep = m_Settings.rndForce * deltaTime;
    const bool animateColor = m_Settings.doesAnimateColor;
    if (animateColor)
        UpdateColorRamp();
    const ColorRGBA32* ramp = m_ColorRamp.data();
    // The generator, the box and the settings live in scalar locals through the
    // loop, and every particle field is read once and written once as a
    // scalar: a vector temporary written field by field and copied whole
    // stalls on store forwarding, and the colour's byte stores could alias
    // anything left in memory.
    Rand& shared = GetEngineRandom(kParticleAnimatorRandom);
    Rand rand = shared;
    const float forceX = forceStep.x, forceY = forceStep.y, forceZ = forceStep.z;
    const float axisX = axisStep.x, axisY = axisStep.y, axisZ = axisStep.z;
    const float randomX = randomStep.x, randomY = randomStep.y, randomZ = randomStep.z;
    float minX = info.bounds.m_Min.x, minY = info.bounds.m_Min.y, minZ = info.bounds.m_Min.z;
    float maxX = info.bounds.m_Max.x, maxY = info.bounds.m_Max.y, maxZ = info.bounds.m_Max.z;

    Particle* data = particles.data();
    size_t count = particles.size();
    size_t i = 0;
    while (i < count)
    {
        Particle& p = data[i];
        const float energy = p.energy - deltaTime;
        if (energy <= 0.0f)
        {
            // The last particle moves into the slot, which is examined again.
            --count;
            p = data[count];
            continue;
        }
        p.energy = energy;

        if (animateColor)
        {
            float t = std::min(energy * 4.0f / p.startEnergy, kMaxColorPosition);
            // NaN (a start energy set from outside) and negatives must not index the table.
            if (!(t >= 0.0f))
                t = 0.0f;
            const uint32_t k = static_cast<uint32_t>(t);
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative
            const int32_t f = static_cast<int32_t>((t - float(k)) * 255.0f + 0.5f);
            // k <= 3 and 0 <= f <= 255: t stays below 4 and t - k below 1.
            p.color = ramp[k * 256 + uint32_t(f)];
        }

        ++i;
    }

    // The motion of the survivors in the order of their final slots, which is
    // the order a single loop over both would draw the random force in. Kept
    // apart from the ageing and the colour so that the colour's long chain of
    // conversions overlaps across particles.
    for (i = 0; i < count; ++i)
    {
        Particle& p = data[i];
        // The same operations in the same order as the vector form:
        // v = v * damp + force; v += random; v += axis x v; x += v * dt.
        float vx = p.velocity.x * damp + forceX;
        float vy = p.velocity.y * damp + forceY;
        float vz = p.velocity.z * damp + forceZ;
        vx += rand.GetFloatRange(-randomX, randomX);
        vy += rand.GetFloatRange(-randomY, randomY);
        vz += rand.GetFloatRange(-randomZ, randomZ);
        const float cx = axisY * vz - axisZ * vy;
        const float cy = axisZ * vx - axisX * vz;
        const float cz = axisX * vy - axisY * vx;
        vx += cx;
        vy += cy;
        vz += cz;
        const float px = p.position.x + vx * deltaTime;
        const float py = p.position.y + vy * deltaTime;
        const float pz = p.position.z + vz * deltaTime;
        p.velocity.x = vx;
        p.velocity.y = vy;
        p.velocity.z = vz;
        p.position.x = px;
        p.position.y = py;
        p.position.z = pz;
        p.size *= grow;
        // MinMaxBox::EncapsulatePoint's comparisons, so NaN positions behave alike.
        minX = minX < px ? minX : px;
        minY = minY < py ? minY : py;
        minZ = minZ < pz ? minZ : pz;
        maxX = maxX > px ? maxX : px;
        maxY = maxY > py ? maxY : py;
        maxZ = maxZ > pz ? maxZ : pz;
        p.rotation += p.angularVelocity * deltaTime;
    }
    particles.resize(count);
    info.bounds.m_Min = Vector3f(minX, minY, minZ);
    info.bounds.m_Max = Vector3f(maxX, maxY, maxZ);
    shared = rand;
}
