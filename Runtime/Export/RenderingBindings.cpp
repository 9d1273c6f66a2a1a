// Bodies of VeltoEngine.Texture, RenderTexture, Material, Shader and
// Graphics: texture sizes, material colours and textures by property name,
// the global shader level of detail and immediate texture drawing. They live
// with the cameras (the rendering library), which draw GUI textures; the
// renderer's calls live with the renderers (RendererBindings).

#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Export/PropertyNameConversion.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Owns no engine string, vector or lock: it may raise itself.
template <class T>
T& ResolvedSelf(MonoObject* self)
{
    T* object = ManagedObjectToNative<T>(self);
    if (!object)
        RaiseNullExceptionObject();
    return *object;
}

// The managed DrawTextureRequest as the runtime lays it out: the fields in
// declaration order at their natural alignment, object references
// pointer-sized.
struct DrawTextureRequest
{
    Rectf screenRect;
    MonoObject* texture;
    Rectf sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    ColorRGBA32 color;
    MonoObject* material;
};
static_assert(sizeof(Rectf) == 16 && offsetof(DrawTextureRequest, texture) == 16);
static_assert(offsetof(DrawTextureRequest, sourceRect) == 16 + sizeof(void*));
static_assert(offsetof(DrawTextureRequest, color) == offsetof(DrawTextureRequest, leftBorder) + 16);
static_assert(offsetof(DrawTextureRequest, material) == offsetof(DrawTextureRequest, color) + sizeof(void*));
} // namespace

// ---- Texture and RenderTexture

extern "C" int32_t Texture_CUSTOM_Internal_GetWidth(MonoObject* texture)
{
    return ResolvedSelf<Texture>(texture).GetDataWidth();
}

extern "C" int32_t Texture_CUSTOM_Internal_GetHeight(MonoObject* texture)
{
    return ResolvedSelf<Texture>(texture).GetDataHeight();
}

extern "C" int32_t RenderTexture_CUSTOM_Internal_GetWidth(MonoObject* renderTexture)
{
    return ResolvedSelf<RenderTexture>(renderTexture).GetWidth();
}

extern "C" int32_t RenderTexture_CUSTOM_Internal_GetHeight(MonoObject* renderTexture)
{
    return ResolvedSelf<RenderTexture>(renderTexture).GetHeight();
}

// ---- Material
// The property name is interned on every call; the material keeps no
// identifier (the conversion's per-thread memory makes a repeated string cheap).

extern "C" MonoObject* Material_CUSTOM_GetTexture(MonoObject* self, MonoString* propertyName)
{
    Velto::Material& material = ResolvedSelf<Velto::Material>(self);
    return ObjectToScriptingObject(material.GetTexture(ScriptingStringToPropertyName(propertyName)));
}

// A null or dead texture stores none.
extern "C" void Material_CUSTOM_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* value)
{
    Velto::Material& material = ResolvedSelf<Velto::Material>(self);
    material.SetTexture(ScriptingStringToPropertyName(propertyName), ManagedObjectToNative<Texture>(value));
}

extern "C" void Material_CUSTOM_INTERNAL_CALL_GetColor(MonoObject* self, MonoString* propertyName, ColorRGBAf* value)
{
    Velto::Material& material = ResolvedSelf<Velto::Material>(self);
    *value = material.GetColor(ScriptingStringToPropertyName(propertyName));
}

extern "C" void Material_CUSTOM_INTERNAL_CALL_SetColor(MonoObject* self, MonoString* propertyName,
                                                       const ColorRGBAf* value)
{
    Velto::Material& material = ResolvedSelf<Velto::Material>(self);
    material.SetColor(ScriptingStringToPropertyName(propertyName), *value);
}

// ---- Shader

extern "C" void Shader_CUSTOM_set_globalMaximumLOD(int32_t value)
{
    Shader::SetGlobalMaximumLOD(value);
}

// ---- Graphics

// Texture and material are optional: null or dead ones are passed on as
// null, and the drawing logs a missing texture itself.
extern "C" void Graphics_CUSTOM_DrawTexture(const DrawTextureRequest* request)
{
    Texture* texture = ManagedObjectToNative<Texture>(request->texture);
    Velto::Material* material = ManagedObjectToNative<Velto::Material>(request->material);
    ColorRGBA32 color = request->color; // the drawing may swap its bytes
    DrawGUITexture(request->screenRect, texture, request->sourceRect, request->leftBorder, request->rightBorder,
                   request->topBorder, request->bottomBorder, color, material);
}
