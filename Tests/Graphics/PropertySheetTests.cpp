// Property sheets: lookups and their fallbacks (global sheet, the device's
// built-in values), the setters, texture binding with its "_ST" and
// "_TexelSize" companions and dimension check, placement, the environment a
// name draws with, copying, accounting and the global property state.
#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using Prismal::PropertySheet;
using Prismal::TexEnv;
using Prismal::TextureProperty;

namespace
{
// Exercises Prismal::PropertySheet through its setters and reads the results back in two ways:
// through the Get calls, which fall back to other sources, and through the raw vector map, which
// holds only what the sheet itself stores. The sheets under test are local to each test, but the
// global sheet and the device's built-in values are shared state that any lookup may reach, so a
// test that writes there changes what later lookups in it return. Texture bindings also tie a
// sheet to its textures, since each bound environment registers as a user of its texture.
class PropertySheetTest : public TextureFixture
{
protected:
    PropertySheet& Global() { return *Prismal::GetGlobalPropertySheet(); }

    // A texture property declared as the shader language declares one.
    static TextureProperty& Declare(PropertySheet& sheet, const char* name, const char* defaultTexture, int dimension)
    {
        // The reference returned here is used by callers after later bindings, so the property has
        // to stay at the same address while the sheet grows.
        TextureProperty& property = sheet.GetOrCreateTexEnv(Name(name));
        // Assigning the pointer destroys whatever environment the property held, so a declaration
        // must come before any texture is bound and before any TexEnv pointer is fetched.
        property.texEnv = std::make_unique<TexEnv>(defaultTexture, "", dimension, 0);
        return property;
    }

    // Reads the stored vector without any fallback. A missing name makes at() throw, so using this
    // on a companion also proves that the sheet itself holds it.
    static Vector4f Vector(const PropertySheet& sheet, const std::string& name)
    {
        return sheet.GetVectors().at(Name(name.c_str()));
    }
};

void ExpectVector(const Vector4f& actual, float x, float y, float z, float w)
{
    // These are non-fatal checks, so a mismatch reports each wrong component rather than the first
    // alone.
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
    EXPECT_FLOAT_EQ(actual.w, w);
}

bool IsIdentity(const Matrix4x4f& m)
{
    return m.NearlyEqual(Matrix4x4f::identity, 1e-7f);
}
} // namespace

// A lookup tries the sheet, then the global sheet, and ends at zero for floats and vectors or
// identity for matrices.
TEST_F(PropertySheetTest, LookupsFallBackToTheGlobalSheetThenTheDefaults)
{
    PropertySheet sheet;
    // The default-constructed name stands beside an unknown one because both have to end at the
    // same fallback values.
    for (FastPropertyName name : {Name("_Missing"), FastPropertyName()})
    {
        SCOPED_TRACE(name.GetName());
        EXPECT_EQ(sheet.GetFloat(name), 0.0f);
        ExpectVector(sheet.GetVector(name), 0, 0, 0, 0);
        EXPECT_TRUE(IsIdentity(sheet.GetMatrix(name)));
    }

    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 3, 4));
    // One name carries a float, a vector and a matrix at once. The float reads back as 5 and not
    // as the vector's x of 1, so the kinds are looked up separately.
    Global().SetFloat(Name("_Shared"), 5.0f);
    Global().SetVector(Name("_Shared"), Vector4f(1, 2, 3, 4));
    Global().SetMatrix(Name("_Shared"), scale);
    EXPECT_EQ(sheet.GetFloat(Name("_Shared")), 5.0f);
    ExpectVector(sheet.GetVector(Name("_Shared")), 1, 2, 3, 4);
    // Element 5 is the second entry on the diagonal, the y scale of 3.
    EXPECT_EQ(sheet.GetMatrix(Name("_Shared"))[5], 3.0f);
    // The sheet's own values come first.
    sheet.SetFloat(Name("_Shared"), 6.0f);
    EXPECT_EQ(sheet.GetFloat(Name("_Shared")), 6.0f);
    EXPECT_TRUE(sheet.HasProperty(Name("_Shared")));
    EXPECT_FALSE(sheet.HasProperty(Name("_Missing")));
    // A null sheet reads the global one.
    EXPECT_EQ(Prismal::LookupFloat(nullptr, Name("_Shared")), 5.0f);
}

