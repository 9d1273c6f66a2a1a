/*
 * Keeps the level's registered lights in a slot list, picks the brightest directional one as main
 * light, and decides per object how the lights that reach it are applied. Selection runs first:
 * lights are gathered and sorted by importance into a scratch buffer, then written out as a block
 * of counts, blends, harmonics and light pointers in a second buffer. The upload functions later
 * turn such a block into device constants and keywords. Blocks are passed by offset because an
 * append may move the buffer, and the scratch and output buffers must be two different ones.
 * Lights are held by plain pointer, so a light has to be removed before it is destroyed.
 */
#include "Runtime/Camera/LightManager.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// ---- GrowableByteBuffer

GrowableByteBuffer::~GrowableByteBuffer()
{
    std::free(m_Data);
}

// The returned bytes are uninitialised and the pointer holds until the next append that grows the
// buffer.
void* GrowableByteBuffer::Append(size_t n)
{
    if (m_Size + n > m_Capacity)
    {
        // The second term wins whenever this branch is taken, since the needed size exceeds the
        // capacity. With 100 bytes used, 128 reserved and 60 more asked for, the choice is between
        // 256 and 320, so 320.
        const size_t capacity = std::max(m_Capacity * 2, (m_Size + n) * 2);
        // The result goes to a local first: on failure realloc leaves the old block alive, and
        // m_Data must still own it for the destructor to free. On the first append m_Data is null
        // and realloc acts as malloc.
        void* grown = std::realloc(m_Data, capacity);
        if (!grown)
            throw std::bad_alloc();
        m_Data = static_cast<uint8_t*>(grown);
        m_Capacity = capacity;
    }
    void* result = m_Data + m_Size;
    m_Size += n;
    return result;
}

// ---- Helpers

namespace
{
// Indexed by render mode. The steps of 1000 put the modes into separate importance classes as long
// as plain importances stay well below that, and ComputeLightBlend uses the same 1000 to recognise
// a class border.
constexpr float kRenderModeBonus[3] = {0.0f, 1000.0f, -1000.0f};
constexpr int32_t kMaxForwardVertexLights = 4;
// The size of one light reference in the buffers.
constexpr size_t kLightReferenceSize = sizeof(uintptr_t);
// Space is counted in uintptr_t units but filled and read as Light pointers, so the two sizes have
// to agree.
static_assert(sizeof(uintptr_t) == sizeof(void*));

float RenderModeBonus(int32_t mode)
{
    // Lights repaired on load hold 0..2; a light changed at run time is kept
    // inside the same range.
    return kRenderModeBonus[std::clamp(mode, 0, 2)];
}

// The direction of (0, 0, -1) in world space: towards a directional light.
Vector3f DirectionTowardsLight(const Light& light)
{
    const Vector3f forward = light.GetForwardDirection();
    return Vector3f(-forward.x, -forward.y, -forward.z);
}

bool HasCookie(const Light& light)
{
    return light.GetCookie().Get() != nullptr;
}

// Limits the lists meant for fixed-function vertex lighting; the forward base pass uses
// kMaxForwardVertexLights instead.
int32_t GetVertexLightCap()
{
    return std::min(GetGraphicsCaps().maxVertexLights, int32_t(8));
}

ShaderKeyword VertexLightKeyword()
{
    // Looked up once, on the first call, and reused from then on.
    static const ShaderKeyword keyword = GetShaderKeywordIndex("VERTEXLIGHT_ON");
    return keyword;
}
} // namespace

// The weights add up to 1, so a white light of intensity 2 gives 2. Both the main light choice and
// the candidate order build on this value.
float GetLightLuminance(const Light& light)
{
    const ColorRGBAf& c = light.GetColor();
    return (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light.GetIntensity();
}

// ---- The light list

int32_t LightManager::AddLight(Light& light)
{
    // Free slots are reused and entries never shift, so the index handed to a light stays right
    // while others come and go.
    int32_t index = -1;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (!m_Entries[i].light)
        {
            index = int32_t(i);
            break;
        }
    }
    if (index == -1)
    {
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(m_Entries.empty() ? 1 : m_Entries.capacity() * 2);
        m_Entries.emplace_back();
        index = int32_t(m_Entries.size() - 1);
    }
    // The slot must hold the light before UpdateLight runs, because that method returns early for
    // an entry that belongs to another light.
    m_Entries[size_t(index)].light = &light;
    UpdateLight(light, index);
    UpdateMainLight(light);
    return index;
}

