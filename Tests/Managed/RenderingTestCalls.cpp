// The test-only internal calls of VeltoTesting.RenderingTestCalls
// (Tests/Managed/Support/RenderingTestCalls.cs): materials, textures and mesh
// renderers made in code (scripts have no constructors for them), the
// material list scripts cannot read, native property-name lookups, the
// device's draw count, pixel read-back and the shaders' active subshaders.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Managed/ManagedTestRunner.h"
#include "Tests/Managed/ThreadAllocationCounter.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
Shader* FindShader(MonoString* name)
{
    const std::string text = ScriptingStringToStdString(name);
    if (ScriptMapper* mapper = GetScriptMapperOrNull())
        if (auto* shader = dynamic_cast<Shader*>(mapper->FindShader(text)))
            return shader;
    // The built-in diffuse material names "Diffuse" where the folder's map does not.
    Velto::Material* diffuse = GetBuiltinResourceManager().GetResource<Velto::Material>("Default-Diffuse.mat");
    Shader* shader = diffuse ? diffuse->GetShader() : nullptr;
    return shader && text == shader->GetName() ? shader : nullptr;
}

// A material of the named shader (the default shader, which declares no
// property, for a name no shader has).
MonoObject* NewMaterial(MonoString* name, MonoString* shaderName)
{
    Shader* shader = FindShader(shaderName);
    Velto::Material* material = Velto::Material::CreateMaterial(shader ? *shader : *Shader::GetDefault(), 0);
    material->SetName(ScriptingStringToStdString(name).c_str());
    return ObjectToScriptingObject(material);
}

MonoObject* BuiltinDiffuseMaterial()
{
    return ObjectToScriptingObject(GetBuiltinResourceManager().GetResource<Velto::Material>("Default-Diffuse.mat"));
}

// An RGBA32 texture holding the pixels, rows from the bottom.
MonoObject* NewTexture2D(int32_t width, int32_t height, MonoArray* pixels)
{
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1))
        return nullptr;
    const int32_t count = GetScriptingArrayLengthOrZero(pixels);
    if (count == width * height && texture->GetImageData())
        std::memcpy(texture->GetImageData(), mono_array_addr_with_size(pixels, 4, 0), size_t(count) * 4);
    texture->UploadTexture(false);
    return ObjectToScriptingObject(texture);
}

MonoObject* NewRenderTexture(int32_t width, int32_t height)
{
    auto* texture =
        static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    texture->SetWidth(width);
    texture->SetHeight(height);
    return ObjectToScriptingObject(texture);
}

// A mesh renderer added to the game object (scripts have no class to add).
MonoObject* AddMeshRenderer(MonoObject* gameObject)
{
    auto* go = ManagedObjectToNative<Velto::GameObject>(gameObject);
    if (!go)
        return nullptr;
    std::string error;
    return ObjectToScriptingObject(AddComponentWithRequirements(*go, CLASS_MeshRenderer, nullptr, &error));
}

// The renderer's material slots become the materials' instance IDs (0 for null).
void SetMaterials(MonoObject* renderer, MonoArray* materials)
{
    auto* native = ManagedObjectToNative<Renderer>(renderer);
    if (!native)
        return;
    const int32_t count = GetScriptingArrayLengthOrZero(materials);
    native->SetMaterialCount(count);
    for (int32_t i = 0; i < count; ++i)
    {
        MonoObject* material = mono_array_get(materials, MonoObject*, i);
        native->SetMaterial(i, PPtr<Velto::Material>(material ? AsManagedEngineObject(material)->instanceID : 0));
    }
}

int32_t MaterialCount(MonoObject* renderer)
{
    auto* native = ManagedObjectToNative<Renderer>(renderer);
    return native ? native->GetMaterialCount() : -1;
}

// The instance ID stored in a slot, whether or not the material lives.
int32_t MaterialID(MonoObject* renderer, int32_t index)
{
    auto* native = ManagedObjectToNative<Renderer>(renderer);
    if (!native || index < 0 || index >= native->GetMaterialCount())
        return -1;
    return native->GetMaterial(index).GetInstanceID();
}

int32_t RenderingInstanceID(MonoObject* object)
{
    return object ? AsManagedEngineObject(object)->instanceID : 0;
}

