#pragma once
// What the graphics device asks of the shader library: the GPU program of a
// pass's sub-program, property values of a property sheet, texture
// environments bound to units, and the texture stages of fixed-function
// passes. The shader library installs its implementation when it starts.
//
// Built-in parameter names (FastPropertyName::IsBuiltin) never reach the
// bridge: the device answers vectors and matrices from its own built-in
// values. Until a shader library is installed nothing answers: no
// sub-program carries a program, properties read as zero (matrices as
// identity), there is no global sheet and no texture gets bound.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/FastPropertyName.h"

class GfxDevice;
class GpuProgram;

// What one fixed-function texture stage sets on its unit besides the texture.
struct TextureStageSetup
{
    uint32_t colorCombiner = ~0u;
    uint32_t alphaCombiner = ~0u;
    // The stage's constant colour operand evaluated against the sheet.
    Vector4f constantColor = Vector4f(0, 0, 0, 0);
    // Whether the stage has a constant colour operand at all.
    bool hasConstantColor = false;
};

// A stage as a device decides whether it can apply it.
struct TextureStageInfo
{
    uint32_t colorCombiner = ~0u;
    uint32_t alphaCombiner = ~0u;
    TextureDimension dimension = kTexDim2D;
};

class ShaderLibraryBridge
{
public:
    virtual ~ShaderLibraryBridge() = default;

    // The GpuProgram a pass's sub-program record carries (null: none).
    virtual GpuProgram* GetGpuProgram(const Prismal::SubProgram*) const { return nullptr; }

    // Values of non-built-in properties: the sheet's, else the global
    // sheet's, else 0 / (0, 0, 0, 0) / identity.
    virtual float GetFloat(const Prismal::PropertySheet*, FastPropertyName) const { return 0.0f; }
    virtual Vector4f GetVector(const Prismal::PropertySheet*, FastPropertyName) const { return Vector4f(0, 0, 0, 0); }
    virtual Matrix4x4f GetMatrix(const Prismal::PropertySheet*, FastPropertyName) const { return Matrix4x4f::identity; }

    // The sheet of draws that have none of their own.
    virtual const Prismal::PropertySheet* GetGlobalPropertySheet() const { return nullptr; }

    // Resolves the texture environment of a sampler parameter (built-in
    // texture names from the device's slots, then the sheet, the global
    // sheet, the default environment of the dimension) and applies it to the
    // unit through the device (SetTexture, SetTextureTransform, SetTextureBias).
    virtual void ApplyTextureProperty(GfxDevice&, int /*unit*/, const Prismal::PropertySheet*, FastPropertyName,
                                      TextureDimension) const
    {
    }

    // Applies stage `index` of a pass's stage array to unit `index` the same
    // way (its texture binding resolved against the sheet) and fills what the
    // stage sets besides. False leaves the unit and `out` untouched.
    virtual bool ApplyTextureStage(GfxDevice&, const Prismal::TextureStage* /*stages*/, int /*index*/,
                                   const Prismal::PropertySheet*, TextureStageSetup& /*out*/) const
    {
        return false;
    }

    // What stage `index` asks of its unit, without applying anything: its
    // two combiner words and the dimension of the texture it would bind
    // against the sheet. False leaves `out` untouched (nothing known).
    virtual bool DescribeTextureStage(const Prismal::TextureStage* /*stages*/, int /*index*/,
                                      const Prismal::PropertySheet*, TextureStageInfo& /*out*/) const
    {
        return false;
    }
};

// The bridge must outlive its use; null puts the default back.
void SetShaderLibraryBridge(const ShaderLibraryBridge* bridge);
const ShaderLibraryBridge& GetShaderLibraryBridge();