// An index that is not the light's own entry (a light still holding the
// index of a previous level's list) changes nothing.
void LightManager::RemoveLight(Light& light, int32_t index)
{
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[size_t(index)].light != &light)
        return;
    // Cleared before the recalculation, which walks the list and could otherwise pick the
    // departing light again.
    m_Entries[size_t(index)].light = nullptr;
    if (m_MainLight == &light)
        RecalculateMainLight();
}

void LightManager::UpdateLight(Light& light, int32_t index)
{
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[size_t(index)].light != &light)
        return;
    Entry& entry = m_Entries[size_t(index)];
    if (light.GetType() == kLightDirectional)
    {
        // A directional light reaches everywhere; this box is a stand-off value that the gathering
        // does not test for this type.
        entry.center = Vector3f(0.0f, 0.0f, 0.0f);
        entry.extent = Vector3f(1000000.0f, 1000000.0f, 1000000.0f);
    }
    else
    {
        // The box encloses the full sphere of the range, for a spot light too. That is a coarse
        // bound, and the gathering refines it with the cone.
        const float range = light.GetRange();
        entry.center = light.GetWorldPosition();
        entry.extent = Vector3f(range, range, range);
    }
}

// Must be called again after a change to anything read here, as the stored brightness is otherwise
// out of date. Lights that do not qualify keep brightness 0, which can never win below.
void LightManager::UpdateMainLight(Light& light)
{
    float brightness = 0.0f;
    if (light.GetType() == kLightDirectional && light.GetRenderMode() != kLightRenderModeNotImportant &&
        light.GetEffectiveLightmapping() != 2)
    {
        brightness = GetLightLuminance(light);
        // Shadow casters are strongly preferred: a white shadowed light of intensity 1 scores 16
        // and beats an unshadowed one of intensity 10.
        if (light.GetShadows().m_Type != 0)
            brightness *= 16.0f;
    }
    // The current main light got dimmer, or no longer qualifies, so another may now beat it and
    // the whole list is compared again. The rescan starts from no main light and visits entries
    // with unchanged values, so the nested calls do not come back into this branch.
    if (m_MainLight == &light && brightness < m_MainLightBrightness)
    {
        RecalculateMainLight();
        return;
    }
    // The strict comparison keeps the present main light on a tie. When the main light itself gets
    // brighter it passes here as well, which refreshes the stored brightness.
    if ((!m_MainLight || brightness > m_MainLightBrightness) && brightness > 0.0f)
    {
        m_MainLight = &light;
        m_MainLightBrightness = brightness;
    }
}

void LightManager::RecalculateMainLight()
{
    // Both values are reset together, because UpdateMainLight compares against them. A list
    // without a qualifying light leaves null and 0.
    m_MainLight = nullptr;
    m_MainLightBrightness = 0.0f;
    for (const Entry& entry : m_Entries)
        if (entry.light)
            UpdateMainLight(*entry.light);
}

bool LightManager::HasOnlyDirectionalLights() const
{
    // Free slots are skipped and do not affect the answer.
    for (const Entry& entry : m_Entries)
        if (entry.light && entry.light->GetType() != kLightDirectional)
            return false;
    return true;
}

// ---- Selection