// The material's colour of a property named by UTF-8 bytes, interned natively.
void ColorByUTF8Name(MonoObject* material, MonoArray* utf8, ColorRGBAf* out)
{
    auto* native = ManagedObjectToNative<Velto::Material>(material);
    if (!native)
        return;
    const std::string name(static_cast<const char*>(mono_array_addr_with_size(utf8, 1, 0)),
                           size_t(GetScriptingArrayLengthOrZero(utf8)));
    *out = native->GetColor(FastPropertyName(name.c_str()));
}

// The texture stored in the material's saved property, or -1 when the
// material saves no such property.
int32_t SavedTextureID(MonoObject* material, MonoString* name)
{
    auto* native = ManagedObjectToNative<Velto::Material>(material);
    if (!native)
        return -1;
    const auto& saved = native->GetSavedProperties().m_TexEnvs;
    auto found = saved.find(FastPropertyName(ScriptingStringToStdString(name).c_str()));
    return found == saved.end() ? -1 : found->second.m_Texture.GetInstanceID();
}

int32_t DrawCallCount()
{
    return GetGfxDevice().GetFrameStats().GetDrawStats().calls;
}

// Drawing in window pixels (y up from the bottom), the window cleared to black.
void LoadWindowPixelMatrix()
{
    GfxDevice& device = GetGfxDevice();
    SetupWindowPixelCoordinates(device);
    device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1).GetPtr(), 1.0f, 0);
}

// The window pixel at (x, y), y up from the bottom.
void ReadWindowPixel(int32_t x, int32_t y, ColorRGBA32* out)
{
    uint8_t rgba[4] = {};
    if (GetGfxDevice().ReadPixels(x, y, 1, 1, rgba))
        *out = ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The level of detail of the subshader the shader draws forward with (its
// vertex-lit one when it has none); -1 without one.
int32_t ActiveSubShaderLOD(MonoString* shaderName)
{
    Shader* shader = FindShader(shaderName);
    const Prismal::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed)
        return -1;
    int active = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
    if (active < 0)
        active = parsed->GetActiveSubShaderIndex(Prismal::kPathVertexLit);
    return active < 0 ? -1 : parsed->GetSubShader(active).GetLOD();
}

int64_t HeapAllocationsOnThisThread()
{
    return AllocationsOnThisThread();
}

// Does nothing with the name: the baseline of the property-name benchmark.
void TakeObjectAndString(MonoObject*, MonoString*)
{
}

struct RenderingTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.RenderingTestCalls::" managedName, reinterpret_cast<const void*>(&body)                          \
    }
const RenderingTestCall kRenderingTestCalls[] = {
    VELTO_TEST_CALL("NewMaterial", NewMaterial),
    VELTO_TEST_CALL("BuiltinDiffuseMaterial", BuiltinDiffuseMaterial),
    VELTO_TEST_CALL("NewTexture2D", NewTexture2D),
    VELTO_TEST_CALL("NewRenderTexture", NewRenderTexture),
    VELTO_TEST_CALL("AddMeshRenderer", AddMeshRenderer),
    VELTO_TEST_CALL("SetMaterials", SetMaterials),
    VELTO_TEST_CALL("MaterialCount", MaterialCount),
    VELTO_TEST_CALL("MaterialID", MaterialID),
    VELTO_TEST_CALL("InstanceID", RenderingInstanceID),
    VELTO_TEST_CALL("ColorByUTF8Name", ColorByUTF8Name),
    VELTO_TEST_CALL("SavedTextureID", SavedTextureID),
    VELTO_TEST_CALL("DrawCallCount", DrawCallCount),
    VELTO_TEST_CALL("LoadWindowPixelMatrix", LoadWindowPixelMatrix),
    VELTO_TEST_CALL("ReadWindowPixel", ReadWindowPixel),
    VELTO_TEST_CALL("ActiveSubShaderLOD", ActiveSubShaderLOD),
    VELTO_TEST_CALL("HeapAllocationsOnThisThread", HeapAllocationsOnThisThread),
    VELTO_TEST_CALL("TakeObjectAndString", TakeObjectAndString),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterRenderingTestCalls()
{
    for (const RenderingTestCall& call : kRenderingTestCalls)
        mono_add_internal_call(call.name, call.body);
}
