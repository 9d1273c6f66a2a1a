#pragma once
// One rendering pass of a subshader. A normal pass holds a render-state
// block, fixed-function texture stages, optional program variant sets, a
// vertex channel binding and tags; applying it sets the device up for a
// draw. A grab pass copies the frame into a texture later passes sample.
// Passes are shared by reference count between subshaders (fallback copies,
// passes taken from other shaders by name). Main thread only.

#include "External/prismal/Library/shaderstate.h"
#include "External/prismal/Library/shadertags.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <string>
#include <vector>

struct TextureCombiners;

namespace Prismal
{
class PropertySheet;

// Light modes of the LIGHTMODE tag.
enum PassLightMode
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrePassBase = 6,
    kLightModePrePassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeCount
};

// The end of a camera's rendering: every grab texture of the frame goes back
// to the render-buffer pool.
void ReleaseGrabTexture();
// The pool itself is being emptied: forget the grab textures without
// returning them.
void ResetGrabTexture();

// The light mode's name ("ALWAYS", "VERTEX", ...); "" outside the range.
const char* GetLightModeName(int mode);

class Pass
{
public:
    enum Kind
    {
        kNormal = 0,
        kGrab = 2
    };

    // Reference count 1.
    explicit Pass(Kind kind);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Retain() { ++m_RefCount; }
    // The last reference deletes the pass and its device combiner object.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    // Sets the device up for drawing and returns the binding the draw uses;
    // a grab pass grabs the frame and returns null.
    const ChannelAssigns* ApplyPass(const PropertySheet* sheet);
    // Normal pass: the block is supported and the device can express the
    // stages (the combiner object is made here, once).
    bool IsSupported(const PropertySheet* sheet);
    // Reads LIGHTMODE and REQUIREOPTIONS into the flags word; returns the
    // light mode.
    int ParseTags();
    // Completes the pass's own binding and merges it into `target`.
    void ComputeChannels(ChannelAssigns& target, const PropertySheet* sheet);

    Kind GetKind() const { return m_Kind; }
    ShaderState& GetState() { return m_State; }
    const ShaderState& GetState() const { return m_State; }
    ChannelAssigns& GetChannels() { return m_Channels; }
    const ChannelAssigns& GetChannels() const { return m_Channels; }
    std::vector<TextureStage>& GetStages() { return m_Stages; }
    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    // (light mode << 16) | 1 when the pass asks for soft vegetation.
    uint32_t GetFlags() const { return m_Flags; }
    int GetLightMode() const { return int(m_Flags >> 16); }
    TextureCombiners* GetCombiners() const { return m_Combiners; }
    // The property a grab pass fills; not valid: the global "_GrabTexture".
    FastPropertyName GetGrabTextureName() const { return m_GrabTextureName; }
    void SetGrabTextureName(FastPropertyName name) { m_GrabTextureName = name; }

private:
    ~Pass();
    void ApplyGrabPass();

    Kind m_Kind;
    int m_RefCount = 1;
    std::string m_Name;
    ShaderState m_State;
    ChannelAssigns m_Channels;
    std::vector<TextureStage> m_Stages;
    TextureCombiners* m_Combiners = nullptr;
    uint32_t m_Flags = 0;
    ShaderTagMap m_Tags;
    FastPropertyName m_GrabTextureName;
};
} // namespace Prismal