int32_t LightManager::GatherLightCandidates(const VisibleNode& node, uint32_t objectLayerMask, bool lightmapped,
                                            GrowableByteBuffer& scratch) const
{
    const AABB& worldBox = node.node->worldAABB;
    // Kept as an offset, since the appends in the loop may move the data.
    const size_t start = scratch.GetSize();
    int32_t count = 0;
    for (const Entry& entry : m_Entries)
    {
        Light* light = entry.light;
        if (!light)
            continue;
        // Mode 2 lights are skipped for all objects, mode 1 lights just for lightmapped ones. An
        // unlightmapped object therefore still receives mode 1 lights here.
        const int32_t lightmapping = light->GetEffectiveLightmapping();
        if (lightmapping == 2 || (lightmapping == 1 && lightmapped))
            continue;
        if ((light->GetCullingMask() & objectLayerMask) == 0)
            continue;
        if (!light->IsValidToRender())
            continue;

        // Spot and point lights must pass a reach test; a directional light goes straight on to
        // its importance.
        const int32_t type = light->GetType();
        if (type == kLightSpot)
        {
            if (!AABBsOverlap(worldBox, AABB(entry.center, entry.extent)))
                continue;
            // The cone against the object's own box: the object's points go
            // through its world matrix into the light's frame (z flipped, so
            // the light looks down -z) and the cone's projection.
            Matrix4x4f flip;
            flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
            Matrix4x4f projection;
            projection.SetPerspectiveCotan(light->GetSpotCotangent(), 0.0001f, light->GetRange());
            // Read from right to left: object to world, world to light, flip, projection.
            const Matrix4x4f m = projection * flip * light->GetWorldToLightMatrix() * node.worldMatrix;
            Plane planes[6];
            // Planes taken from a combined matrix lie in the space the matrix starts from, here
            // the object's own. That is why the local box can be tested against them without being
            // transformed.
            ExtractProjectionPlanes(m, planes);
            if (!AABBTouchesPlanes(node.localAABB, planes))
                continue;
        }
        else if (type == kLightPoint)
        {
            if (!AABBsOverlap(worldBox, AABB(entry.center, entry.extent)))
                continue;
            // The light's position in the object's frame: the transposed
            // rotation-and-scale part undoes the rotation and multiplies by
            // the scale, so s^2 leaves the inverse scale.
            const Matrix4x4f& world = node.worldMatrix;
            const Vector3f d = light->GetWorldPosition() - world.GetPosition();
            const float s = node.inverseScale;
            const Vector3f q(world.Get(0, 0) * d.x + world.Get(1, 0) * d.y + world.Get(2, 0) * d.z,
                             world.Get(0, 1) * d.x + world.Get(1, 1) * d.y + world.Get(2, 1) * d.z,
                             world.Get(0, 2) * d.x + world.Get(1, 2) * d.y + world.Get(2, 2) * d.z);
            // Say the object is scaled by 2 and the light is 6 away along x with range 4. The
            // transposed matrix gives 12, s is 0.5, so the centre lands at 3 and the radius
            // becomes 2, both in object units. A single s assumes uniform scale.
            if (!SphereIntersectsAABB(node.localAABB, Sphere(q * (s * s), light->GetRange() * s)))
                continue;
        }

        float importance = GetLightLuminance(*light);
        if (type == kLightDirectional)
        {
            // The same factor as in UpdateMainLight, so directional lights rank alike in both
            // places.
            if (light->GetShadows().m_Type != 0)
                importance *= 16.0f;
        }
        else
        {
            // Measured from the centre of the object's world box, with the squared distance.
            importance *= light->AttenuationAt(SqrMagnitude(worldBox.GetCenter() - light->GetWorldPosition()));
        }
        // Added after the attenuation so that distance cannot shrink it: an important light that
        // contributes 0.01 still scores 1000.01.
        importance += RenderModeBonus(light->GetRenderMode());
        // A NaN would break the order the sort relies on and an infinity the
        // blend's arithmetic: such a light ranks below every other one.
        if (!std::isfinite(importance))
            importance = std::numeric_limits<float>::lowest();

        auto* candidate = static_cast<LightCandidate*>(scratch.Append(sizeof(LightCandidate)));
        candidate->light = light;
        candidate->importance = importance;
        ++count;
    }
    // The pointer is taken after the last append, when the records no longer move. The order of
    // equal importances is unspecified.
    LightCandidate* candidates = scratch.At<LightCandidate>(start);
    std::sort(candidates, candidates + count,
              [](const LightCandidate& a, const LightCandidate& b) { return a.importance > b.importance; });
    return count;
}

// Measures where the candidate's importance lies between its neighbours. Importances 5, 3, 1 give
// 2 / 4.001, about 0.5; with 5, 1.1, 1 it is about 0.025. The light has thus almost faded out by
// the time it would swap places with its successor.
bool ComputeLightBlend(const LightCandidate* candidates, int32_t count, int32_t index, float& outT)
{
    // Both neighbours are needed. An index of -1, meaning no light was marked, ends here too, and
    // outT keeps the caller's value.
    if (index <= 0 || index >= count - 1)
        return false;
    // A candidate that was given the lowest float makes the gap to a normal neighbour enormous, so
    // it falls under the class test below.
    const float a = candidates[index - 1].importance;
    const float b = candidates[index].importance;
    const float c = candidates[index + 1].importance;
    // Neighbours in different render-mode classes do not blend.
    if (a - c >= 1000.0f)
        return false;
    // The small addend avoids 0 / 0 when all three importances are equal; the result is then 0.
    outT = std::clamp((b - c) / (a - c + 0.001f), 0.0f, 1.0f);
    return true;
}

