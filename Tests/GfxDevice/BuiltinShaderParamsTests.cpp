/*
 * Checks how built-in shader parameters are named, stored and bound. Names are looked up in both
 * directions, from slot to name and from name to slot, with several names able to share a slot.
 * FastPropertyName packs kind and slot into one index, which BuiltinShaderParams then uses to find
 * a value. That path relies on InstallBuiltinShaderParamNames having run, so the tests that depend
 * on it call it themselves. The last test covers GpuProgramParameters, which keeps fixed-function
 * matrices apart from ordinary parameters.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <gtest/gtest.h>

#include <string>

TEST(BuiltinShaderParamNames, TablesHaveTheirSizesAndEnds)
{
    // Each row holds a getter, the number of names in its table, and the names expected at index 0
    // and at count - 1.
    const struct
    {
        const char* (*get)(int);
        int count;
        const char* first;
        const char* last;
    } tables[] = {
        {&GetBuiltinTexturePropertyName, 11, "white", "velto_LightmapInd"},
        {&GetBuiltinMatrixParamName, 17, "_WorldToCamera", "velto_World2Shadow3"},
        {&GetBuiltinVectorParamName, 103, "velto_LightColor0", "glstate_light3_attenuation"},
        {&GetBuiltinGLESMatrixParamName, 16, "glstate_matrix_mvp", "_glesNormalMatrix"},
    };
    for (const auto& table : tables)
    {
        EXPECT_STREQ(table.get(0), table.first);
        EXPECT_STREQ(table.get(table.count - 1), table.last);
        // Both neighbours of the valid range give null: for the 11 textures these are index 11 and
        // index -1.
        EXPECT_EQ(table.get(table.count), nullptr);
        EXPECT_EQ(table.get(-1), nullptr);
        for (int i = 0; i < table.count; ++i)
            EXPECT_NE(table.get(i), nullptr) << i;
    }
    // Names from the middle of the tables, since a swapped or shifted entry there would leave both
    // ends and the count intact.
    EXPECT_STREQ(GetBuiltinVectorParamName(61), "white_TexelSize");
    EXPECT_STREQ(GetBuiltinVectorParamName(71), "velto_LightmapInd_TexelSize");
    EXPECT_STREQ(GetBuiltinVectorParamName(87), "_glesFrontMaterial.shininess");
    EXPECT_STREQ(GetBuiltinGLESMatrixParamName(14), "glstate_matrix_texture7");
}

TEST(BuiltinShaderParamNames, SearchesAreExactAndMapAliasesToTheirSlots)
{
    // The slot column matters only where found is true. Rows sharing a slot are aliases, such as
    // the two names for slot 14, while "_time" and "Grey" differ from real names in case alone and
    // must miss.
    const struct
    {
        bool (*find)(const char*, int*);
        const char* name;
        bool found;
        int slot;
    } cases[] = {
        {&FindBuiltinShaderVectorParam, "glstate_light2_attenuation", true, 14},
        {&FindBuiltinShaderVectorParam, "velto_LightAtten2", true, 14},
        {&FindBuiltinShaderVectorParam, "glstate_light0_diffuse", true, 0},
        {&FindBuiltinShaderVectorParam, "glstate_light3_position", true, 7},
        {&FindBuiltinShaderVectorParam, "_Time", true, 48},
        {&FindBuiltinShaderVectorParam, "_glesFogParams", true, 90},
        {&FindBuiltinShaderVectorParam, "_time", false, 0},
        {&FindBuiltinShaderMatrixParam, "velto_World2Shadow", true, 2},
        {&FindBuiltinShaderMatrixParam, "velto_World2Shadow0", true, 2},
        {&FindBuiltinShaderMatrixParam, "velto_World2Shadow1", true, 3},
        {&FindBuiltinShaderMatrixParam, "velto_World2Shadow3", true, 5},
        {&FindBuiltinShaderMatrixParam, "_LightMatrix0", true, 11},
        {&FindBuiltinShaderMatrixParam, "glstate_matrix_mvp", false, 0},
        {&FindBuiltinTextureProperty, "grey", true, 4},
        {&FindBuiltinTextureProperty, "Grey", false, 0},
        {&FindBuiltinTextureProperty, "velto_LightmapInd", true, 10},
        {&FindBuiltinTextureProperty, "", false, 0},
    };
    for (const auto& c : cases)
    {
        // No expected slot is -1, so a search that reports success without writing the slot fails
        // the comparison.
        int slot = -1;
        EXPECT_EQ(c.find(c.name, &slot), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(slot, c.slot) << c.name;
        }
        // The slot pointer is optional: with null the search must still give the same answer.
        EXPECT_EQ(c.find(c.name, nullptr), c.found) << c.name;
    }
    EXPECT_FALSE(FindBuiltinShaderVectorParam(nullptr, nullptr));
    // This search returns the slot itself, with -1 for a miss, instead of a bool and an out
    // parameter.
    EXPECT_EQ(FindBuiltinGLESMatrixParam("_World2Object"), 4);
    EXPECT_EQ(FindBuiltinGLESMatrixParam("_World2Shadow"), -1);
}

// The top two bits of the index give the kind: 0x40000000 for vectors, 0x80000000 for matrices,
// 0xC0000000 for textures. The slot is in the low bits, so matrix slot 11 becomes 0x8000000B.
TEST(BuiltinShaderParamNames, FastPropertyNameTagsBuiltinNamesWithTheirSlot)
{
    InstallBuiltinShaderParamNames();
    const struct
    {
        const char* name;
        uint32_t index;
        // The index keeps only kind and slot, not the spelling used, so an alias reads back as the
        // one name registered for its slot: "glstate_light1_position" comes back as
        // "velto_LightPosition1".
        const char* nameOfIndex;
    } cases[] = {
        {"_Time", 0x40000000u | 48, "_Time"},
        {"glstate_light1_position", 0x40000000u | 5, "velto_LightPosition1"},
        {"velto_World2Shadow2", 0x80000000u | 4, "_World2Shadow2"},
        {"_LightMatrix0", 0x80000000u | 11, "_LightMatrix0"},
        {"bump", 0xC0000000u | 7, "bump"},
    };
    for (const auto& c : cases)
    {
        FastPropertyName name(c.name);
        EXPECT_EQ(uint32_t(name.index), c.index) << c.name;
        EXPECT_STREQ(name.GetName(), c.nameOfIndex) << c.name;
    }
    // A name outside the built-in tables carries no tag and keeps its own spelling.
    FastPropertyName ordinary("_BuiltinTestOrdinaryName");
    EXPECT_FALSE(ordinary.IsBuiltin());
    EXPECT_STREQ(ordinary.GetName(), "_BuiltinTestOrdinaryName");
}

TEST(BuiltinShaderParamValues, StartZeroExceptTheLightPositions)
{
    BuiltinShaderParams params;
    for (int slot = 0; slot < kShaderVecCount; ++slot)
    {
        // The four light positions start as (1, 0, 0, 0); every other vector starts as zero.
        const bool lightPosition = slot >= kShaderVecLightPosition0 && slot < kShaderVecLightPosition0 + 4;
        EXPECT_EQ(params.GetVectorParam(slot), Vector4f(lightPosition ? 1.0f : 0.0f, 0, 0, 0)) << slot;
    }
    for (int slot = 0; slot < kShaderMatCount; ++slot)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(params.GetMatrixParam(slot)[i], 0.0f);
    for (int slot = 0; slot < kShaderTexCount; ++slot)
        EXPECT_EQ(params.GetTexEnvParam(slot), nullptr);

    // Values are found through a property name of the matching kind only.
    InstallBuiltinShaderParamNames();
    // Written by slot and read back through an alias, so the name has to resolve to the same slot,
    // the fourth light's attenuation.
    params.SetVectorParam(kShaderVecLightAtten0 + 3, Vector4f(1, 2, 3, 4));
    const Vector4f* atten = params.FindVectorParam(FastPropertyName("glstate_light3_attenuation").index);
    ASSERT_NE(atten, nullptr);
    EXPECT_EQ(*atten, Vector4f(1, 2, 3, 4));
    // "_LightMatrix0" is tagged as a matrix, so the vector search must refuse it even though its
    // slot number, 11, would also be a valid vector slot.
    EXPECT_EQ(params.FindVectorParam(FastPropertyName("_LightMatrix0").index), nullptr);
    EXPECT_NE(params.FindMatrixParam(FastPropertyName("_LightMatrix0").index), nullptr);
    EXPECT_EQ(params.FindMatrixParam(FastPropertyName("_BuiltinTestOther").index), nullptr);
}

TEST(GpuProgramParametersTest, FixedFunctionMatricesGoToTheirBindings)
{
    GpuProgramParameters params;
    // A fixed-function name is recorded in the built-in bindings at location 7. It adds no entry
    // to the matrix list and no bytes to the values size, and bindings that were not added stay at
    // location -1.
    params.AddMatrixParam(7, "glstate_matrix_mvp", 4, 4);
    EXPECT_TRUE(params.GetMatrixParams().empty());
    EXPECT_EQ(params.GetBuiltinParams().params[kGLESMatrixMVP].location, 7);
    EXPECT_EQ(params.GetBuiltinParams().params[kGLESMatrixMVP].rows, 4);
    EXPECT_EQ(params.GetBuiltinParams().params[kGLESMatrixNormalMatrix].location, -1);
    EXPECT_EQ(params.GetValuesSize(), 0);

    params.AddMatrixParam(3, "_ProgramParamTestMatrix", 4, 4);
    params.AddVectorParam(4, 3, "_ProgramParamTestColor");
    params.AddTextureParam(0, "_ProgramParamTestTex", kTexDim2D);
    ASSERT_EQ(params.GetMatrixParams().size(), 1u);
    EXPECT_EQ(params.GetMatrixParams()[0].index, 3);
    EXPECT_STREQ(params.GetMatrixParams()[0].name.GetName(), "_ProgramParamTestMatrix");
    ASSERT_EQ(params.GetVectorParams().size(), 1u);
    EXPECT_EQ(params.GetVectorParams()[0].dim, 3);
    ASSERT_EQ(params.GetTextureParams().size(), 1u);
    EXPECT_EQ(params.GetTextureParams()[0].dim, kTexDim2D);
    // A 4x4 float matrix takes 64 bytes. The vector takes 16, the room of four floats, although
    // its dimension is 3. The texture accounts for the other 80.
    EXPECT_EQ(params.GetValuesSize(), 64 + 16 + 80);

    BuiltinMatrixParamBindings bindings;
    // The trailing underscore makes this a different name; the match is exact, so nothing is bound
    // and the caller is told so.
    EXPECT_FALSE(BindBuiltinGLESMatrixParam(bindings, "_Object2World_", 1, 4, 4));
    EXPECT_TRUE(BindBuiltinGLESMatrixParam(bindings, "_glesNormalMatrix", 9, 3, 3));
    EXPECT_EQ(bindings.params[kGLESMatrixNormalMatrix].location, 9);
    EXPECT_EQ(bindings.params[kGLESMatrixNormalMatrix].columns, 3);
}
