// Texture environments: the texture matrix from placement, its snaps, binding
// (also through the default texture name), the unit state handed to the
// device and how units are applied, texture stages, and the device bridge
// that reaches them.
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Prismal::PropertySheet;
using Prismal::TexEnv;
using Prismal::TextureStage;
using Prismal::TextureUnitState;

namespace
{
// Adds nothing to TextureFixture; the recording `device` and MakeTexture used below come from
// there, and the type only gives these tests their own suite name.
class TexEnvTest : public TextureFixture
{
};

// Maps a texture coordinate the way the matrix does, taking (u, v, 0, 1) as a column vector.
// Storage is column-major, so the u axis sits in elements 0 and 1, the v axis in 4 and 5, and the
// translation in 12 and 13. The tests below index the matrix by the same layout.
Vector2f Apply(const Matrix4x4f& m, float u, float v)
{
    return Vector2f(m[0] * u + m[4] * v + m[12], m[1] * u + m[5] * v + m[13]);
}
} // namespace

TEST_F(TexEnvTest, RotationTurnsAboutThePivot)
{
    TexEnv env;
    env.SetPivot(Vector2f(0.5f, 0.5f));
    // A pivot alone moves nothing: without a rotation to turn about it, the matrix stays the
    // identity.
    EXPECT_TRUE(env.IsIdentityMatrix());
    env.SetRotation(90.0f);
    EXPECT_FALSE(env.IsIdentityMatrix());
    // A quarter turn about (0.5, 0.5) maps (u, v) to (v, 1 - u). The corner (0, 0) lies at (-0.5,
    // -0.5) from the pivot, turns to (-0.5, 0.5) and lands on (0, 1); (1, 0) lands on (0, 0). The
    // tolerance absorbs the rounding of sine and cosine at 90 degrees.
    const Vector2f origin = Apply(env.GetMatrix(), 0, 0);
    const Vector2f right = Apply(env.GetMatrix(), 1, 0);
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 1.0f, 1e-6f);
    EXPECT_NEAR(right.x, 0.0f, 1e-6f);
    EXPECT_NEAR(right.y, 0.0f, 1e-6f);
    // The turn stays in the u-v plane, so the z and w diagonal must remain exactly 1 and z must
    // take nothing from u.
    EXPECT_EQ(env.GetMatrix()[10], 1.0f);
    EXPECT_EQ(env.GetMatrix()[15], 1.0f);
    EXPECT_EQ(env.GetMatrix()[2], 0.0f);

    // The reset clears the placement as well as the matrix. A pivot or rotation left behind would
    // come back into the matrix at the next rebuild.
    env.ResetTextureMatrix();
    EXPECT_TRUE(env.IsIdentityMatrix());
    EXPECT_EQ(env.GetMatrix()[0], 1.0f);
    EXPECT_EQ(env.GetPivot().x, 0.0f);
    EXPECT_EQ(env.GetRotation(), 0.0f);
}

TEST_F(TexEnvTest, NearlyNeutralPlacementSnapsAndKeepsTheIdentity)
{
    TexEnv env;
    // The snap applies to the stored offset, not just to the identity test, hence the exact
    // comparisons with 0.
    env.SetOffset(Vector2f(1e-7f, 0.0f));
    EXPECT_EQ(env.GetOffset().x, 0.0f);
    EXPECT_EQ(env.GetOffset().y, 0.0f);
    EXPECT_TRUE(env.IsIdentityMatrix());
    // The float nearest to 1.0000001 is one step above 1, close enough to be pulled back to
    // exactly 1.
    env.SetScale(Vector2f(1.0000001f, 1.0f));
    EXPECT_EQ(env.GetScale().x, 1.0f);
    EXPECT_TRUE(env.IsIdentityMatrix());
    EXPECT_EQ(env.GetMatrix()[0], 1.0f);

    // A difference of 0.001 is a real scale: it must survive in element 0 and clear the identity
    // flag.
    env.SetScale(Vector2f(1.001f, 1.0f));
    EXPECT_FALSE(env.IsIdentityMatrix());
    EXPECT_FLOAT_EQ(env.GetMatrix()[0], 1.001f);
    TexEnv offset;
    offset.SetOffset(Vector2f(0.0f, 0.25f));
    EXPECT_FALSE(offset.IsIdentityMatrix());
    EXPECT_EQ(offset.GetMatrix()[13], 0.25f);
}

