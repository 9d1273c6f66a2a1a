/*
 * Makes a physic material in memory from a description, for the caller to write and then destroy.
 */
#include "Tools/DataBuilder/PhysicMaterialData.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/PhysicMaterial.h"

PhysicMaterial* MakePhysicMaterial(const PhysicMaterialDescription& description)
{
    auto* material = static_cast<PhysicMaterial*>(Object::CreateByClassID(CLASS_PhysicMaterial, 0, nullptr, 0));
    if (!material)
        return nullptr;
    // Only the stored values: the player makes the kit material when it loads it.
    material->ResetToDefaults();
    // The description goes over the reset values, so this must follow the reset. Numbers are
    // stored without a range check here, and the combine modes as their plain codes, such as 3 for
    // maximum.
    material->SetName(description.name.c_str());
    material->dynamicFriction = description.dynamicFriction;
    material->staticFriction = description.staticFriction;
    material->bounciness = description.bounciness;
    material->frictionCombine = description.frictionCombine;
    material->bounceCombine = description.bounceCombine;
    return material;
}