TEST_F(PropertySheetTest, BuiltinNamesReadTheDevicesValues)
{
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    // The four components differ so that the float lookup below can be told apart: a float read
    // through a built-in vector name yields its x, here 3.
    params.SetVectorParam(kShaderVecTime, Vector4f(3, 4, 5, 6));
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(7, 8, 9));
    params.SetMatrixParam(kShaderMatWorldToCamera, translate);
    const FastPropertyName time(GetBuiltinVectorParamName(kShaderVecTime));
    const FastPropertyName worldToCamera(GetBuiltinMatrixParamName(kShaderMatWorldToCamera));
    // Fatal on failure, because with an ordinary name the checks below would test the sheet's own
    // storage instead of the device's.
    ASSERT_TRUE(time.IsBuiltin());

    PropertySheet sheet;
    // A sheet value of the same name never hides the device's.
    sheet.SetFloat(time, 99.0f);
    EXPECT_EQ(sheet.GetFloat(time), 3.0f);
    ExpectVector(sheet.GetVector(time), 3, 4, 5, 6);
    // The translation sits in elements 12 to 14, so 13 holds the y value of 8.
    EXPECT_EQ(sheet.GetMatrix(worldToCamera)[13], 8.0f);
    // A float through a matrix name finds no vector.
    EXPECT_EQ(sheet.GetFloat(worldToCamera), 0.0f);
}

TEST_F(PropertySheetTest, SettingOneComponentOfAMissingVectorZeroesTheOthers)
{
    PropertySheet sheet;
    // Component 2 is z. The vector does not exist yet, so this call also creates it, giving (0, 0,
    // 7, 0).
    sheet.SetVectorComponent(Name("_Color"), 2, 7.0f);
    ExpectVector(sheet.GetVector(Name("_Color")), 0, 0, 7, 0);
    sheet.SetVectorComponent(Name("_Color"), 0, 1.0f);
    ExpectVector(sheet.GetVector(Name("_Color")), 1, 0, 7, 0);
    // Valid components run from 0 to 3. Index 4 is ignored, and the vector keeps (1, 0, 7, 0).
    sheet.SetVectorComponent(Name("_Color"), 4, 9.0f);
    ExpectVector(sheet.GetVector(Name("_Color")), 1, 0, 7, 0);
}

// A dimension mismatch is reported but does not stop the binding: the environment ends up with the
// cube map and takes over its dimension, and both companion vectors are written.
TEST_F(PropertySheetTest, BindingWritesTheCompanionsAndChecksTheDimension)
{
    PropertySheet sheet;
    TextureProperty& property = Declare(sheet, "_MainTex", "white", kTexDim2D);
    TestTexture* cube = MakeTexture(kTexDimCUBE);
    cube->SetTexelSize(0.25f, 0.5f);
    // The device size differs from the texel size and between its sides, so each part of the
    // "_TexelSize" vector can be recognised: texel size in x and y, device width and height in z
    // and w.
    cube->deviceWidth = 4;
    cube->deviceHeight = 2;
    {
        LogCapture log;
        sheet.SetTexture(Name("_MainTex"), cube);
        EXPECT_EQ(log.Count("Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match"),
                  1);
        // The total is checked as well as the match, so an extra message of any other text would
        // fail too.
        EXPECT_EQ(log.Size(), 1u);
    }
    EXPECT_EQ(property.texEnv->GetTextureID(), cube->GetTextureID());
    EXPECT_EQ(property.texEnv->GetDimension(), kTexDimCUBE);
    // The property keeps a raw pointer into the sheet's vector storage. It has to name the live
    // "_ST" entry even after "_TexelSize" was added to the same storage.
    EXPECT_EQ(property.scaleOffsetValue, &sheet.GetVectors().at(Name("_MainTex_ST")));
    ExpectVector(Vector(sheet, "_MainTex_ST"), 1, 1, 0, 0);
    ExpectVector(Vector(sheet, "_MainTex_TexelSize"), 0.25f, 0.5f, 4, 2);

    // A property of any dimension takes it silently.
    LogCapture quiet;
    // "_Any" was never declared, so binding creates the property, with no required dimension to
    // compare against.
    sheet.SetTexture(Name("_Any"), cube);
    EXPECT_EQ(quiet.Size(), 0u);
}