TEST_F(TexEnvTest, OneScaleOrOffsetComponentWithoutRotationWritesOneElement)
{
    Matrix4x4f start;
    // Elements run from 100 to 115, so none can be mistaken for the values 1 to 4 written below or
    // for the zeros and ones of a rebuilt matrix.
    for (int i = 0; i < 16; ++i)
        start[i] = float(i + 100);
    TexEnv env;
    env.SetMatrix(start);
    // Components 0 to 3 are scale x, scale y, offset x and offset y; these are the matrix elements
    // they land in.
    const int elements[4] = {0, 5, 12, 13};
    for (int component = 0; component < 4; ++component)
    {
        env.SetScaleOffsetComponent(component, float(component + 1));
        start[elements[component]] = float(component + 1);
        // All sixteen elements are compared each time, because a full rebuild would also get the
        // written one right. It would show elsewhere, for instance as 0 instead of 101 in element
        // 1.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(env.GetMatrix()[i], start[i]) << "component " << component << ", element " << i;
    }
    EXPECT_FALSE(env.IsIdentityMatrix());

    // With a rotation the whole matrix is rebuilt from the placement.
    TexEnv rotated;
    rotated.SetRotation(90.0f);
    // Setting the matrix after the rotation replaces the elements but leaves the rotation in the
    // placement. The next component write therefore rebuilds and discards every value from 100 to
    // 115.
    rotated.SetMatrix(start);
    rotated.SetScaleOffsetComponent(2, 0.5f);
    TexEnv expected;
    // Component 2 is offset x, so the rebuilt matrix must match an environment given offset (0.5,
    // 0) and the same rotation.
    expected.SetOffset(Vector2f(0.5f, 0.0f));
    expected.SetRotation(90.0f);
    EXPECT_TRUE(rotated.GetMatrix().NearlyEqual(expected.GetMatrix(), 1e-7f));
}

TEST_F(TexEnvTest, UnitStateScalesRowsByTheUVScaleAndFallsBackToTheDefaultTexture)
{
    TestTexture* texture = MakeTexture();
    texture->SetUVScale(0.5f, 1.0f);
    TexEnv env;
    env.SetTexture(texture->GetTextureID(), kTexDim2D, texture, nullptr);
    EXPECT_TRUE(env.IsIdentityMatrix());
    TextureUnitState state;
    TexEnv::PrepareData(env, Name("_MainTex"), nullptr, state);
    EXPECT_EQ(state.texture, texture->GetTextureID());
    EXPECT_EQ(int(state.dimension), kTexDim2D);
    // The environment's own matrix is the identity, but the one handed over is not: the UV scale
    // turns element 0 into 1 * 0.5, so the state must not claim identity or the scale would be
    // lost.
    EXPECT_EQ(int(state.identity), 0);
    EXPECT_EQ(state.matrix[0], 0.5f);
    EXPECT_EQ(state.matrix[5], 1.0f);
    EXPECT_EQ(state.name, Name("_MainTex"));

    // Nothing bound: the default texture of the required dimension (0 while
    // the table is empty); none and any draw as 2D.
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim2D), 0u);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDimCUBE), 0u);
    TexEnv undeclared;
    TexEnv::PrepareData(undeclared, Name("_Undeclared"), nullptr, state);
    EXPECT_EQ(state.texture, 0u);
    EXPECT_EQ(int(state.dimension), kTexDim2D);
    EXPECT_EQ(int(state.identity), 1);
    // Distinct ids show which entry is used: an environment with no declared dimension takes the
    // entry for any (71) yet reports 2D, while the cube one takes 72 and keeps its dimension.
    SetDefaultTextureForDimension(kTexDimAny, 71);
    SetDefaultTextureForDimension(kTexDimCUBE, 72);
    TexEnv::PrepareData(undeclared, Name("_Undeclared"), nullptr, state);
    EXPECT_EQ(state.texture, 71u);
    EXPECT_EQ(int(state.dimension), kTexDim2D);
    // The constructor takes the default texture name, the matrix name, the dimension and the
    // texgen mode, which comes back as 4 in the state.
    const TexEnv cube("", "", kTexDimCUBE, 4);
    TexEnv::PrepareData(cube, Name("_Cube"), nullptr, state);
    EXPECT_EQ(state.texture, 72u);
    EXPECT_EQ(int(state.dimension), kTexDimCUBE);
    EXPECT_EQ(int(state.texGen), 4);
    // The default table outlives the environments, so it is emptied again; this test itself starts
    // by expecting zeros in it.
    SetDefaultTextureForDimension(kTexDimAny, 0);
    SetDefaultTextureForDimension(kTexDimCUBE, 0);
}

