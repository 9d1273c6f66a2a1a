/*
 * Translates between built-in shader parameter names and the slots holding their values. Four
 * constant tables give the name at an index, and a hash map built from each on first use answers
 * the reverse question. Alias names are resolved while the maps are built, so a search yields a
 * slot that can index the value arrays directly. InstallBuiltinShaderParamNames passes an adapter
 * over these functions to the property name system. Table order must match the enums in the
 * header, since the position of a name decides its slot.
 */
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"

#include "Runtime/Utilities/FastPropertyName.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace
{
// The position is the slot. The gray and grey spellings are separate slots here, not aliases, so
// each needs its own texture bound.
const char* const kTextureNames[kShaderTexCount] = {
    "white",
    "black",
    "red",
    "gray",
    "grey",
    "grayscaleRamp",
    "greyscaleRamp",
    "bump",
    "lightmap",
    "velto_Lightmap",
    "velto_LightmapInd",
};

// Runs parallel to kMatrixSlots: a name added or moved here needs the same change there.
const char* const kMatrixNames[kShaderMatNameCount] = {
    "_WorldToCamera",
    "_CameraToWorld",
    "_World2Shadow",
    "_World2Shadow1",
    "_World2Shadow2",
    "_World2Shadow3",
    "velto_LightmapMatrix",
    "_Projector",
    "_ProjectorDistance",
    "_ProjectorClip",
    "_GUIClipTextureMatrix",
    "_LightMatrix0",
    // aliases
    "velto_World2Shadow",
    "velto_World2Shadow0",
    "velto_World2Shadow1",
    "velto_World2Shadow2",
    "velto_World2Shadow3",
};
// Slot for each matrix name. Name 14, velto_World2Shadow1, maps to 3, the slot of _World2Shadow1;
// names 12 and 13 both map to 2.
const int kMatrixSlots[kShaderMatNameCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 2, 3, 4, 5};

// The first kShaderVecCount names stand in slot order. The aliases after them must stay in three
// groups of four, because VectorSlotOfIndex computes their slots from position alone.
const char* const kVectorNames[kShaderVecNameCount] = {
    "velto_LightColor0",
    "velto_LightColor1",
    "velto_LightColor2",
    "velto_LightColor3",
    "velto_LightPosition0",
    "velto_LightPosition1",
    "velto_LightPosition2",
    "velto_LightPosition3",
    "glstate_light0_spotDirection",
    "glstate_light1_spotDirection",
    "glstate_light2_spotDirection",
    "glstate_light3_spotDirection",
    "velto_LightAtten0",
    "velto_LightAtten1",
    "velto_LightAtten2",
    "velto_LightAtten3",
    "glstate_lightmodel_ambient",
    "_WorldSpaceLightPos0",
    "_LightColor0",
    "_WorldSpaceCameraPos",
    "_ProjectionParams",
    "_ScreenParams",
    "_ZBufferParams",
    "_LightPositionRange",
    "velto_Ambient",
    "velto_LightmapFade",
    "_ShadowOffsets0",
    "_ShadowOffsets1",
    "_ShadowOffsets2",
    "_ShadowOffsets3",
    "_LightShadowData",
    "velto_LightShadowBias",
    "_LightSplitsNear",
    "_LightSplitsFar",
    "velto_ShadowSplitSpheres0",
    "velto_ShadowSplitSpheres1",
    "velto_ShadowSplitSpheres2",
    "velto_ShadowSplitSpheres3",
    "velto_ShadowSplitSqRadii",
    "velto_ShadowFadeCenterAndType",
    "velto_Scale",
    "velto_SHAr",
    "velto_SHAg",
    "velto_SHAb",
    "velto_SHBr",
    "velto_SHBg",
    "velto_SHBb",
    "velto_SHC",
    "_Time",
    "_SinTime",
    "_CosTime",
    "_PiTime",
    "velto_4LightPosX0",
    "velto_4LightPosY0",
    "velto_4LightPosZ0",
    "velto_4LightAtten0",
    "velto_LightmapST",
    "velto_FogStart",
    "velto_FogEnd",
    "velto_FogDensity",
    "velto_FogColor",
    "white_TexelSize",
    "black_TexelSize",
    "red_TexelSize",
    "gray_TexelSize",
    "grey_TexelSize",
    "grayscaleRamp_TexelSize",
    "greyscaleRamp_TexelSize",
    "bump_TexelSize",
    "lightmap_TexelSize",
    "velto_Lightmap_TexelSize",
    "velto_LightmapInd_TexelSize",
    "_LightTextureB0_TexelSize",
    "_GUIClipTexture_TexelSize",
    "_glesFFColor",
    "_glesTextureEnvColor0",
    "_glesTextureEnvColor1",
    "_glesTextureEnvColor2",
    "_glesTextureEnvColor3",
    "_glesTextureEnvColor4",
    "_glesTextureEnvColor5",
    "_glesTextureEnvColor6",
    "_glesTextureEnvColor7",
    "_glesFrontMaterial.emission",
    "_glesFrontMaterial.ambient",
    "_glesFrontMaterial.diffuse",
    "_glesFrontMaterial.specular",
    "_glesFrontMaterial.shininess",
    "_glesAlphaTestReference",
    "_glesFogColor",
    "_glesFogParams",
    // aliases of the light colours, positions and attenuations
    "glstate_light0_diffuse",
    "glstate_light1_diffuse",
    "glstate_light2_diffuse",
    "glstate_light3_diffuse",
    "glstate_light0_position",
    "glstate_light1_position",
    "glstate_light2_position",
    "glstate_light3_position",
    "glstate_light0_attenuation",
    "glstate_light1_attenuation",
    "glstate_light2_attenuation",
    "glstate_light3_attenuation",
};

// Maps a vector name's table position to its value slot. Position 96, glstate_light1_position,
// falls in the second alias group and gives 4 + (96 - 91 - 4) = 5, the slot of
// velto_LightPosition1. Position 100 gives 12 + (100 - 91 - 8) = 13. Anything past the second
// group is taken as an attenuation, so the index must be below kShaderVecNameCount.
int VectorSlotOfIndex(int index)
{
    if (index < kShaderVecCount)
        return index;
    if (index < kShaderVecCount + 4)
        return kShaderVecLightColor0 + (index - kShaderVecCount);
    if (index < kShaderVecCount + 8)
        return kShaderVecLightPosition0 + (index - kShaderVecCount - 4);
    return kShaderVecLightAtten0 + (index - kShaderVecCount - 8);
}

const char* const kGLESMatrixNames[kGLESMatrixCount] = {
    "glstate_matrix_mvp",
    "glstate_matrix_modelview0",
    "_Object2World",
    "glstate_matrix_projection",
    "_World2Object",
    "glstate_matrix_transpose_modelview0",
    "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0",
    "glstate_matrix_texture1",
    "glstate_matrix_texture2",
    "glstate_matrix_texture3",
    "glstate_matrix_texture4",
    "glstate_matrix_texture5",
    "glstate_matrix_texture6",
    "glstate_matrix_texture7",
    "_glesNormalMatrix",
};

// Name -> slot maps, built once; property names are interned through these on
// every shader load, so a linear walk over 103 names per lookup is avoided.
typedef std::unordered_map<std::string_view, int> SlotMap;

// The map is filled during the first call, and C++ guarantees that this happens once even if
// threads race to it. Its keys are views of the table's string literals, which live as long as the
// program, so no text is copied.
const SlotMap& VectorMap()
{
    static const SlotMap map = [] {
        SlotMap m;
        for (int i = 0; i < kShaderVecNameCount; ++i)
            m.emplace(kVectorNames[i], VectorSlotOfIndex(i));
        return m;
    }();
    return map;
}

const SlotMap& MatrixMap()
{
    static const SlotMap map = [] {
        SlotMap m;
        for (int i = 0; i < kShaderMatNameCount; ++i)
            m.emplace(kMatrixNames[i], kMatrixSlots[i]);
        return m;
    }();
    return map;
}

// Texture names have no aliases, so the table position is stored as the slot unchanged.
const SlotMap& TextureMap()
{
    static const SlotMap map = [] {
        SlotMap m;
        for (int i = 0; i < kShaderTexCount; ++i)
            m.emplace(kTextureNames[i], i);
        return m;
    }();
    return map;
}

const SlotMap& GLESMatrixMap()
{
    static const SlotMap map = [] {
        SlotMap m;
        for (int i = 0; i < kGLESMatrixCount; ++i)
            m.emplace(kGLESMatrixNames[i], i);
        return m;
    }();
    return map;
}

// Shared search behind the four public lookups. On failure the output is left untouched, so
// callers must test the result or preset a value.
bool Find(const SlotMap& map, const char* name, int* out)
{
    // A string_view must not be built from a null pointer, so a null name is answered as not
    // found.
    if (!name)
        return false;
    auto found = map.find(std::string_view(name));
    if (found == map.end())
        return false;
    if (out)
        *out = found->second;
    return true;
}

// Adapts the free functions below to the interface the property name system calls, turning a
// failed search into -1. The local slot variables start unset and are read only when the search
// succeeded.
class BuiltinNameTables final : public BuiltinPropertyNameTables
{
public:
    int32_t FindVectorParam(const char* name) const override
    {
        int slot;
        return FindBuiltinShaderVectorParam(name, &slot) ? slot : -1;
    }
    int32_t FindMatrixParam(const char* name) const override
    {
        int slot;
        return FindBuiltinShaderMatrixParam(name, &slot) ? slot : -1;
    }
    int32_t FindTextureProperty(const char* name) const override
    {
        int slot;
        return FindBuiltinTextureProperty(name, &slot) ? slot : -1;
    }
    // Takes a position in the name table, not just a slot. Position 96 returns the alias
    // glstate_light1_position, although FindVectorParam answers 5 for that name, and 5 returns
    // velto_LightPosition1.
    const char* GetVectorParamName(int32_t index) const override { return GetBuiltinVectorParamName(index); }
    const char* GetMatrixParamName(int32_t index) const override { return GetBuiltinMatrixParamName(index); }
    const char* GetTexturePropertyName(int32_t index) const override { return GetBuiltinTexturePropertyName(index); }
};
} // namespace

