#pragma once
// Image filters: a camera's chain of post-processing steps. While a camera
// has filters it renders into a temporary texture (or, when it grabs the
// screen, copies its part of the frame buffer into one afterwards); after
// drawing, the filters run in priority order, each reading the previous
// result and writing a spare texture or, the last one, the camera's target.
// Script filters are behaviours with "OnRenderImage" on the camera's game
// object, ordered by their component index.
//
// Beside the chain: Blit (a texture drawn into a target through a material),
// BlitCopy (the same with the hidden copy material) and the full-screen quad
// both draw. Main thread only.

#include <cstdint>
#include <vector>

class MonoBehaviour;
class Object;
class RenderTexture;
namespace Velto
{
class Component;
class Material;
} // namespace Velto

typedef void (*ImageFilterRenderFunction)(Object* object, RenderTexture* source, RenderTexture* destination);
typedef int32_t (*ImageFilterPriorityFunction)(Object* object);

// One entry of the chain. The object is held by instance identifier: a
// filter whose object is gone is passed over rather than called.
struct ImageFilter
{
    int32_t instanceID = 0;
    ImageFilterRenderFunction render = nullptr;
    ImageFilterPriorityFunction priority = nullptr;

    bool operator==(const ImageFilter& other) const
    {
        return instanceID == other.instanceID && render == other.render && priority == other.priority;
    }
};

class ImageFilters
{
public:
    ImageFilters() = default;
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;
    // Gives back a temporary texture still held.
    ~ImageFilters();

    // After the last entry whose priority (evaluated now) is at most the new
    // one's, else at the front: equal priorities keep their insertion order.
    void AddImageFilter(const ImageFilter& filter);
    // Every equal entry.
    void RemoveImageFilter(const ImageFilter& filter);
    bool HasFilters() const { return !m_Filters.empty(); }
    const std::vector<ImageFilter>& GetFilters() const { return m_Filters; }

    // At camera set-up: with filters (or force), the temporary texture the
    // camera renders into; without render-texture support an error, once per
    // run, and the camera renders to its target.
    void Prepare(bool forceIntoTexture);
    // After drawing: the chain from the temporary texture into finalTarget
    // (null: the screen); both textures go back to the pool.
    void DoRender(RenderTexture* finalTarget, bool forceIntoTexture);
    // Null between frames.
    RenderTexture* GetTemporaryTexture() const { return m_TemporaryTexture; }

private:
    bool IsListed(const ImageFilter& filter) const;

    std::vector<ImageFilter> m_Filters;
    RenderTexture* m_TemporaryTexture = nullptr;
};

// Render textures are enabled and the device takes them at any size.
bool ImageFiltersSupported();
// A pooled texture of the current camera's pixel size, colour format 0, with
// or without a 24-bit depth surface.
RenderTexture* GetFilterTexture(bool withDepth);
// Draws source into destination (null: the screen) through the material's
// pass, or every pass for -1; a pass out of range logs "Invalid pass number
// for Graphics.Blit" and draws nothing. The destination stays active.
void Blit(RenderTexture* source, RenderTexture* destination, Velto::Material* material, int pass);
// Blit with the hidden material of "Internal-BlitCopy.shader".
void BlitCopy(RenderTexture* source, RenderTexture* destination);
// Immediate-mode quad over the unit square at z 0.1; flip turns v round.
void DrawFullScreenQuad(bool flip);
// Destroys the copy material (made again on next use), for clean-up.
void CleanupImageFilters();

// The filter a script adds for "OnRenderImage": its behaviour, the
// behaviour's render callback and its component index as priority. The
// camera component's chain gains or loses it.
ImageFilter MakeScriptImageFilter(MonoBehaviour& behaviour);
void AddScriptImageFilter(Velto::Component& camera, MonoBehaviour& behaviour);
void RemoveScriptImageFilter(Velto::Component& camera, MonoBehaviour& behaviour);