TEST_F(TexEnvTest, UnitsBeyondSevenGetNoTransform)
{
    TextureUnitState state;
    state.texture = 9;
    state.dimension = kTexDim2D;
    state.mipBias = 0.5f;
    // Drops whatever was recorded so far, so that the list compared below holds only the two
    // applied units.
    device.TakeCalls();
    TexEnv::ApplyTextureUnit(device, 7, state);
    TexEnv::ApplyTextureUnit(device, 8, state);
    // Unit 7 is the last to get a transform. Unit 8 still receives its texture and mip bias, only
    // the transform call is left out.
    EXPECT_EQ(device.TakeCalls(),
              (std::vector<std::string>{"SetTexture(7,9,2)", "SetTextureTransform(7,2,0,1)", "SetTextureBias(7,0.5)",
                                        "SetTexture(8,9,2)", "SetTextureBias(8,0.5)"}));
}

TEST_F(TexEnvTest, AStageNamingAMatrixReadsItFromTheSheet)
{
    PropertySheet sheet;
    TestTexture* texture = MakeTexture();
    sheet.SetTexture(Name("_MainTex"), texture);
    Matrix4x4f cookie;
    // The translation ends up in elements 12 and 13, which are read back from the unit state
    // below.
    cookie.SetTranslate(Vector3f(0.25f, 0.5f, 0));
    sheet.SetMatrix(Name("_CookieMatrix"), cookie);
    TextureStage stage;
    stage.texture = Name("_MainTex");

    // Without a matrix property the environment keeps its own.
    TexEnv* env = Prismal::TexEnvBinding::Resolve(stage, &sheet);
    // Resolve hands back the sheet's own environment rather than a copy, so what it or the caller
    // changes there stays in the sheet.
    ASSERT_EQ(env, sheet.FindTexEnv(Name("_MainTex")));
    EXPECT_TRUE(env->IsIdentityMatrix());

    stage.matrix = Name("_CookieMatrix");
    env = Prismal::TexEnvBinding::Resolve(stage, &sheet);
    // Resolving writes the stage's matrix name into the environment, which from then on no longer
    // counts as identity.
    EXPECT_EQ(env->GetMatrixName(), Name("_CookieMatrix"));
    EXPECT_FALSE(env->IsIdentityMatrix());
    TextureUnitState state;
    // The sheet is passed along because the environment refers to its matrix by name, and the
    // values come from the sheet.
    TexEnv::PrepareData(*env, stage.texture, &sheet, state);
    EXPECT_EQ(int(state.identity), 0);
    EXPECT_EQ(state.matrix[12], 0.25f);
    EXPECT_EQ(state.matrix[13], 0.5f);

    // A set matrix drops the property again.
    env->SetMatrix(Matrix4x4f::identity);
    EXPECT_FALSE(env->GetMatrixName().IsValid());
}

