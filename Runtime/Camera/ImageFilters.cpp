/*
 * Runs a camera's full-screen filters over its picture, and supplies the blit that the chain uses.
 * Prepare takes a pooled texture to hold the picture, and DoRender later passes it from filter to
 * filter, alternating between that texture and one spare, until the last filter writes the final
 * target; the textures then return to the pool. Filters are held by instance identifier with
 * function pointers, so a destroyed object is noticed by lookup instead of being called. Script
 * behaviours join through the adapters at the end.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#endif

#include <algorithm>
#include <utility>

namespace
{
// Hidden and not saved: the copy material is the engine's own.
constexpr int32_t kCopyMaterialFlags = 13;
constexpr float kQuadDepth = 0.1f;

bool gLoggedUnsupported = false;
PPtr<Velto::Material> gCopyMaterial;

FastPropertyName MainTexName()
{
    static const PersistentPropertyName name("_MainTex");
    return name.Get();
}

// Devices whose render textures are stored upside down mark them with a
// negative vertical texel size while a camera draws into them; a filter
// reads them the right way up.
void MakeTexelHeightPositive(RenderTexture* texture)
{
    if (!texture || !IsGfxDevice() || GetGfxDevice().GetRenderTexturesUpright())
        return;
    const Vector2f& texel = texture->GetTexelSize();
    texture->SetTexelSize(texel.x, std::abs(texel.y));
}

// A missing shader is not remembered: the next call looks again, and Blit draws nothing with the
// null it gets meanwhile.
Velto::Material* GetCopyMaterial()
{
    if (Velto::Material* material = gCopyMaterial.Get())
        return material;
    Shader* shader = GetBuiltinResourceManager().GetResource<Shader>("Internal-BlitCopy.shader");
    if (!shader)
        return nullptr;
    Velto::Material* material = Velto::Material::CreateMaterial(*shader, kCopyMaterialFlags);
    gCopyMaterial = material;
    return material;
}
} // namespace

// ---- The chain

ImageFilters::~ImageFilters()
{
    if (m_TemporaryTexture)
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseTempBuffer(m_TemporaryTexture);
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    const int32_t priority = filter.priority ? filter.priority(Object::LookupInstanceID(filter.instanceID)) : 0;
    size_t position = 0;
    // Searching from the back puts the new filter after the last entry of equal or lower priority,
    // so equals keep the order they were added in. Adding 3 to priorities 1, 3, 3, 5 stops at the
    // second 3 and inserts at index 3; with no such entry the filter goes to the front.
    for (size_t i = m_Filters.size(); i > 0; --i)
    {
        const ImageFilter& entry = m_Filters[i - 1];
        const int32_t entryPriority = entry.priority ? entry.priority(Object::LookupInstanceID(entry.instanceID)) : 0;
        if (entryPriority <= priority)
        {
            position = i;
            break;
        }
    }
    // The list grows by doubling, from one entry.
    if (m_Filters.size() == m_Filters.capacity())
        m_Filters.reserve(m_Filters.empty() ? 1 : m_Filters.capacity() * 2);
    m_Filters.insert(m_Filters.begin() + std::ptrdiff_t(position), filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), filter), m_Filters.end());
}

bool ImageFilters::IsListed(const ImageFilter& filter) const
{
    return std::find(m_Filters.begin(), m_Filters.end(), filter) != m_Filters.end();
}

void ImageFilters::Prepare(bool forceIntoTexture)
{
    if (m_Filters.empty() && !forceIntoTexture)
        return;
    if (!ImageFiltersSupported())
    {
        if (!gLoggedUnsupported)
        {
            gLoggedUnsupported = true;
            ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
        }
        return;
    }
    // A render whose chain never ran (a disabled camera rendered without its
    // post steps) still holds last time's texture.
    if (m_TemporaryTexture)
        GetRenderBufferManager().ReleaseTempBuffer(m_TemporaryTexture);
    // The picture the chain starts from. It is taken with depth, unlike the spare, and is held
    // until DoRender, the next Prepare or the destructor gives it back to the pool.
    m_TemporaryTexture = GetFilterTexture(true);
}

void ImageFilters::DoRender(RenderTexture* finalTarget, bool forceIntoTexture)
{
    if (!ImageFiltersSupported())
        return;
    RenderTexture* source = m_TemporaryTexture;
    RenderTexture* spare = nullptr;
    // A callback may add or remove filters (a script disabling itself or
    // another): the chain runs over the list as it was, and an entry that
    // left meanwhile, or whose object is gone, is passed over.
    const std::vector<ImageFilter> chain = m_Filters;
    const size_t count = chain.size();
    for (size_t i = 0; i < count; ++i)
    {
        const ImageFilter& filter = chain[i];
        const bool last = i + 1 == count;
        Object* object = Object::LookupInstanceID(filter.instanceID);
        // Passing over an entry leaves source and spare unswapped, so source still holds the
        // latest finished picture for the next one.
        if (!object || !IsListed(filter) || !filter.render)
        {
            // The picture still reaches the target.
            if (last)
                BlitCopy(source, finalTarget);
            continue;
        }
        RenderTexture* destination = finalTarget;
        if (!last)
        {
            if (!spare)
                spare = GetFilterTexture(false);
            destination = spare;
        }
        // With three filters, first texture T and spare S, the calls go T to S, S to T, then T to
        // the target: the swap makes what was just written the next source and frees the other
        // texture for reuse.
        filter.render(object, source, destination);
        MakeTexelHeightPositive(source);
        std::swap(source, spare);
    }
    if (forceIntoTexture && count == 0)
        BlitCopy(source, finalTarget);

    // A filter may write nothing or leave another texture active; what comes
    // next (the GUI layer, the next camera) draws into the target, and the
    // chain's textures go back to the pool, which must not hold the active one.
    if ((source || spare || count != 0) && RenderTexture::GetActive() != finalTarget)
        RenderTexture::SetActive(finalTarget);

    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    {
        // After a single filter one of the two is null, because no spare was ever taken. The final
        // target belongs to the caller and must not enter the pool.
        for (RenderTexture* texture : {source, spare})
            if (texture && texture != finalTarget)
                pool->ReleaseTempBuffer(texture);
    }
    // Must be forgotten here, or the next Prepare or the destructor would release the same texture
    // again.
    m_TemporaryTexture = nullptr;
}

// ---- Textures and drawing

bool ImageFiltersSupported()
{
    return RenderTexture::IsEnabled() && GetGraphicsCaps().npotSupport > 0;
}

RenderTexture* GetFilterTexture(bool withDepth)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (!pool)
        return nullptr;
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, withDepth ? 2 : 0, 0, false, false);
    MakeTexelHeightPositive(texture);
    return texture;
}

void Blit(RenderTexture* source, RenderTexture* destination, Velto::Material* material, int pass)
{
    // Comes before the early returns, so the destination is active even when there is no material
    // to draw with.
    RenderTexture::SetActive(destination);
    bool flip = false;
    if (source)
    {
        if (material && material->HasProperty(MainTexName()))
            material->SetTexture(MainTexName(), source);
        // A negative texel height marks a picture stored upside down; the quad then samples it
        // with its vertical coordinates swapped.
        flip = source->GetTexelSize().y < 0.0f;
    }
    if (!material || !IsGfxDevice())
        return;
    const int passCount = material->GetPassCount();
    // A pass of -1 asks for all passes. The check precedes the saving of the matrices, so this
    // return has none to restore.
    if (pass < -1 || pass >= passCount)
    {
        ErrorString("Invalid pass number for Graphics.Blit");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    LoadUnitOrthoMatrix(device, -1.0f, 100.0f, false);
    // For a material with three passes, -1 gives the range 0 to 3 and draws 0, 1 and 2, while 1
    // gives the range 1 to 2 and draws pass 1 alone.
    const int first = pass == -1 ? 0 : pass;
    const int end = pass == -1 ? passCount : pass + 1;
    for (int p = first; p < end; ++p)
        if (material->SetPass(p))
            DrawFullScreenQuad(flip);
    RestoreDeviceMatrices(device, saved);
}

void BlitCopy(RenderTexture* source, RenderTexture* destination)
{
    Blit(source, destination, GetCopyMaterial(), -1);
}

void DrawFullScreenQuad(bool flip)
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    const float bottom = flip ? 1.0f : 0.0f;
    const float top = flip ? 0.0f : 1.0f;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device.ImmediateTexCoordAll(0.0f, bottom);
    device.ImmediateVertex(0.0f, 0.0f, kQuadDepth);
    device.ImmediateTexCoordAll(0.0f, top);
    device.ImmediateVertex(0.0f, 1.0f, kQuadDepth);
    device.ImmediateTexCoordAll(1.0f, top);
    device.ImmediateVertex(1.0f, 1.0f, kQuadDepth);
    device.ImmediateTexCoordAll(1.0f, bottom);
    device.ImmediateVertex(1.0f, 0.0f, kQuadDepth);
    device.ImmediateEnd();
}

void CleanupImageFilters()
{
    if (Velto::Material* material = gCopyMaterial.Get())
        Object::Destroy(material);
    gCopyMaterial = PPtr<Velto::Material>();
}

// ---- Script filters

#if VELTO_WITH_MONO
namespace
{
void RenderScriptFilter(Object* object, RenderTexture* source, RenderTexture* destination)
{
    // The cast holds because MakeScriptImageFilter, which pairs this function with an identifier,
    // takes that identifier from a MonoBehaviour.
    static_cast<MonoBehaviour*>(object)->RenderImageFilter(source, destination);
}

int32_t ScriptFilterPriority(Object* object)
{
    // A lower component index runs earlier; a behaviour that can no longer be found counts as 0.
    return object ? static_cast<MonoBehaviour*>(object)->GetComponentIndex() : 0;
}
} // namespace

ImageFilter MakeScriptImageFilter(MonoBehaviour& behaviour)
{
    // Built from the same three values for a given behaviour on every call, so the filter made for
    // removal equals the one that was added and no copy need be kept.
    ImageFilter filter;
    filter.instanceID = behaviour.GetInstanceID();
    filter.render = &RenderScriptFilter;
    filter.priority = &ScriptFilterPriority;
    return filter;
}

void AddScriptImageFilter(Velto::Component& camera, MonoBehaviour& behaviour)
{
    if (auto* cameraComponent = dynamic_cast<Camera*>(&camera))
        cameraComponent->GetImageFilters().AddImageFilter(MakeScriptImageFilter(behaviour));
}

void RemoveScriptImageFilter(Velto::Component& camera, MonoBehaviour& behaviour)
{
    if (auto* cameraComponent = dynamic_cast<Camera*>(&camera))
        cameraComponent->GetImageFilters().RemoveImageFilter(MakeScriptImageFilter(behaviour));
}
#endif