TEST_F(PropertySheetTest, UnbindingResetsTheCompanionsAndKeepsThePlacement)
{
    PropertySheet sheet;
    TestTexture* texture = MakeTexture();
    texture->SetTexelSize(0.5f, 0.5f);
    // The arguments after the texture are scale, offset, pivot and rotation. Scale lands in x and
    // y of "_ST", offset in z and w.
    sheet.SetTextureWithPlacement(Name("_MainTex"), texture, Vector2f(2, 3), Vector2f(0.5f, 0.25f), Vector2f(0, 0),
                                  0.0f);
    ExpectVector(Vector(sheet, "_MainTex_ST"), 2, 3, 0.5f, 0.25f);

    // Unbinding touches only the vectors the shader reads. The environment keeps its scale and
    // offset, so from here on "_ST" says (1, 1, 0, 0) while GetScale() still gives (2, 3).
    sheet.SetTexture(Name("_MainTex"), nullptr);
    ExpectVector(Vector(sheet, "_MainTex_ST"), 1, 1, 0, 0);
    ExpectVector(Vector(sheet, "_MainTex_TexelSize"), 1, 1, 1, 1);
    const TexEnv& env = *sheet.FindTexEnv(Name("_MainTex"));
    EXPECT_EQ(env.GetTextureID(), 0u);
    EXPECT_FALSE(env.IsTextureUser());
    EXPECT_EQ(env.GetScale().y, 3.0f);
    EXPECT_EQ(env.GetOffset().x, 0.5f);
    // The environment must leave the texture's user list, or a later UV scale notice from the
    // texture would still reach this property.
    EXPECT_TRUE(texture->GetTexEnvUsers().empty());

    // Null with a placement ignores the placement.
    sheet.SetTextureWithPlacement(Name("_MainTex"), nullptr, Vector2f(9, 9), Vector2f(9, 9), Vector2f(9, 9), 45.0f);
    EXPECT_EQ(env.GetScale().x, 2.0f);
    EXPECT_EQ(env.GetRotation(), 0.0f);
}

TEST_F(PropertySheetTest, ACompanionWithABuiltinNamePointsAtTheDevicesVector)
{
    PropertySheet sheet;
    TestTexture* texture = MakeTexture();
    texture->SetTexelSize(0.125f, 0.25f);
    texture->deviceWidth = 8;
    texture->deviceHeight = 4;
    // "_LightTextureB0_TexelSize" is a built-in name and "_LightTextureB0_ST" is not. The first is
    // therefore written straight into the device's values and gets no entry in the sheet, while
    // the second is stored in the sheet as usual.
    sheet.SetTexture(Name("_LightTextureB0"), texture);
    ExpectVector(device.GetBuiltinParamValues().GetVectorParam(kShaderVecLightTextureB0TexelSize), 0.125f, 0.25f, 8, 4);
    EXPECT_EQ(sheet.GetVectors().count(Name("_LightTextureB0_TexelSize")), 0u);
    EXPECT_EQ(sheet.GetVectors().count(Name("_LightTextureB0_ST")), 1u);
}

TEST_F(PropertySheetTest, PlacementIsAppliedBeforeTheScaleOffsetVectorIsWritten)
{
    PropertySheet sheet;
    TestTexture* texture = MakeTexture();
    texture->SetUVScale(0.5f, 0.25f);
    sheet.SetTextureWithPlacement(Name("_MainTex"), texture, Vector2f(2, 4), Vector2f(0.25f, 0.5f),
                                  Vector2f(0.5f, 0.5f), 90.0f);
    const TexEnv& env = *sheet.FindTexEnv(Name("_MainTex"));
    // The written scale is the placement scale times the texture's UV scale: 2 * 0.5 = 1 and 4 *
    // 0.25 = 1. The offset is not multiplied.
    ExpectVector(Vector(sheet, "_MainTex_ST"), 1, 1, 0.25f, 0.5f);
    EXPECT_FALSE(env.IsIdentityMatrix());
    // The matrix of all four: scale, then rotation about the pivot, then offset.
    TexEnv expected;
    expected.SetOffset(Vector2f(0.25f, 0.5f));
    expected.SetScale(Vector2f(2, 4));
    expected.SetPivot(Vector2f(0.5f, 0.5f));
    expected.SetRotation(90.0f);
    EXPECT_TRUE(env.GetMatrix().NearlyEqual(expected.GetMatrix(), 1e-6f));
    // These two elements pin the order of operations. Scaling by (2, 4) and then turning by 90
    // degrees gives -2 and 4; turning first would give -4 and 2. They also show that the matrix
    // uses the plain scale, without the UV scale that went into "_ST".
    EXPECT_NEAR(env.GetMatrix()[1], -2.0f, 1e-6f);
    EXPECT_NEAR(env.GetMatrix()[4], 4.0f, 1e-6f);

    // One component at a time: the scales through the UV scale, offsets as given.
    sheet.SetTextureScaleOffsetComponent(Name("_MainTex"), 0, 4.0f);
    sheet.SetTextureScaleOffsetComponent(Name("_MainTex"), 1, 8.0f);
    sheet.SetTextureScaleOffsetComponent(Name("_MainTex"), 2, 0.75f);
    sheet.SetTextureScaleOffsetComponent(Name("_MainTex"), 3, -1.0f);
    // Components 0 and 1 pass through the UV scale, 4 * 0.5 = 2 and 8 * 0.25 = 2, while 2 and 3
    // are stored unchanged. The environment itself keeps the unmultiplied 4.
    ExpectVector(Vector(sheet, "_MainTex_ST"), 2, 2, 0.75f, -1);
    EXPECT_EQ(env.GetScale().x, 4.0f);
    EXPECT_EQ(env.GetOffset().y, -1.0f);

    // Setting a rotation on an unknown name creates its environment. An angle this small still
    // counts as no rotation, so the matrix stays flagged as identity.
    sheet.SetTextureRotation(Name("_Rotated"), 1e-7f);
    EXPECT_TRUE(sheet.FindTexEnv(Name("_Rotated"))->IsIdentityMatrix());
    sheet.SetTextureRotation(Name("_Rotated"), 30.0f);
    EXPECT_FALSE(sheet.FindTexEnv(Name("_Rotated"))->IsIdentityMatrix());
    // 30 degrees is pi / 6, so the first element is its cosine, about 0.866.
    EXPECT_NEAR(sheet.FindTexEnv(Name("_Rotated"))->GetMatrix()[0], std::cos(3.1415927f / 6.0f), 1e-6f);
}