// Adds to sh, so the caller has to initialise the coefficients first.
void AddLightToSH(const VisibleNode& node, const Light& light, float sh[9][3], float weight)
{
    const Vector3f& center = node.node->worldAABB.GetCenter();
    Vector3f dir;
    float intensity = light.GetIntensity();
    if (light.GetType() == kLightDirectional)
    {
        dir = DirectionTowardsLight(light);
    }
    else
    {
        const Vector3f toLight = light.GetWorldPosition() - center;
        dir = NormalizeSafeVector3(toLight);
        const float range2 = light.GetRange() * light.GetRange();
        // Dividing by the inverse scale brings the local extent to world size. An extent of (1, 1,
        // 1) with inverse scale 0.5 becomes (2, 2, 2), so r2 is 12; a light of range 3 then keeps
        // 9 / 12 of its intensity.
        const float r2 = SqrMagnitude(node.localAABB.GetExtent() / node.inverseScale);
        const float d2 = SqrMagnitude(toLight);
        // A light smaller than the object lights less of it.
        if (r2 > range2)
            intensity *= range2 / r2;
        // Inside the object's radius the distance counts as that radius, so a light close to the
        // centre does not flare up.
        intensity *= light.AttenuationAt(std::max(r2, d2));
    }

    const float x = dir.x;
    const float y = dir.y;
    const float z = dir.z;
    // Real spherical harmonics of bands 0 to 2, in the order constant, y, z, x, xy, yz, zz, xz, xx
    // - yy. SetForwardBaseLightConstants depends on this order and on the signs.
    const float basis[9] = {
        0.28209478f,
        -0.48860252f * y,
        0.48860252f * z,
        -0.48860252f * x,
        1.0925485f * x * y,
        -1.0925485f * y * z,
        0.9461747f * (z * z - 0.33333334f),
        -1.0925485f * x * z,
        0.54627424f * (x * x - y * y),
    };
    const ColorRGBAf& color = light.GetColor();
    const float scale = intensity * (2.0f * weight) * 2.956793f;
    for (int k = 0; k < 9; ++k)
    {
        sh[k][0] += color.r * scale * basis[k];
        sh[k][1] += color.g * scale * basis[k];
        sh[k][2] += color.b * scale * basis[k];
    }
}

