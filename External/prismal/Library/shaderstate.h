#pragma once
// The render-state block of a normal pass: device state objects, fixed
// function settings and the pass's program variant sets. Every number in it
// may be bound to a shader property, so it is evaluated against the property
// sheet each time the pass is applied: a material whose property changes is
// seen at the next draw.

#include "External/prismal/Library/propertyvalues.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ChannelAssigns;

namespace Prismal
{
class ProgramVariants;
class PropertySheet;
struct ParserState;

// Program slots of a block: the language fills 1 (vertex) and 2 (fragment).
enum ShaderProgramSlot
{
    kProgramSlotVertex = 1,
    kProgramSlotFragment = 2,
    kProgramSlotCount = 3
};

struct ShaderState
{
    ShaderState() = default;
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;
    // Releases the variant sets.
    ~ShaderState();

    // Every field but the program slots from a parsed pass's settings; the
    // state objects are made here, once.
    void FillFromParser(const ParserState& parsed);
    // The three device state objects, made (or found) through the current device.
    void CreateStates(const GfxBlendState& blend, const GfxDepthState& depth, const GfxRasterState& raster);
    // Null changes nothing. A supported set takes the slot (one more
    // reference) and merges its input binding into `channels`; any other
    // marks the block failed and leaves the slot empty.
    void SetProgram(int slot, ProgramVariants* variants, ChannelAssigns& channels);
    // No program failed, and the device has the blend factors it uses.
    bool IsSupported() const;
    // Any of the three variant sets has a variant made for a shadow keyword.
    bool UsesShadowKeywords() const;
    // Fog, programs, fixed-function lighting, material, constant colour,
    // blend, depth and raster state, in that order, values evaluated now.
    void Apply(const PropertySheet* sheet);

    ProgramVariants* GetProgram(int slot) const { return programs[slot]; }

    const DeviceBlendState* blendState = nullptr;
    const DeviceDepthState* depthState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    FloatValue alphaRef;
    FloatValue shininess;
    bool lighting = false;
    bool alphaToMask = false;
    VectorValue color;
    VectorValue diffuse, ambient, specular, emission;
    bool separateSpecular = false;
    FloatValue fogStart, fogEnd, fogDensity;
    VectorValue fogColor;
    // -1: the global fog mode.
    int fogMode = -1;
    int colorMaterial = 0;
    bool programFailed = false;

private:
    ProgramVariants* programs[kProgramSlotCount] = {nullptr, nullptr, nullptr};
};

// The render settings' fog mode, which blocks with fog mode -1 use; 0 until set.
void SetGlobalFogMode(int mode);
int GetGlobalFogMode();
} // namespace Prismal