// Builds the chain up from its far end, adding one source at a time, so each step shows the new
// source winning over those already present. An environment counts only if it holds a texture that
// suits the requested dimension.
TEST_F(PropertySheetTest, AnEnvironmentWithoutItsTextureResolvesDownTheChain)
{
    TestTexture* white = MakeTexture();
    TestTexture* globalTexture = MakeTexture();
    TestTexture* cube = MakeTexture(kTexDimCUBE);
    PropertySheet sheet;
    Declare(sheet, "_MainTex", "white", kTexDim2D);
    TexEnv* own = sheet.FindTexEnv(Name("_MainTex"));
    TexEnv* builtinWhite = Prismal::GetBuiltinTexEnv(Name("white"));
    ASSERT_NE(builtinWhite, nullptr);
    // The name lookup and the device's slot must give the same object, since assigning a texture
    // through one has to be seen through the other.
    EXPECT_EQ(device.GetBuiltinParamValues().GetTexEnvParam(kShaderTexWhite), builtinWhite);

    // Nothing anywhere: the default environment of the requested dimension.
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDim2D), Prismal::GetDefaultTexEnv(kTexDim2D));
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDimAny), Prismal::GetDefaultTexEnv(kTexDimAny));
    EXPECT_EQ(sheet.GetTexEnv(Name("_Undeclared"), kTexDimCUBE), Prismal::GetDefaultTexEnv(kTexDimCUBE));
    // The global sheet's environment of the name.
    Global().SetTexture(Name("_MainTex"), globalTexture);
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDim2D), Global().FindTexEnv(Name("_MainTex")));
    // Before it, the environment the default texture name names.
    builtinWhite->AssignTexture(white);
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDimAny), builtinWhite);
    // Before all of them, the sheet's own once it holds a texture of that dimension.
    sheet.SetTexture(Name("_MainTex"), white);
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDim2D), own);
    // The sheet's own, the built-in white and the global environment all hold 2D textures by now,
    // so a cube request passes every one of them and ends at the default.
    EXPECT_EQ(sheet.GetTexEnv(Name("_MainTex"), kTexDimCUBE), Prismal::GetDefaultTexEnv(kTexDimCUBE));
    // A built-in name is always the device's.
    EXPECT_EQ(sheet.GetTexEnv(Name("white"), kTexDimCUBE), builtinWhite);

    // A default texture name that is not built-in names the global sheet's.
    PropertySheet other;
    Declare(other, "_Detail", "_SharedDetail", kTexDimCUBE);
    Global().SetTexture(Name("_SharedDetail"), cube);
    EXPECT_EQ(other.GetTexEnv(Name("_Detail"), kTexDimCUBE), Global().FindTexEnv(Name("_SharedDetail")));

    // The same chain answers three kinds of name: one found only in the global sheet, one reached
    // through its default texture name, and a built-in one.
    EXPECT_EQ(Prismal::TexEnvBinding::GetDimensionAndTexGen(&other, Name("_SharedDetail")).dimension, kTexDimCUBE);
    EXPECT_EQ(Prismal::TexEnvBinding::GetDimensionAndTexGen(&other, Name("_Detail")).dimension, kTexDimCUBE);
    EXPECT_EQ(Prismal::TexEnvBinding::GetDimensionAndTexGen(&other, Name("white")).dimension, kTexDim2D);
    // Unlike GetTexEnv, which ends at a default environment, this query reports an unknown name as
    // -1 in both fields, so callers have to check for it.
    const auto none = Prismal::TexEnvBinding::GetDimensionAndTexGen(&other, Name("_Nothing"));
    EXPECT_EQ(none.dimension, -1);
    EXPECT_EQ(none.texGen, -1);
}

