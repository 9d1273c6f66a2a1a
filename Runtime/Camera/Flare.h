#pragma once
// Lens flares: a Flare asset describes a chain of sprites (images of one
// texture in a fixed layout, each placed a fraction of the way from the
// source towards the screen centre); LensFlare components and lights that
// name a flare submit it to the FlareManager, which fades and draws it for
// every camera with an enabled FlareLayer. Flare and LensFlare are complete
// classes, but the player's class table leaves them out: only programs that
// declare them themselves (tests) can create or load them. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <vector>

class Texture;
class ChannelAssigns;

struct FlareElement
{
    uint32_t m_ImageIndex = 0;
    // 0 at the source, 1 at the screen centre, beyond 1 past it.
    float m_Position = 0.0f;
    float m_Size = 0.5f;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    bool m_UseLightColor = true;
    bool m_Rotate = false;
    bool m_Zoom = true;
    bool m_Fade = true;
    VELTO_DECLARE_SERIALIZE(FlareElement)
};

// An image's rectangle in texture space: u left to right, v from the top.
struct FlareImageRect
{
    float uLeft, uRight, vTop, vBottom;
};
// The rectangle of `image` in `layout`, inset by the half-texel sizes where
// the layout insets it.
FlareImageRect GetFlareImageRect(int32_t layout, uint32_t image, float halfTexelU, float halfTexelV);

class Flare : public NamedObject
{
    VELTO_DECLARE_CLASS_WITH_ID(Flare, NamedObject, 121, false)
    VELTO_DECLARE_TRANSFER(Flare)
public:
    Flare(BaseAllocator* allocator, int32_t mode);

    // One element {image 0, position 0, size 0.5, colour (1, 1, 1, 0),
    // light colour, no rotation, zoom, fade}, layout 0, fog used.
    void ResetToDefaults() override;
    // The half-texel sizes are computed again on the next draw.
    void AfterLoad(int32_t mode) override;

    // Draws the elements around camera-space position `p` (p.z < 0) with
    // brightness `brightness` and the light's colour into one quad chunk of
    // the device's dynamic buffer, with the binding of the pass the caller
    // set up.
    void Draw(const Vector3f& p, float brightness, const ColorRGBAf& lightColor, const ChannelAssigns& channels);

    PPtr<Texture> GetTexture() const { return m_FlareTexture; }
    void SetTexture(PPtr<Texture> texture);
    int32_t GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int32_t layout) { m_TextureLayout = layout; }
    const std::vector<FlareElement>& GetElements() const { return m_Elements; }
    void SetElements(const std::vector<FlareElement>& elements) { m_Elements = elements; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool useFog) { m_UseFog = useFog; }
    // -1 until the first draw computes them.
    float GetHalfTexelU() const { return m_HalfTexelU; }
    float GetHalfTexelV() const { return m_HalfTexelV; }

private:
    PPtr<Texture> m_FlareTexture;
    int32_t m_TextureLayout = 0;
    std::vector<FlareElement> m_Elements;
    bool m_UseFog = true;
    float m_HalfTexelU = -1.0f;
    float m_HalfTexelV = -1.0f;
};

// A flare on its own game object: at its position, or (directional) in its
// forward direction, with its colour and brightness.
class LensFlare : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(LensFlare, Behaviour, 123, false)
    VELTO_DECLARE_TRANSFER(LensFlare)
public:
    LensFlare(BaseAllocator* allocator, int32_t mode);

    // Colour (1, 1, 1, 0), brightness 1, ignore layers 6 (1 and 2), not
    // directional.
    void ResetToDefaults() override;
    // Refreshes the record unless the mode has bit 0.
    void AfterLoad(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    void UpdateFlare();

    int32_t GetHandle() const { return m_Handle; }
    PPtr<Flare> GetFlare() const { return m_Flare; }
    void SetFlare(PPtr<Flare> flare) { m_Flare = flare; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness) { m_Brightness = brightness; }
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers; }
    void SetIgnoreLayers(uint32_t layers) { m_IgnoreLayers = layers; }
    bool GetDirectional() const { return m_Directional; }
    void SetDirectional(bool directional) { m_Directional = directional; }

private:
    PPtr<Flare> m_Flare;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    float m_Brightness = 1.0f;
    uint32_t m_IgnoreLayers = 6;
    bool m_Directional = false;
    int32_t m_Handle = -1;
};