size_t LightManager::FindForwardLights(const VisibleNode& node, bool lightmapped, bool vertexLit,
                                       int32_t pixelLightLimit, bool noAdditive, const ColorRGBAf& ambient,
                                       GrowableByteBuffer& lightBlocks, GrowableByteBuffer& scratch) const
{
    // Remembered so that the candidates can be dropped at the end and the space reused for the
    // next object.
    const size_t scratchStart = scratch.GetSize();
    // Layer 8 gives mask 256. The & 31 keeps the shift within the 32 bits.
    const uint32_t layerMask = 1u << (uint32_t(node.node->renderer->GetLayer()) & 31u);
    const int32_t count = GatherLightCandidates(node, layerMask, lightmapped, scratch);
    const LightCandidate* candidates = scratch.At<LightCandidate>(scratchStart);

    // Room for every candidate plus the duplicated split light, so that the
    // block does not move while it is filled; trimmed at the end.
    const size_t blockOffset = lightBlocks.GetSize();
    lightBlocks.Append(sizeof(ForwardLightsBlock) + kLightReferenceSize * size_t(count + 1));
    auto* block = lightBlocks.At<ForwardLightsBlock>(blockOffset);
    std::memset(block->sh, 0, sizeof(block->sh));
    block->mainLight = nullptr;
    block->addLightCount = 0;
    block->vertexLightCount = 0;
    // A blend of 1 means no fade, which stands when no blend can be computed below.
    block->lastAddLightBlend = 1.0f;
    block->lastVertexLightBlend = 1.0f;
    Light** lights = const_cast<Light**>(block->GetLights());

    if (vertexLit)
    {
        // The vertex-lit form is simply the most important candidates in order; it has no main
        // light, and ambient and harmonics stay at zero.
        const int32_t n = std::min(count, GetVertexLightCap());
        for (int32_t i = 0; i < n; ++i)
            lights[i] = candidates[i].light;
        block->vertexLightCount = n;
    }
    else
    {
        // The level's main light is used if it affects this layer and has no cookie. Otherwise the
        // loop below may promote the first suitable directional candidate.
        if (m_MainLight && (m_MainLight->GetCullingMask() & layerMask) != 0 && !HasCookie(*m_MainLight))
            block->mainLight = m_MainLight;
        // Cancels the constant-term factor applied at upload: ambient 0.5 is stored as about
        // 1.7725, and times 0.28209478 that is 0.5 again.
        constexpr float kSqrtFourPi = 3.5449078f;
        block->sh[0][0] = ambient.r * kSqrtFourPi;
        block->sh[0][1] = ambient.g * kSqrtFourPi;
        block->sh[0][2] = ambient.b * kSqrtFourPi;

        // Vertex lights are collected apart and placed after the additive
        // ones (one more slot for the split light inserted below), each with
        // its place among the candidates for the blend of the last one.
        Light* vertexLights[kMaxForwardVertexLights + 1];
        int32_t vertexCandidates[kMaxForwardVertexLights + 1];
        int32_t vertexCount = 0;
        int32_t addCount = 0;
        // Stays -1 unless an automatic light takes the last per-pixel place, and ComputeLightBlend
        // then reports no blend.
        int32_t lastPixelIndex = -1;
        for (int32_t j = 0; j < count; ++j)
        {
            Light* light = candidates[j].light;
            const int32_t mode = light->GetRenderMode();
            // The main light is lit in the base pass, so listing it again would count it twice.
            if (light == block->mainLight)
                continue;
            bool tryAdditive = true;
            if (!block->mainLight && light->GetType() == kLightDirectional)
            {
                if (mode == kLightRenderModeNotImportant)
                    tryAdditive = false;
                else if (!HasCookie(*light))
                {
                    block->mainLight = light;
                    continue;
                }
            }
            // Important lights ignore the limit yet use it up. With a limit of 2 and two important
            // lights, addCount is already 2 and the automatic lights after them fall through to
            // the cheaper forms.
            if (tryAdditive && !noAdditive &&
                (mode == kLightRenderModeImportant || (mode == kLightRenderModeAuto && addCount < pixelLightLimit)))
            {
                lights[addCount++] = light;
                if (mode == kLightRenderModeAuto && addCount == pixelLightLimit)
                    lastPixelIndex = j;
                continue;
            }
            // A lightmapped object gets no vertex or harmonics light beyond the main and additive
            // ones.
            if (lightmapped)
                continue;
            // The vertex constants store positions, which a directional light does not have, so it
            // goes into the harmonics. So do the lights after the fourth; as candidates are
            // sorted, the four kept are the most important of those that get here.
            if (light->GetType() == kLightDirectional || vertexCount == kMaxForwardVertexLights)
                AddLightToSH(node, *light, block->sh, 1.0f);
            else
            {
                vertexCandidates[vertexCount] = j;
                vertexLights[vertexCount++] = light;
            }
        }

        // The last per-pixel light fades into a per-vertex (or SH) copy of
        // itself, so lights do not pop between the two as objects move.
        float t = 1.0f;
        if (ComputeLightBlend(candidates, count, lastPixelIndex, t))
        {
            block->lastAddLightBlend = t;
            if (!lightmapped)
            {
                Light* split = candidates[lastPixelIndex].light;
                if (split->GetType() == kLightDirectional)
                {
                    AddLightToSH(node, *split, block->sh, 1.0f - t);
                }
                else
                {
                    // The arrays have one slot beyond the limit, so even four lights can move up
                    // by one. Both arrays shift together to keep each light paired with its
                    // candidate index.
                    std::memmove(vertexLights + 1, vertexLights, kLightReferenceSize * size_t(vertexCount));
                    std::memmove(vertexCandidates + 1, vertexCandidates, sizeof(int32_t) * size_t(vertexCount));
                    vertexLights[0] = split;
                    vertexCandidates[0] = lastPixelIndex;
                    // A fifth light falls off the end.
                    vertexCount = std::min(vertexCount + 1, kMaxForwardVertexLights);
                }
            }
        }
        if (vertexCount > 0)
        {
            // The last vertex light fades towards the candidate after it. Its
            // own place, not a count of selected lights: the main light and
            // the SH lights are candidates too.
            const int32_t k = vertexCandidates[vertexCount - 1];
            float vertexBlend = 1.0f;
            if (ComputeLightBlend(candidates, count, k, vertexBlend))
                block->lastVertexLightBlend = vertexBlend;
        }
        // Copied once addCount is final, because the vertex lights start directly behind the
        // additive ones.
        std::copy_n(vertexLights, vertexCount, lights + addCount);
        block->addLightCount = addCount;
        block->vertexLightCount = vertexCount;
    }

    // Gives back the unused references: six candidates reserve seven, and with two additive and
    // three vertex lights five remain. The counts must be stored before this, as the size comes
    // from them.
    lightBlocks.Rewind(blockOffset + sizeof(ForwardLightsBlock) +
                       kLightReferenceSize * size_t(block->addLightCount + block->vertexLightCount));
    scratch.Rewind(scratchStart);
    // An offset rather than a pointer, since the block for the next object may move the buffer.
    return blockOffset;
}