TEST_F(PropertySheetTest, ACopyHasItsOwnEnvironmentsOnTheSameTexture)
{
    TestTexture* texture = MakeTexture();
    // Held by pointer so that the source can be destroyed while the copy lives on.
    auto source = std::make_unique<PropertySheet>();
    source->SetFloat(Name("_Gloss"), 0.5f);
    source->SetTextureWithPlacement(Name("_MainTex"), texture, Vector2f(2, 2), Vector2f(0.1f, 0.2f), Vector2f(0, 0),
                                    0.0f);
    source->SetTexture(Name("_LightTextureB0"), texture);

    PropertySheet copy(*source);
    EXPECT_EQ(copy.GetFloat(Name("_Gloss")), 0.5f);
    const TextureProperty* copied = copy.FindTextureProperty(Name("_MainTex"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->texEnv.get(), source->FindTexEnv(Name("_MainTex")));
    EXPECT_EQ(copied->texEnv->GetTextureID(), texture->GetTextureID());
    // Two texture properties in each of two sheets make four environments, each registered
    // separately with the one texture.
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 4);
    // A copy has to point its companions at its own vectors. Pointers taken over from the source
    // would write into the wrong sheet and dangle once the source is gone.
    EXPECT_EQ(copied->scaleOffsetValue, &copy.GetVectors().at(Name("_MainTex_ST")));
    EXPECT_EQ(copied->texelSizeValue, &copy.GetVectors().at(Name("_MainTex_TexelSize")));
    // The environment holds the same pointer as the property, and the two must be redirected
    // together.
    EXPECT_EQ(copied->texEnv->GetScaleOffsetValue(), copied->scaleOffsetValue);
    ExpectVector(*copied->scaleOffsetValue, 2, 2, 0.1f, 0.2f);
    // Built-in companions stay the device's.
    EXPECT_EQ(copy.FindTextureProperty(Name("_LightTextureB0"))->texelSizeValue,
              &device.GetBuiltinParamValues().GetVectorParam(kShaderVecLightTextureB0TexelSize));

    // The texture reaches both sheets' "_ST"; the copy outlives its source.
    texture->SetUVScale(0.5f, 0.25f);
    // The notice makes every registered environment rewrite its "_ST": 2 * 0.5 = 1 and 2 * 0.25 =
    // 0.5, with the offsets left alone.
    texture->NotifyUVScaleChanged();
    ExpectVector(Vector(copy, "_MainTex_ST"), 1, 0.5f, 0.1f, 0.2f);
    ExpectVector(Vector(*source, "_MainTex_ST"), 1, 0.5f, 0.1f, 0.2f);
    EXPECT_EQ(copied->texEnv->GetUVScale().y, 0.25f);
    source.reset();
    // Destroying the source takes its two environments off the list, leaving the copy's two, so
    // the next notice reaches live vectors only.
    EXPECT_EQ(texture->GetTexEnvUsers().Size(), 2);
    texture->SetUVScale(1, 1);
    texture->NotifyUVScaleChanged();
    ExpectVector(Vector(copy, "_MainTex_ST"), 2, 2, 0.1f, 0.2f);
}

