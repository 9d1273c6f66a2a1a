/*
 * Answers the graphics device's requests for shader properties and texture setup by passing them
 * on to the property sheet code, through the ShaderLibraryBridge interface. Number, vector and
 * matrix reads go straight to the lookup functions. The texture calls first find a texture
 * environment, turn it into a TextureUnitState and then apply that to a device unit. One shared
 * object without state of its own serves all callers.
 */
#include "External/prismal/Library/devicebridge.h"

#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"

namespace Prismal
{
namespace
{
// A draw without a sheet of its own reads the global sheet.
class PropertySheetBridge final : public ShaderLibraryBridge
{
public:
    GpuProgram* GetGpuProgram(const SubProgram* record) const override { return record ? record->program : nullptr; }
    float GetFloat(const PropertySheet* sheet, FastPropertyName name) const override
    {
        return LookupFloat(sheet, name);
    }
    Vector4f GetVector(const PropertySheet* sheet, FastPropertyName name) const override
    {
        return LookupVector(sheet, name);
    }
    Matrix4x4f GetMatrix(const PropertySheet* sheet, FastPropertyName name) const override
    {
        return LookupMatrix(sheet, name);
    }

    // The Prismal:: qualifier is needed: unqualified, the name would find this method and recurse
    // without end.
    const PropertySheet* GetGlobalPropertySheet() const override { return Prismal::GetGlobalPropertySheet(); }

    void ApplyTextureProperty(GfxDevice& device, int unit, const PropertySheet* sheet, FastPropertyName name,
                              TextureDimension dimension) const override
    {
        const PropertySheet* properties = sheet ? sheet : Prismal::GetGlobalPropertySheet();
        const TexEnv* env = properties ? properties->GetTexEnv(name, dimension) : nullptr;
        // With no environment for this name and dimension, the unit keeps whatever was bound
        // before.
        if (!env)
            return;
        TextureUnitState state;
        TexEnv::PrepareData(*env, name, properties, state);
        TexEnv::ApplyTextureUnit(device, unit, state);
    }

    // False means the stage resolved to no environment; neither the device nor `out` has been
    // touched then. `index` picks both the stage and the texture unit, so stage 1 lands on unit 1.
    bool ApplyTextureStage(GfxDevice& device, const TextureStage* stages, int index, const PropertySheet* sheet,
                           TextureStageSetup& out) const override
    {
        const TextureStage& stage = stages[index];
        const TexEnv* env = TexEnvBinding::Resolve(stage, sheet);
        if (!env)
            return false;
        TextureUnitState state;
        TexEnv::PrepareData(*env, stage.texture, sheet, state);
        TexEnv::ApplyTextureUnit(device, index, state);
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        out.hasConstantColor = stage.hasConstantColor;
        // Without a constant colour, out.constantColor keeps the caller's value, so
        // hasConstantColor must be checked before reading it.
        if (stage.hasConstantColor)
            out.constantColor = stage.constantColor.Evaluate(sheet);
        return true;
    }

    bool DescribeTextureStage(const TextureStage* stages, int index, const PropertySheet* sheet,
                              TextureStageInfo& out) const override
    {
        const TextureStage& stage = stages[index];
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        const TexEnv* env = TexEnvBinding::Resolve(stage, sheet);
        // An unresolved stage is still described, as 2D, and nothing is applied to the device.
        out.dimension = env ? TextureDimension(env->GetDimension()) : kTexDim2D;
        return true;
    }
};

const PropertySheetBridge gBridge;
} // namespace

const ShaderLibraryBridge& GetPropertySheetBridge()
{
    return gBridge;
}
} // namespace Prismal