TEST_F(TexEnvTest, BindingNothingTakesTheDefaultTexturesEffectiveTexture)
{
    TestTexture* white = MakeTexture();
    TestTexture* shared = MakeTexture(kTexDimCUBE);
    // A default name can be found in two places: among the built-in environments, as "white", or
    // in the global sheet, as "_Shared".
    Prismal::GetBuiltinTexEnv(Name("white"))->AssignTexture(white);
    Prismal::GetGlobalPropertySheet()->SetTexture(Name("_Shared"), shared);

    TexEnv byBuiltin("white", "", kTexDim2D, 0);
    byBuiltin.SetTexture(0, kTexDim2D, nullptr, nullptr);
    EXPECT_EQ(byBuiltin.GetEffectiveTextureID(), white->GetTextureID());
    // The fallback shows only in the effective id; the environment's own id stays 0, so callers
    // can still tell that nothing was bound.
    EXPECT_EQ(byBuiltin.GetTextureID(), 0u);
    TexEnv byGlobal("_Shared", "", kTexDimCUBE, 0);
    byGlobal.SetTexture(0, kTexDimCUBE, nullptr, nullptr);
    EXPECT_EQ(byGlobal.GetEffectiveTextureID(), shared->GetTextureID());
    // A name found in neither place, like no name at all, ends with texture 0 rather than an
    // error.
    TexEnv byNothing("_Nowhere", "", kTexDim2D, 0);
    byNothing.SetTexture(0, kTexDim2D, nullptr, nullptr);
    EXPECT_EQ(byNothing.GetEffectiveTextureID(), 0u);
    TexEnv unnamed;
    unnamed.SetTexture(0, kTexDim2D, nullptr, nullptr);
    EXPECT_EQ(unnamed.GetEffectiveTextureID(), 0u);

    // Bound, it takes the texture's UV scale and mip bias; unbound, they reset.
    white->SetUVScale(0.5f, 0.5f);
    white->GetSettings().m_MipBias = 2.0f;
    byBuiltin.SetTexture(white->GetTextureID(), kTexDim2D, white, nullptr);
    EXPECT_EQ(byBuiltin.GetUVScale().x, 0.5f);
    EXPECT_EQ(byBuiltin.GetMipBias(), 2.0f);
    byBuiltin.SetTexture(0, kTexDim2D, nullptr, nullptr);
    EXPECT_EQ(byBuiltin.GetUVScale().x, 1.0f);
    EXPECT_EQ(byBuiltin.GetMipBias(), 0.0f);
    // Drawing with the default texture does not make the environment one of its users.
    EXPECT_FALSE(byBuiltin.IsTextureUser());
}

TEST_F(TexEnvTest, AssigningReportsTheTexelInfoAndADimensionMismatch)
{
    TestTexture* cube = MakeTexture(kTexDimCUBE);
    cube->SetTexelSize(0.5f, 0.25f);
    cube->deviceWidth = 2;
    cube->deviceHeight = 4;
    TexEnv flat("", "", kTexDim2D, 0);
    Vector4f texelInfo(0, 0, 0, 0);
    LogCapture log;
    // The mismatch is reported but does not stop the binding: the cube's id and texel info are
    // taken all the same.
    flat.AssignTexture(cube, &texelInfo);
    EXPECT_EQ(log.Count("Error assigning cubemap texture to 2D texture property: Dimensions must match"), 1);
    EXPECT_EQ(flat.GetTextureID(), cube->GetTextureID());
    // The texel size fills x and y, the device size z and w: here x is 0.5 and w is the device
    // height, 4.
    EXPECT_EQ(texelInfo.x, 0.5f);
    EXPECT_EQ(texelInfo.w, 4.0f);

    TexEnv any;
    any.AssignTexture(cube);
    // An environment without a declared dimension accepts a cubemap silently, so the count stays
    // at the one earlier message.
    EXPECT_EQ(log.Size(), 1u);
    any.AssignTexture(nullptr);
    EXPECT_EQ(any.GetTextureID(), 0u);
    // Assigning null took the second environment off the cube's users; only `flat` is left.
    EXPECT_EQ(cube->GetTexEnvUsers().Size(), 1);
}