const char* GetBuiltinTexturePropertyName(int index)
{
    return index >= 0 && index < kShaderTexCount ? kTextureNames[index] : nullptr;
}

const char* GetBuiltinMatrixParamName(int index)
{
    return index >= 0 && index < kShaderMatNameCount ? kMatrixNames[index] : nullptr;
}

// Bounded by the name count rather than the slot count, so alias positions 91 to 102 are valid
// here while they would be out of range for the value array.
const char* GetBuiltinVectorParamName(int index)
{
    return index >= 0 && index < kShaderVecNameCount ? kVectorNames[index] : nullptr;
}

const char* GetBuiltinGLESMatrixParamName(int index)
{
    return index >= 0 && index < kGLESMatrixCount ? kGLESMatrixNames[index] : nullptr;
}

bool FindBuiltinTextureProperty(const char* name, int* outIndex)
{
    return Find(TextureMap(), name, outIndex);
}

bool FindBuiltinShaderVectorParam(const char* name, int* outSlot)
{
    return Find(VectorMap(), name, outSlot);
}

bool FindBuiltinShaderMatrixParam(const char* name, int* outSlot)
{
    return Find(MatrixMap(), name, outSlot);
}

// Returns the index itself instead of a success flag; the result is a BuiltinGLESMatrixParam value
// and not a slot of the matrix parameters.
int FindBuiltinGLESMatrixParam(const char* name)
{
    int index = -1;
    return Find(GLESMatrixMap(), name, &index) ? index : -1;
}

void InstallBuiltinShaderParamNames()
{
    // Never destroyed: property names may still be looked up while other
    // statics are torn down at exit.
    static const BuiltinNameTables* tables = new BuiltinNameTables();
    // Repeated calls pass the same object again, because the static above is created only once.
    SetBuiltinPropertyNameTables(tables);
}