size_t LightManager::FindVertexLights(const VisibleNode& node, bool lightmapped, GrowableByteBuffer& output,
                                      GrowableByteBuffer& scratch) const
{
    const size_t scratchStart = scratch.GetSize();
    const uint32_t layerMask = 1u << (uint32_t(node.node->renderer->GetLayer()) & 31u);
    const int32_t count = GatherLightCandidates(node, layerMask, lightmapped, scratch);
    const int32_t n = std::min(count, GetVertexLightCap());

    const size_t offset = output.GetSize();
    // The final count is known here, so the block is reserved at its exact size and needs no
    // trimming.
    output.Append(sizeof(VertexLightsBlock) + kLightReferenceSize * size_t(n));
    auto* block = output.At<VertexLightsBlock>(offset);
    block->lightCount = n;
    block->padding = 0;
    Light** lights = const_cast<Light**>(block->GetLights());
    const LightCandidate* candidates = scratch.At<LightCandidate>(scratchStart);
    for (int32_t i = 0; i < n; ++i)
        lights[i] = candidates[i].light;
    scratch.Rewind(scratchStart);
    return offset;
}

// ---- Uploads

namespace
{
// The position's w tells the kinds apart: 0 for a direction, 1 for a point.
void SetLightPositionAndMatrix(BuiltinShaderParams& params, const Light& light, const Vector4f& position)
{
    params.SetVectorParam(kShaderVecWorldSpaceLightPos0, position);
    // A directional light without cookie has no light matrix: the previous
    // one stays.
    Matrix4x4f matrix = params.GetMatrixParam(kShaderMatLightMatrix);
    light.ComputeLightMatrix(light.GetWorldToLightMatrix(), matrix);
    params.SetMatrixParam(kShaderMatLightMatrix, matrix);
    light.SetLightKeyword();
}
} // namespace