TEST_F(TexEnvTest, ADirectBindingLeavesTheTexturesUsers)
{
    TestTexture* texture = MakeTexture();
    Vector4f scaleOffset(1, 1, 0, 0);
    TexEnv env;
    // The environment holds on to the address of `scaleOffset` until it is bound to something
    // else.
    env.SetTexture(texture->GetTextureID(), kTexDim2D, texture, &scaleOffset);
    texture->GetSettings().m_MipBias = 1.0f;
    // The bias is changed behind the environment's back; it arrives only through the notification
    // sent to the texture's users.
    texture->NotifyMipBiasChanged();
    EXPECT_EQ(env.GetMipBias(), 1.0f);

    // Binds a bare device id with its UV scale and no texture object. The old texture must lose
    // this user, and the bias and scale-offset pointer taken with it are cleared.
    env.SetTextureInfo(55, 0.5f, 0.25f);
    EXPECT_TRUE(texture->GetTexEnvUsers().empty());
    EXPECT_EQ(env.GetEffectiveTextureID(), 55u);
    EXPECT_EQ(env.GetUVScale().y, 0.25f);
    EXPECT_EQ(env.GetMipBias(), 0.0f);
    EXPECT_EQ(env.GetScaleOffsetValue(), nullptr);
    texture->SetUVScale(2, 2);
    // With no users left, the notification must not reach the old pointer: a stale link would
    // write through it and change x from 1.
    texture->NotifyUVScaleChanged();
    EXPECT_EQ(scaleOffset.x, 1.0f);
}

TEST_F(TexEnvTest, ACopyJoinsTheSameTexture)
{
    TestTexture* texture = MakeTexture();
    TexEnv original("white", "_Matrix", kTexDim2D, 3);
    original.SetTexture(texture->GetTextureID(), kTexDim2D, texture, nullptr);
    original.SetScale(Vector2f(2, 2));
    // The copy has to register itself with the texture; copying the fields alone would leave it
    // out of later notifications.
    TexEnv copy(original);
    EXPECT_TRUE(copy.IsTextureUser());
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 2);
    EXPECT_EQ(copy.GetScale().x, 2.0f);
    EXPECT_EQ(copy.GetTexGen(), 3);
    EXPECT_EQ(copy.GetMatrixName(), Name("_Matrix"));
    EXPECT_EQ(copy.GetDefaultTextureName(), Name("white"));
    EXPECT_FALSE(copy.IsIdentityMatrix());
    texture->GetSettings().m_MipBias = -1.0f;
    // One notification must update both environments, so each is a user in its own right.
    texture->NotifyMipBiasChanged();
    EXPECT_EQ(copy.GetMipBias(), -1.0f);
    EXPECT_EQ(original.GetMipBias(), -1.0f);

    TexEnv unbound;
    TexEnv unboundCopy(unbound);
    EXPECT_FALSE(unboundCopy.IsTextureUser());
}

TEST_F(TexEnvTest, DimensionsThisDeviceCannotSampleAreUnsupported)
{
    // The caps are shared global state, changed in place here and restored by the reset at the
    // end. The two flags are set to opposite values each time, so that a mix-up between them would
    // show.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.has3DTextures = false;
    caps.hasCubemaps = true;
    EXPECT_FALSE(Prismal::IsTextureDimensionSupported(kTexDim3D));
    EXPECT_TRUE(Prismal::IsTextureDimensionSupported(kTexDimCUBE));
    caps.has3DTextures = true;
    caps.hasCubemaps = false;
    EXPECT_TRUE(Prismal::IsTextureDimensionSupported(kTexDim3D));
    EXPECT_FALSE(Prismal::IsTextureDimensionSupported(kTexDimCUBE));
    // Other dimensions depend on neither flag; cubemaps are still switched off at this point.
    for (int dimension : {0, 1, 2, 5})
        EXPECT_TRUE(Prismal::IsTextureDimensionSupported(dimension)) << dimension;
    ResetGraphicsCaps();
}