TEST_F(PropertySheetTest, CopyingATexturePropertyTakesTheSourcesCompanions)
{
    PropertySheet defaults;
    TestTexture* texture = MakeTexture();
    texture->SetTexelSize(0.5f, 0.25f);
    defaults.SetTextureWithPlacement(Name("_MainTex"), texture, Vector2f(3, 3), Vector2f(0, 0), Vector2f(0, 0), 0.0f);
    PropertySheet target;
    // This property lives outside any sheet, yet its companion pointers are set to vectors inside
    // target, so it must not be read after target is destroyed.
    TextureProperty record;
    record.texEnv = std::make_unique<TexEnv>();
    // Without a source the companions are still created and bound, with the neutral scale and
    // offset of (1, 1, 0, 0).
    target.CopyTextureProperty(Name("_MainTex"), record, nullptr);
    EXPECT_EQ(record.scaleOffsetValue, &target.GetVectors().at(Name("_MainTex_ST")));
    ExpectVector(*record.scaleOffsetValue, 1, 1, 0, 0);
    // The second call overwrites the values in place from the source's companions: scale 3, and
    // the texel size together with the texture's device size.
    target.CopyTextureProperty(Name("_MainTex"), record, defaults.FindTextureProperty(Name("_MainTex")));
    ExpectVector(*record.scaleOffsetValue, 3, 3, 0, 0);
    ExpectVector(*record.texelSizeValue, 0.5f, 0.25f, 4, 4);
}

TEST_F(PropertySheetTest, MemoryUsageCountsEachKindOfValue)
{
    PropertySheet sheet;
    EXPECT_EQ(sheet.GetMemoryUsage(), 96);
    sheet.SetFloat(Name("_A"), 1);
    sheet.SetVector(Name("_B"), Vector4f(0, 0, 0, 0));
    sheet.SetMatrix(Name("_C"), Matrix4x4f::identity);
    // A texture property brings its two companion vectors.
    sheet.GetOrCreateTexEnv(Name("_D"));
    // An empty sheet counts 96. The float adds 8, the matrix 68 and the texture property 16; the
    // three vectors at 20 each are "_B" and the two companions of "_D". The total is 248.
    EXPECT_EQ(sheet.GetMemoryUsage(), 96 + 8 + 3 * 20 + 68 + 16);
}

TEST_F(PropertySheetTest, TheGlobalStateIsMadeOnceAndCleanedUpAtShutdown)
{
    PropertySheet* global = Prismal::GetGlobalPropertySheet();
    ASSERT_NE(global, nullptr);
    // A second initialisation must keep the existing sheet, because the pointer is already held
    // elsewhere, for example by the shader library bridge.
    Prismal::InitializeGlobalProperties();
    EXPECT_EQ(Prismal::GetGlobalPropertySheet(), global);
    EXPECT_EQ(Prismal::GetGlobalMaximumLOD(), 2147483647);
    // The upper bound is inclusive: kTexDimAny has a default environment of its own.
    for (int dimension = 0; dimension <= kTexDimAny; ++dimension)
    {
        const TexEnv* env = Prismal::GetDefaultTexEnv(dimension);
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->GetDimension(), dimension);
        EXPECT_EQ(env->GetRequiredDimension(), dimension);
        EXPECT_EQ(env->GetTextureID(), 0u);
    }
    for (int slot = 0; slot < kShaderTexCount; ++slot)
        EXPECT_NE(device.GetBuiltinParamValues().GetTexEnvParam(slot), nullptr) << slot;
    EXPECT_EQ(GetShaderLibraryBridge().GetGlobalPropertySheet(), global);

    // The default environments leave their texture's users at clean-up.
    TestTexture* texture = MakeTexture();
    Prismal::GetDefaultTexEnv(kTexDim2D)->AssignTexture(texture);
    // Registers a keyword first, so that the count of zero after clean-up proves that something
    // was removed.
    GetShaderKeywordIndex("CUSTOM_ON");
    const FastPropertyName interned("_InternedBeforeCleanup");
    // From here the global sheet is null, so Global() must not be called again in this test.
    Prismal::CleanupGlobalProperties();
    EXPECT_EQ(Prismal::GetGlobalPropertySheet(), nullptr);
    EXPECT_TRUE(texture->GetTexEnvUsers().empty());
    EXPECT_EQ(GetShaderLibraryBridge().GetGlobalPropertySheet(), nullptr);
    for (int slot = 0; slot < kShaderTexCount; ++slot)
        EXPECT_EQ(device.GetBuiltinParamValues().GetTexEnvParam(slot), nullptr) << slot;
    EXPECT_EQ(GetShaderKeywordCount(), 0);
    // The name object outlives the table it was interned in. Its number stays, but it now resolves
    // to a placeholder text.
    EXPECT_STREQ(interned.GetName(), "<noninit>");
    // A new name never takes an old one's number.
    EXPECT_NE(FastPropertyName("_InternedAfterCleanup").index, interned.index);
}
