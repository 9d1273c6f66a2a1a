// Bodies of VeltoEngine.Renderer: the enabled flag, visibility, the world
// box and the first material slot. They live with the renderers (the meshes
// library); any derived renderer answers them.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Owns no engine string, vector or lock: it may raise itself.
Renderer& Resolved(MonoObject* self)
{
    Renderer* renderer = ManagedObjectToNative<Renderer>(self);
    if (!renderer)
        RaiseNullExceptionObject();
    return *renderer;
}

// The one slot setter of sharedMaterial and material: a renderer without
// slots gets one, one with several keeps them all, and slot 0 takes the
// value's instance ID unchecked (0 for null empties it).
void SetFirstMaterial(Renderer& renderer, MonoObject* value)
{
    renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), int32_t(1)));
    renderer.SetMaterial(0, PPtr<Velto::Material>(value ? AsManagedEngineObject(value)->instanceID : 0));
}
} // namespace

extern "C" mono_bool Renderer_CUSTOM_get_enabled(MonoObject* self)
{
    return Resolved(self).GetEnabled();
}

extern "C" void Renderer_CUSTOM_set_enabled(MonoObject* self, ScriptingBool value)
{
    Resolved(self).SetEnabled(IsTrue(value));
}

extern "C" mono_bool Renderer_CUSTOM_get_isVisible(MonoObject* self)
{
    return Resolved(self).IsVisible();
}

extern "C" void Renderer_CUSTOM_INTERNAL_get_bounds(MonoObject* self, AABB* result)
{
    *result = Resolved(self).GetBounds();
}

extern "C" MonoObject* Renderer_CUSTOM_get_sharedMaterial(MonoObject* self)
{
    const Renderer& renderer = Resolved(self);
    if (renderer.GetMaterialCount() == 0)
        return nullptr;
    return ObjectToScriptingObject(renderer.GetMaterial(0).Get());
}

extern "C" void Renderer_CUSTOM_set_sharedMaterial(MonoObject* self, MonoObject* value)
{
    SetFirstMaterial(Resolved(self), value);
}

// The renderer's own copy of slot 0, made on first use.
extern "C" MonoObject* Renderer_CUSTOM_get_material(MonoObject* self)
{
    return ObjectToScriptingObject(Resolved(self).GetUniqueMaterial(0, false));
}

extern "C" void Renderer_CUSTOM_set_material(MonoObject* self, MonoObject* value)
{
    SetFirstMaterial(Resolved(self), value);
}