TEST_F(TexEnvTest, TheBridgeAppliesPropertiesAndStagesThroughTheSheets)
{
    const ShaderLibraryBridge& bridge = GetShaderLibraryBridge();
    PropertySheet sheet;
    TestTexture* texture = MakeTexture();
    texture->GetSettings().m_MipBias = 0.25f;
    sheet.SetTexture(Name("_MainTex"), texture);
    sheet.SetVector(Name("_Tint"), Vector4f(0.5f, 0.25f, 1, 1));
    Prismal::GetGlobalPropertySheet()->SetFloat(Name("_Shared"), 3.0f);
    // A property missing from the given sheet is looked up in the global one, and a null sheet
    // goes straight there.
    EXPECT_EQ(bridge.GetFloat(&sheet, Name("_Shared")), 3.0f);
    EXPECT_EQ(bridge.GetFloat(nullptr, Name("_Shared")), 3.0f);
    EXPECT_EQ(bridge.GetVector(&sheet, Name("_Tint")).y, 0.25f);
    // `_Tint` lives only in the local sheet, so without that sheet it reads as zero.
    EXPECT_EQ(bridge.GetVector(nullptr, Name("_Tint")).y, 0.0f);

    device.TakeCalls();
    bridge.ApplyTextureProperty(device, 1, &sheet, Name("_MainTex"), kTexDim2D);
    const std::string id = std::to_string(texture->GetTextureID());
    EXPECT_EQ(device.TakeCalls(), (std::vector<std::string>{"SetTexture(1," + id + ",2)",
                                                            "SetTextureTransform(1,2,0,1)", "SetTextureBias(1,0.25)"}));

    TextureStage stages[2];
    // The stage index doubles as the texture unit: stage 1 produces calls for unit 1, the same
    // ones the property route made above.
    stages[1].texture = Name("_MainTex");
    stages[1].colorCombiner = 0x02010103u;
    stages[1].alphaCombiner = 0x01050004u;
    stages[1].constantColor.property = Name("_Tint");
    stages[1].hasConstantColor = true;
    TextureStageSetup setup;
    ASSERT_TRUE(bridge.ApplyTextureStage(device, stages, 1, &sheet, setup));
    EXPECT_EQ(device.TakeCalls(), (std::vector<std::string>{"SetTexture(1," + id + ",2)",
                                                            "SetTextureTransform(1,2,0,1)", "SetTextureBias(1,0.25)"}));
    // The combiner words are passed on unchanged.
    EXPECT_EQ(setup.colorCombiner, 0x02010103u);
    EXPECT_EQ(setup.alphaCombiner, 0x01050004u);
    EXPECT_EQ(setup.constantColor.x, 0.5f);

    // A literal constant colour, evaluated component by component.
    stages[1].constantColor.property = FastPropertyName();
    stages[1].constantColor.x.value = 0.75f;
    // Only w names a property, and it is found in the global sheet as 3, while x stays the literal
    // 0.75.
    stages[1].constantColor.w.property = Name("_Shared");
    ASSERT_TRUE(bridge.ApplyTextureStage(device, stages, 1, &sheet, setup));
    EXPECT_EQ(setup.constantColor.x, 0.75f);
    EXPECT_EQ(setup.constantColor.w, 3.0f);
    // Stage 0 names no texture: the default environment, drawn as 2D.
    TextureStageSetup plain;
    // Clears the calls of stage 1, so that the first one left belongs to stage 0.
    device.TakeCalls();
    ASSERT_TRUE(bridge.ApplyTextureStage(device, stages, 0, &sheet, plain));
    EXPECT_EQ(device.TakeCalls().front(), "SetTexture(0,0,2)");
    // Stage 0 was never given a constant colour, so w stays 0.
    EXPECT_EQ(plain.constantColor.w, 0.0f);
}