void SetForwardBaseLightConstants(const ForwardLightsBlock& block)
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();

    const int shA[3] = {kShaderVecSHAr, kShaderVecSHAg, kShaderVecSHAb};
    const int shB[3] = {kShaderVecSHBr, kShaderVecSHBg, kShaderVecSHBb};
    for (int c = 0; c < 3; ++c)
    {
        const float s0 = block.sh[0][c], s1 = block.sh[1][c], s2 = block.sh[2][c], s3 = block.sh[3][c];
        const float s4 = block.sh[4][c], s5 = block.sh[5][c], s6 = block.sh[6][c], s7 = block.sh[7][c];
        // The minus signs cancel those of the basis, leaving plain x, y and z factors. The last
        // component also takes the constant part of the zz term: the basis holds z * z - 1/3, and
        // a third of 0.23654369 is 0.07884789.
        params.SetVectorParam(shA[c], Vector4f(-0.32573497f * s3, -0.32573497f * s1, 0.32573497f * s2,
                                               0.28209478f * s0 - 0.07884789f * s6));
        // The factors for xy, yz, zz and xz, again with the basis signs undone.
        params.SetVectorParam(shB[c], Vector4f(0.2731371f * s4, -0.2731371f * s5, 0.23654369f * s6, -0.2731371f * s7));
    }
    params.SetVectorParam(kShaderVecSHC, Vector4f(0.13656855f * block.sh[8][0], 0.13656855f * block.sh[8][1],
                                                  0.13656855f * block.sh[8][2], 1.0f));

    const int32_t vertexCount = block.vertexLightCount;
    if (vertexCount > 0)
    {
        Light* const* lights = block.GetVertexLights();
        Vector4f posX(0.0f, 0.0f, 0.0f, 0.0f);
        Vector4f posY(0.0f, 0.0f, 0.0f, 0.0f);
        Vector4f posZ(0.0f, 0.0f, 0.0f, 0.0f);
        // Unused slots keep attenuation 1 and get a black colour below, so they add no light.
        Vector4f atten(1.0f, 1.0f, 1.0f, 1.0f);
        // Runs over all four slots even with fewer lights, which overwrites colours left by the
        // previous object.
        for (int i = 0; i < 4; ++i)
        {
            Vector4f color(0.0f, 0.0f, 0.0f, 0.0f);
            if (i < vertexCount)
            {
                const Light& light = *lights[i];
                const Vector3f& position = light.GetWorldPosition();
                // Stored by axis: one vector holds the x of all four lights, the next ones their y
                // and z.
                posX.GetPtr()[i] = position.x;
                posY.GetPtr()[i] = position.y;
                posZ.GetPtr()[i] = position.z;
                // At range 10 this is 0.25, so a squared distance of 100 gives 25, the same
                // falloff strength at the range as in CalculateLightAttenuation.
                atten.GetPtr()[i] = 25.0f / (light.GetRange() * light.GetRange());
                // The factor 2 matches the one in AddLightToSH, so a light keeps its strength when
                // it changes between the two forms.
                float factor = 2.0f * light.GetIntensity();
                if (i == 0 && block.lastAddLightBlend != 1.0f)
                    factor *= 1.0f - block.lastAddLightBlend;
                else if (i == vertexCount - 1)
                    factor *= block.lastVertexLightBlend;
                const ColorRGBAf& c = light.GetColor();
                color = Vector4f(c.r * factor, c.g * factor, c.b * factor, c.a * factor);
            }
            params.SetVectorParam(kShaderVecLightColor0 + i, color);
        }
        params.SetVectorParam(kShaderVec4LightPosX0, posX);
        params.SetVectorParam(kShaderVec4LightPosY0, posY);
        params.SetVectorParam(kShaderVec4LightPosZ0, posZ);
        params.SetVectorParam(kShaderVec4LightAtten0, atten);
        EnableShaderKeyword(VertexLightKeyword());
    }
    else
    {
        // The keyword stays set between draws, so it has to be turned off for an object without
        // vertex lights.
        DisableShaderKeyword(VertexLightKeyword());
    }

    if (const Light* main = block.mainLight)
    {
        SetLightPositionAndMatrix(params, *main, Vector4f(DirectionTowardsLight(*main), 0.0f));
        main->SetLightColorAndCookie(1.0f);
    }
    else
    {
        // Without a main light the colour is blacked out; otherwise the one from an earlier draw
        // would still apply.
        params.SetVectorParam(kShaderVecLightColor0Forward, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

void SetForwardAddLightConstants(const Light& light, float fade)
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    const Vector4f position = light.GetType() == kLightDirectional ? Vector4f(DirectionTowardsLight(light), 0.0f)
                                                                   : Vector4f(light.GetWorldPosition(), 1.0f);
    SetLightPositionAndMatrix(params, light, position);
    light.SetLightColorAndCookie(fade);
}

void SetupVertexLights(int32_t count, Light* const* lights)
{
    const int32_t n = std::min(count, GetGraphicsCaps().maxVertexLights);
    for (int32_t i = 0; i < n; ++i)
        lights[i]->SetupVertexLight(i);
    // Turns off lights left on by the previous object; with a count of 0 this is all that happens.
    GetGfxDevice().DisableLights(n);
}

LightManager* GetLightManagerPtr()
{
    // Fetched on each call instead of being cached, so a change of the current settings is picked
    // up.
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings ? &settings->GetLightManager() : nullptr;
}
