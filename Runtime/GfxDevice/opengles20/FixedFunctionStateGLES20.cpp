/*
 * Orders fixed-function keys so that they can index the maps of programs and shader halves, and
 * holds the pointer to the generator that writes the shader texts. The constructor gives every
 * field a defined value, so a key that is filled only in part still compares predictably. The
 * program order looks at all fields, while the two shader orders look only at what their half
 * depends on, which lets keys that differ elsewhere share a compiled shader.
 */
#include "Runtime/GfxDevice/opengles20/FixedFunctionStateGLES20.h"

#include <atomic>

FixedFunctionStateGLES20::FixedFunctionStateGLES20()
{
    for (int i = 0; i < kMaxSupportedTextureUnitsGLES; ++i)
    {
        texUnitColorCombiner[i] = ~0u;
        texUnitAlphaCombiner[i] = ~0u;
        texUnitCube[i] = 0;
        texUnitGen[i] = 0;
    }
    texUnitCount = 0;
    lightingEnabled = 0;
    // BuildFixedFunctionState overwrites this only while lighting is on, so unlit keys all keep 1
    // and are not split by the separate-specular flag.
    specularEnabled = 1;
    onlyDirectionalLights = 0;
    lightCount = 0;
    fogMode = 0;
    alphaTest = 0;
    useUniformInsteadOfVertexColor = 0;
    colorMaterialAmbientDiffuse = 0;
    colorMaterialEmission = 0;
    reserved = 0;
}

// Each comparison step returns from the order when the field differs.
#define VELTO_ORDER_BY(field)                                                                                          \
    if (a.field != b.field)                                                                                            \
        return a.field < b.field;

namespace
{
int UnitCount(const FixedFunctionStateGLES20& key)
{
    // Keeps the loops inside the arrays: a count of 12 gives 8 and -1 gives 0.
    int count = key.texUnitCount;
    return count < 0 ? 0 : (count > kMaxSupportedTextureUnitsGLES ? kMaxSupportedTextureUnitsGLES : count);
}

// -1: a < b, 1: a > b, 0: equal in the vertex-shader fields.
int CompareVertexFields(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b)
{
#define VELTO_COMPARE(field)                                                                                           \
    if (a.field != b.field)                                                                                            \
        return a.field < b.field ? -1 : 1;
    // Combiners and the alpha test are left out, so two keys that differ only in their alpha test
    // compare as 0 and share one vertex shader.
    VELTO_COMPARE(lightingEnabled)
    VELTO_COMPARE(specularEnabled)
    VELTO_COMPARE(onlyDirectionalLights)
    VELTO_COMPARE(lightCount)
    VELTO_COMPARE(useUniformInsteadOfVertexColor)
    VELTO_COMPARE(colorMaterialAmbientDiffuse)
    VELTO_COMPARE(colorMaterialEmission)
    VELTO_COMPARE(fogMode)
    VELTO_COMPARE(texUnitCount)
    for (int i = 0; i < UnitCount(a); ++i)
    {
        // Reached only when both texUnitCount values are equal, so the bound taken from a also
        // holds for b.
        VELTO_COMPARE(texUnitCube[i])
        VELTO_COMPARE(texUnitGen[i])
    }
    return 0;
#undef VELTO_COMPARE
}
} // namespace

bool FixedFunctionProgramOrder::operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const
{
    // The first differing field decides, and later ones are not looked at. Equal keys fall through
    // to false in both directions, which a map takes as the same key.
    VELTO_ORDER_BY(lightingEnabled)
    VELTO_ORDER_BY(specularEnabled)
    VELTO_ORDER_BY(onlyDirectionalLights)
    VELTO_ORDER_BY(lightCount)
    VELTO_ORDER_BY(useUniformInsteadOfVertexColor)
    VELTO_ORDER_BY(colorMaterialAmbientDiffuse)
    VELTO_ORDER_BY(colorMaterialEmission)
    VELTO_ORDER_BY(fogMode)
    VELTO_ORDER_BY(texUnitCount)
    for (int i = 0; i < UnitCount(a); ++i)
    {
        VELTO_ORDER_BY(texUnitCube[i])
        VELTO_ORDER_BY(texUnitGen[i])
        VELTO_ORDER_BY(texUnitColorCombiner[i])
        VELTO_ORDER_BY(texUnitAlphaCombiner[i])
    }
    VELTO_ORDER_BY(reserved)
    VELTO_ORDER_BY(alphaTest)
    return false;
}

bool FixedFunctionVertexShaderOrder::operator()(const FixedFunctionStateGLES20& a,
                                                const FixedFunctionStateGLES20& b) const
{
    return CompareVertexFields(a, b) < 0;
}

bool FixedFunctionFragmentShaderOrder::operator()(const FixedFunctionStateGLES20& a,
                                                  const FixedFunctionStateGLES20& b) const
{
    // The lighting fields are missing on purpose: a lit and an unlit key with the same fog, units
    // and alpha test find the same fragment shader.
    VELTO_ORDER_BY(fogMode)
    VELTO_ORDER_BY(texUnitCount)
    for (int i = 0; i < UnitCount(a); ++i)
    {
        VELTO_ORDER_BY(texUnitCube[i])
        VELTO_ORDER_BY(texUnitGen[i])
        VELTO_ORDER_BY(texUnitColorCombiner[i])
        VELTO_ORDER_BY(texUnitAlphaCombiner[i])
    }
    VELTO_ORDER_BY(reserved)
    VELTO_ORDER_BY(alphaTest)
    return false;
}

#undef VELTO_ORDER_BY

namespace
{
const FixedFunctionShaderGeneratorGLES20 gDefaultGenerator;
// Only the pointer is atomic; the generator behind it is neither owned nor kept alive here.
std::atomic<const FixedFunctionShaderGeneratorGLES20*> gGenerator{nullptr};
} // namespace

void SetFixedFunctionShaderGeneratorGLES20(const FixedFunctionShaderGeneratorGLES20* generator)
{
    gGenerator.store(generator);
}

const FixedFunctionShaderGeneratorGLES20& GetFixedFunctionShaderGeneratorGLES20()
{
    // Read once into a local, so the null test and the dereference see the same pointer even if
    // another thread stores a new one in between.
    const FixedFunctionShaderGeneratorGLES20* generator = gGenerator.load();
    return generator ? *generator : gDefaultGenerator;
}
