/*
 * Keeps a kit material in step with the stored friction and bounce values. AfterLoad builds a
 * checked descriptor, creates the kit material or reloads the existing one, then sets the
 * anisotropy, and last copies the result to material 0 if this is the project's default material.
 * That order matters, because the copy is read back from the kit material.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS(PhysicMaterial)
VELTO_IMPLEMENT_TRANSFER(PhysicMaterial)

namespace
{
constexpr TransferMetaFlags kMaterialSliderFlag = 0x800;

// A negative friction would put energy in; a non-finite one poisons the solver.
float SafeFriction(float value)
{
    // A value of -0.5 or NaN gives 0, while 1.5 passes: there is no upper limit.
    return std::isfinite(value) && value > 0 ? value : 0;
}
} // namespace

template <class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(dynamicFriction, kMaterialSliderFlag);
    TRANSFER_WITH_FLAGS(staticFriction, kMaterialSliderFlag);
    TRANSFER_WITH_FLAGS(bounciness, kMaterialSliderFlag);
    transfer.TransferWithTypeName(frictionCombine, "frictionCombine", "int");
    transfer.TransferWithTypeName(bounceCombine, "bounceCombine", "int");
    TRANSFER(frictionDirection2);
    TRANSFER(dynamicFriction2);
    TRANSFER(staticFriction2);
}

PhysicMaterial::PhysicMaterial(BaseAllocator* allocator, int32_t mode) : NamedObject(allocator, mode)
{
}

PhysicMaterial::~PhysicMaterial()
{
    KitScene* scene = GetPhysicsScene();
    if (m_Material && scene)
        scene->releaseMaterial(*m_Material);
}

void PhysicMaterial::ResetToDefaults()
{
    NamedObject::ResetToDefaults();
    dynamicFriction = 0.4f;
    staticFriction = 0.4f;
    bounciness = 0;
    frictionCombine = 0;
    bounceCombine = 0;
    frictionDirection2 = Vector3f(0, 0, 0);
    dynamicFriction2 = 0;
    staticFriction2 = 0;
}

KitMaterialDesc PhysicMaterial::BuildDesc() const
{
    KitMaterialDesc desc;
    desc.dynamicFriction = SafeFriction(dynamicFriction);
    desc.staticFriction = SafeFriction(staticFriction);
    // The finite test comes first because the clamp would turn infinity into full bounce; 1.5
    // becomes 1 and -0.2 becomes 0.
    desc.restitution = std::isfinite(bounciness) ? std::min(std::max(bounciness, 0.0f), 1.0f) : 0;
    desc.frictionCombineMode = frictionCombine;
    desc.restitutionCombineMode = bounceCombine;
    desc.dynamicFrictionV = SafeFriction(dynamicFriction2);
    desc.staticFrictionV = SafeFriction(staticFriction2);
    // Keep what ApplyAnisotropy set on the kit material.
    if (m_Material)
    {
        desc.dirOfAnisotropy = m_Material->getDirOfAnisotropy();
        desc.flags = m_Material->getFlags();
    }
    return desc;
}

void PhysicMaterial::AfterLoad(int32_t mode)
{
    NamedObject::AfterLoad(mode);
    KitScene* scene = GetPhysicsScene();
    if (!scene)
        return;
    const KitMaterialDesc desc = BuildDesc();
    if (!m_Material)
    {
        m_Material = scene->createMaterial(desc);
        m_MaterialIndex = m_Material ? m_Material->getMaterialIndex() : -1;
        if (!m_Material)
            return;
    }
    else
    {
        m_Material->loadFromDesc(desc);
    }
    // Needs a kit material, which the return above ensures. After a reload the descriptor has just
    // put back the old direction and flags, so the new ones must be set afterwards.
    ApplyAnisotropy();
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    if (manager && manager->GetDefaultMaterialCache() == this)
        CopyToDefaultMaterial();
}

void PhysicMaterial::ApplyAnisotropy()
{
    const Vector3f& d = frictionDirection2;
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); (0.05, 0, 0) is too short and turns
    // anisotropy off. The negated comparison below also catches NaN, and isfinite catches squares
    // that overflow.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A non-finite direction counts as none.
    if (!(length >= 0.1f) || !std::isfinite(length))
    {
        m_Material->setDirOfAnisotropy(Vector3f(0, 0, 0));
        m_Material->setFlags(m_Material->getFlags() & ~kKitMaterialAnisotropic);
    }
    else
    {
        m_Material->setDirOfAnisotropy(Vector3f(d.x / length, d.y / length, d.z / length));
        m_Material->setFlags(m_Material->getFlags() | kKitMaterialAnisotropic);
    }
}

void PhysicMaterial::CopyToDefaultMaterial()
{
    KitScene* scene = GetPhysicsScene();
    if (!scene || !m_Material)
        return;
    // Filled from the kit material rather than BuildDesc, so it holds the values the kit has now.
    KitMaterialDesc desc;
    m_Material->saveToDesc(desc);
    scene->getMaterialFromIndex(0)->loadFromDesc(desc);
}

void PhysicMaterial::AdoptKitMaterial(KitMaterial* material)
{
    // The former pointer is overwritten, not released.
    m_Material = material;
    m_MaterialIndex = material ? material->getMaterialIndex() : -1;
}
