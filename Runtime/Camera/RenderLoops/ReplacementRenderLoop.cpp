/*
 * Turns a camera's visible nodes into a flat list with one entry per drawable material slot, sorts
 * it, and draws it with the replacement shader. The list is filled completely before anything is
 * sorted or drawn, so the draw half depends on the subshader indices checked in the collecting
 * half. Depths and the device's view matrix come from one copy of the camera's matrix taken at the
 * start. The list is a single static array that is cleared at the start of a call, so one call
 * must finish before another begins.
 */
#include "Runtime/Camera/RenderLoops/ReplacementRenderLoop.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/shadertags.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/GrowableArray.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// One material slot of a visible renderer. The pointers are borrowed and are used within the call
// that stored them; the next call clears the entries before filling the array again.
struct ReplacementEntry
{
    float depth;
    int32_t subShaderIndex;
    Velto::Material* material;
    VisibleNode* node;
    int32_t materialIndex;
};

// Kept between calls, so a camera's frames stop allocating once it has grown.
GrowableArray<ReplacementEntry>& GetEntries()
{
    static GrowableArray<ReplacementEntry> entries;
    return entries;
}

// The replacement subshader for an object drawn with `shader`, or -1.
int32_t ChooseSubShader(const Shader& shader, const Shader& replacement, bool tagSet, int tag)
{
    if (!tagSet)
        return 0;
    const Prismal::IntShader* parsed = shader.GetParsedShader();
    // An own shader without parsed data counts as one without the tag: the value stays -1 and the
    // object is left out.
    const int value = parsed ? parsed->GetTag(tag, true) : -1;
    if (value < 0)
        return -1;
    return replacement.FindSubShaderWithTag(tag, value);
}
} // namespace

void RenderWithReplacementShader(const VisibleNodeList& nodes, Shader& shader, const std::string& tag)
{
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager ? manager->GetCurrentCamera() : nullptr;
    const Prismal::IntShader* replacement = shader.GetParsedShader();
    if (!camera || !replacement || !IsGfxDevice())
        return;
    const bool tagSet = !tag.empty();
    // The 0 without a tag is a filler: ChooseSubShader returns before reading it.
    const int tagID = tagSet ? Prismal::GetShaderTagID(tag) : 0;
    const Matrix4x4f worldToCamera = camera->GetWorldToCameraMatrix();

    GrowableArray<ReplacementEntry>& entries = GetEntries();
    entries.Clear();
    for (VisibleNode* node : nodes)
    {
        // A renderer that left the scene this frame keeps its record until
        // the frame ends; its scene node is not to be read any more.
        if (node->IsRemoved())
            continue;
        BaseRenderer& renderer = *node->node->renderer;
        const Vector3f center = node->node->worldAABB.GetCenter();
        // The third row of the view matrix applied to the box centre gives the view-space z. An
        // object 5 units in front of the camera gets -5, one 10 units in front gets -10. All
        // materials of a renderer share this depth.
        float depth = worldToCamera.Get(2, 0) * center.x + worldToCamera.Get(2, 1) * center.y +
                      worldToCamera.Get(2, 2) * center.z + worldToCamera.Get(2, 3);
        // A depth that is not finite is the farthest (a NaN would break the
        // sort's ordering).
        if (!std::isfinite(depth))
            depth = -std::numeric_limits<float>::infinity();
        const int32_t count = renderer.GetMaterialCount();
        for (int32_t i = 0; i < count; ++i)
        {
            Velto::Material* material = renderer.GetMaterial(i).Get();
            if (!material)
                material = Velto::Material::GetDefault();
            Shader* own = material->GetShaderOrDefault();
            const int32_t subShader = own ? ChooseSubShader(*own, shader, tagSet, tagID) : -1;
            // Without a tag ChooseSubShader answers 0 unchecked, so the upper bound drops the
            // entry when the replacement has no subshaders at all.
            if (subShader < 0 || subShader >= replacement->GetSubShaderCount())
                continue;
            ReplacementEntry& entry = entries.Append();
            entry.depth = depth;
            entry.subShaderIndex = subShader;
            entry.material = material;
            entry.node = node;
            entry.materialIndex = i;
        }
    }
    // Subshader 0 at depths -5 and -10 is drawn in that order, and both come before subshader 1 at
    // -2. Entries equal in both keys have no fixed order, since std::sort is not stable.
    std::sort(entries.Data(), entries.Data() + entries.Size(),
              [](const ReplacementEntry& a, const ReplacementEntry& b) {
                  if (a.subShaderIndex != b.subShaderIndex)
                      return a.subShaderIndex < b.subShaderIndex;
                  // The camera looks down -z: larger is nearer.
                  return a.depth > b.depth;
              });

    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    device.SetViewMatrix(worldToCamera.GetPtr());
    for (uint32_t e = 0; e < entries.Size(); ++e)
    {
        const ReplacementEntry& entry = entries[e];
        VisibleNode& node = *entry.node;
        BaseRenderer& renderer = *node.node->renderer;
        params.SetVectorParam(kShaderVecVeltoScale, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
        // Applied once per entry and ahead of the pass loop, so the renderer's own values are in
        // place when each pass is set up.
        renderer.ApplyCustomProperties(entry.materialIndex);
        const int passCount = replacement->GetSubShader(entry.subShaderIndex).GetValidPassCount();
        for (int pass = 0; pass < passCount; ++pass)
        {
            const ChannelAssigns* channels = entry.material->SetPassWithShader(pass, &shader, entry.subShaderIndex);
            // A pass that gives no channels is skipped alone; the entry's later passes are still
            // tried.
            if (!channels)
                continue;
            ApplyObjectMatrix(node.worldMatrix.GetPtr(), node.transformType);
            renderer.Render(renderer.GetSubsetIndex(entry.materialIndex), *channels);
        }
    }
}
