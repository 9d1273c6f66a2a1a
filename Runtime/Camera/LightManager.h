#pragma once
// Per-object light selection. The LightManager is the level's list of
// registered lights (with a bounding box per light) and its main light; the
// render loops ask it per visible object which lights reach the object and in
// which form: per-pixel in additive passes, up to four per-vertex lights in
// the base pass, or folded with the ambient colour into nine spherical
// harmonics coefficients. The upload functions write the choice into the
// device's built-in values and the keywords. Selection allocates nothing per
// object beyond the amortised growth of the loops' two byte buffers.
// Main thread only.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Light;
struct VisibleNode;

// A byte buffer that only grows (to twice what is needed) and is rewound to
// a remembered size. Appending may move the data: records in it are kept by
// offset.
class GrowableByteBuffer
{
public:
    GrowableByteBuffer() = default;
    ~GrowableByteBuffer();
    GrowableByteBuffer(const GrowableByteBuffer&) = delete;
    GrowableByteBuffer& operator=(const GrowableByteBuffer&) = delete;

    // Room for n bytes at the end.
    void* Append(size_t n);
    void Rewind(size_t size) { m_Size = size; }
    size_t GetSize() const { return m_Size; }
    size_t GetCapacity() const { return m_Capacity; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    template <class T>
    T* At(size_t offset)
    {
        return reinterpret_cast<T*>(m_Data + offset);
    }
    template <class T>
    const T* At(size_t offset) const
    {
        return reinterpret_cast<const T*>(m_Data + offset);
    }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Capacity = 0;
    size_t m_Size = 0;
};

struct LightCandidate
{
    Light* light;
    float importance;
};

// One object's forward lights; the light references follow the block in the
// buffer, the additive lights first.
struct ForwardLightsBlock
{
    float sh[9][3];
    Light* mainLight;
    int32_t addLightCount;
    int32_t vertexLightCount;
    float lastAddLightBlend;
    float lastVertexLightBlend;

    Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
    // The vertex lights: the lights after the additive ones.
    Light* const* GetVertexLights() const { return GetLights() + addLightCount; }
};

// The vertex-lit list: the count, then the light references.
struct VertexLightsBlock
{
    int32_t lightCount;
    int32_t padding;

    Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
};

class LightManager
{
public:
    struct Entry
    {
        Vector3f center{0.0f, 0.0f, 0.0f};
        Vector3f extent{0.0f, 0.0f, 0.0f};
        // Null: a free slot.
        Light* light = nullptr;
    };

    LightManager() = default;
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // The lowest free slot, else a new one; then UpdateMainLight.
    int32_t AddLight(Light& light);
    // Both do nothing unless entry `index` holds this light.
    void RemoveLight(Light& light, int32_t index);
    // Refills the entry from the light's cached position and range.
    void UpdateLight(Light& light, int32_t index);
    void UpdateMainLight(Light& light);
    void RecalculateMainLight();

    Light* GetMainLight() const { return m_MainLight; }
    float GetMainLightBrightness() const { return m_MainLightBrightness; }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    // True when every registered light is directional (or there is none):
    // then what reaches an object depends on its layer and lightmapping, not
    // on where it is.
    bool HasOnlyDirectionalLights() const;

    // Appends the lights that reach the object, sorted by importance
    // (highest first); returns their count.
    int32_t GatherLightCandidates(const VisibleNode& node, uint32_t objectLayerMask, bool lightmapped,
                                  GrowableByteBuffer& scratch) const;
    // Appends one ForwardLightsBlock and returns its offset in lightBlocks;
    // the scratch buffer is back at its previous size on return.
    size_t FindForwardLights(const VisibleNode& node, bool lightmapped, bool vertexLit, int32_t pixelLightLimit,
                             bool noAdditive, const ColorRGBAf& ambient, GrowableByteBuffer& lightBlocks,
                             GrowableByteBuffer& scratch) const;
    // Appends a VertexLightsBlock of at most min(maxVertexLights, 8) lights
    // and returns its offset in output.
    size_t FindVertexLights(const VisibleNode& node, bool lightmapped, GrowableByteBuffer& output,
                            GrowableByteBuffer& scratch) const;

private:
    std::vector<Entry> m_Entries;
    Light* m_MainLight = nullptr;
    float m_MainLightBrightness = 0.0f;
};

// The luminance (0.3, 0.59, 0.11) of the light's colour times its intensity.
float GetLightLuminance(const Light& light);

// The split of the candidate at index between per-pixel and per-vertex: false
// at the ends or across render-mode classes.
bool ComputeLightBlend(const LightCandidate* candidates, int32_t count, int32_t index, float& outT);
void AddLightToSH(const VisibleNode& node, const Light& light, float sh[9][3], float weight);

// The uploads before a forward base pass, before an additive pass, and of
// the fixed-function lights (n = min(count, maxVertexLights), then the
// device's lights from n on are disabled).
void SetForwardBaseLightConstants(const ForwardLightsBlock& block);
void SetForwardAddLightConstants(const Light& light, float fade);
void SetupVertexLights(int32_t count, Light* const* lights);

// The LightManager of the current level's render settings; null without one.
LightManager* GetLightManagerPtr();
