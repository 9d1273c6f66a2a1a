// Materials on the recording device: which saved values reach the sheet and
// which setters touch them, the queue word and its fixed bit under global LOD
// changes, per-renderer copies, property blocks, and the shader's material
// list when either side goes first.
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Prismal/ShaderAssetTestSupport.h"

#include <cstring>
#include <iterator>

using Velto::Material;

namespace
{
// The first subshader has two passes, and its alpha test reads _Cutoff by name, so the applied
// state shows which value the material supplied. The second subshader has a single named pass that
// tests can ask for by index. "Transparent" appears once in the text, which the queue test relies
// on when it replaces that word.
const char kLitText[] = R"(Shader "Lit" {
    Properties {
        _Cutoff ("c", Float) = 0.5
        _Color ("col", Color) = (1, 0, 0, 1)
        _MainTex ("t", 2D) = "white" {}
    }
    SubShader { Tags { "Queue" = "Transparent" } Pass { AlphaTest Greater [_Cutoff] } Pass { } }
    SubShader { Pass { Name "SECOND" } }
})";

// Every test starts with the "Lit" shader added and parsed. Shaders made through Add are tracked
// by the base fixture in its shaders list, so a test that destroys one itself must also take it
// out of that list.
class MaterialTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        lit = &Add("Lit", kLitText);
        Parse(*lit);
        // A fatal failure in SetUp keeps the test body from running, so tests can dereference lit
        // without checking it.
        ASSERT_TRUE(lit->IsSupported());
    }
    // The asset name and the name inside the text are independent: MakeRenderer gives each asset
    // its own name while the text says "R" every time.
    Shader& AddParsed(const std::string& name, const std::string& text)
    {
        Shader& shader = Add(name, text);
        Parse(shader);
        return shader;
    }
    // Any object stands in for a renderer: only its identifier is used.
    Object& MakeRenderer()
    {
        return AddParsed("Renderer" + std::to_string(++renderers), "Shader \"R\" { SubShader { Pass { } } }");
    }
    static FastPropertyName Name(const char* name) { return FastPropertyName(name); }
    // The alpha reference the last applied pass gave the device.
    std::string LastBlendCall() const
    {
        // Searches the recorded calls from the newest back. rfind with position 0 can match just
        // at the start of the string, so it works as a prefix test. With no blend call recorded
        // the result is an empty string, which fails a comparison with an expected call.
        for (auto call = device.passCalls.rbegin(); call != device.passCalls.rend(); ++call)
            if (call->rfind("SetBlendState", 0) == 0)
                return *call;
        return "";
    }

    Shader* lit = nullptr;
    int renderers = 0;
};
} // namespace

TEST_F(MaterialTest, CreateMaterialSeedsFromTheShaderWithoutTextureCompanions)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    EXPECT_STREQ(material->GetName(), "Lit");
    EXPECT_STREQ(Material::CreateMaterial(*Shader::GetDefault(), 0)->GetName(), "Default");

    // The expected contents mirror the Properties block: one float, one colour and one texture,
    // each in its own map. The size checks catch extra entries that the lookups by name would
    // miss.
    const Velto::SavedPropertySheet& saved = material->GetSavedProperties();
    ASSERT_EQ(saved.m_Floats.size(), 1u);
    EXPECT_EQ(saved.m_Floats.at(Name("_Cutoff")), 0.5f);
    // The texture's "_ST" and "_TexelSize" vectors are in the sheet but are
    // no colours of their own.
    ASSERT_EQ(saved.m_Colors.size(), 1u);
    EXPECT_EQ(saved.m_Colors.count(Name("_Color")), 1u);
    ASSERT_EQ(saved.m_TexEnvs.size(), 1u);
    const Velto::SavedTexEnv& texEnv = saved.m_TexEnvs.at(Name("_MainTex"));
    EXPECT_EQ(texEnv.m_Scale, Vector2f(1, 1));
    EXPECT_EQ(texEnv.m_Offset, Vector2f(0, 0));
    ASSERT_NE(material->GetProperties(), nullptr);
    EXPECT_TRUE(material->GetProperties()->HasProperty(Name("_MainTex_ST")));
    // The queue comes from the first subshader's "Transparent" tag, which stands for 3000.
    EXPECT_EQ(material->GetRenderQueue(), 3000);
    EXPECT_TRUE(lit->HasMaterialUser(*material));
}

TEST_F(MaterialTest, OnlySavedValuesTheShaderDeclaresSurviveARebuild)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    // Three values take different routes. _Cutoff is declared and saved, so 0.75 survives a
    // rebuild. _NeverSaved goes to the sheet alone and is lost with it. _Undeclared is put
    // straight into the saved map, but the shader does not declare it, so a rebuild leaves it out.
    material->SetFloat(Name("_Cutoff"), 0.75f);
    material->SetFloat(Name("_NeverSaved"), 3.0f);
    material->GetSavedProperties().m_Floats[Name("_Undeclared")] = 1.0f;
    EXPECT_TRUE(material->HasProperty(Name("_NeverSaved")));

    // Drops the sheet; the queries that follow work on one rebuilt from the shader's declarations
    // and the saved values.
    material->ClearProperties();
    EXPECT_FALSE(material->HasProperty(Name("_NeverSaved")));
    EXPECT_FALSE(material->HasProperty(Name("_Undeclared")));
    EXPECT_EQ(material->GetProperties()->GetFloat(Name("_Cutoff")), 0.75f);
    // The applied pass reads the material's value.
    device.passCalls.clear();
    // Recorded calls were cleared just before, so the blend call found next can come from this
    // pass alone. The shader's default would have given 0.5 in place of 0.75.
    EXPECT_NE(material->SetPass(0), nullptr);
    EXPECT_EQ(LastBlendCall(), "SetBlendState(0.75)");
}

TEST_F(MaterialTest, SettersTouchSavedValuesOnlyWhereTheyExist)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    // This is a reference to the live saved values, so the checks below see each setter's effect
    // without fetching it again.
    const Velto::SavedPropertySheet& saved = material->GetSavedProperties();

    // A colour the material does not have starts from zero, so setting component 1 to 0.5 gives
    // (0, 0.5, 0, 0). The sheet gets it, while the saved map gains no entry.
    material->SetColorComponent(Name("_Tint"), 1, 0.5f);
    EXPECT_EQ(saved.m_Colors.count(Name("_Tint")), 0u);
    EXPECT_EQ(material->GetColor(Name("_Tint")), ColorRGBAf(0, 0.5f, 0, 0));
    // _Color starts as the shader's (1, 0, 0, 1); component 2 is blue, so the saved value becomes
    // (1, 0, 0.25, 1).
    material->SetColorComponent(Name("_Color"), 2, 0.25f);
    EXPECT_EQ(saved.m_Colors.at(Name("_Color")), ColorRGBAf(1, 0, 0.25f, 1));

    material->SetTextureScaleOffsetComponent(Name("_Detail"), 0, 2.0f);
    EXPECT_EQ(saved.m_TexEnvs.count(Name("_Detail")), 0u);
    EXPECT_TRUE(material->HasProperty(Name("_Detail")));
    // Components 0 and 1 are the scale's x and y, 2 and 3 the offset's. Index 3 therefore sets the
    // offset's y to 0.25 and index 0 the scale's x to 2. The sheet packs them in that same order
    // as (2, 1, 0, 0.25).
    material->SetTextureScaleOffsetComponent(Name("_MainTex"), 3, 0.25f);
    material->SetTextureScaleOffsetComponent(Name("_MainTex"), 0, 2.0f);
    EXPECT_EQ(saved.m_TexEnvs.at(Name("_MainTex")).m_Offset, Vector2f(0, 0.25f));
    EXPECT_EQ(saved.m_TexEnvs.at(Name("_MainTex")).m_Scale, Vector2f(2, 1));
    EXPECT_EQ(material->GetProperties()->GetVector(Name("_MainTex_ST")), Vector4f(2, 1, 0, 0.25f));

    // A colour only the global sheet has is not the material's.
    Prismal::GetGlobalPropertySheet()->SetVector(Name("_GlobalTint"), Vector4f(1, 1, 1, 1));
    EXPECT_EQ(material->GetColor(Name("_GlobalTint")), ColorRGBAf(0, 0, 0, 0));
}

TEST_F(MaterialTest, GetTextureAnswersTheSavedTextureOnly)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    auto* texture = static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
    texture->ResetToDefaults();
    // Writing to the sheet directly bypasses the saved values, which is why GetTexture still
    // answers null for this name.
    material->GetProperties()->SetTexture(Name("_SheetOnly"), texture);
    EXPECT_EQ(material->GetTexture(Name("_SheetOnly")), nullptr);
    material->SetTexture(Name("_MainTex"), texture);
    EXPECT_EQ(material->GetTexture(Name("_MainTex")), texture);
    // The saved texture and its placement reach a rebuilt sheet.
    material->GetSavedProperties().m_TexEnvs.at(Name("_MainTex")).m_Scale = Vector2f(2, 3);
    // Edits to the saved map do not go through a setter, so the sheet has to be dropped and built
    // again before they show.
    material->GetSavedProperties().m_TexEnvs.at(Name("_MainTex")).m_Offset = Vector2f(0.5f, 0);
    material->ClearProperties();
    // GetOrBuildProperties has to come first after the drop: it makes the sheet that the
    // GetProperties call on the next line dereferences.
    EXPECT_EQ(material->GetOrBuildProperties()->FindTexEnv(Name("_MainTex"))->GetTextureID(), texture->GetTextureID());
    EXPECT_EQ(material->GetProperties()->GetVector(Name("_MainTex_ST")), Vector4f(2, 3, 0.5f, 0));
    // The material goes before the texture it refers to.
    Object::Destroy(material);
    Object::Destroy(texture);
}

TEST_F(MaterialTest, QueueFollowsTheShaderUntilAGlobalLODChangeFixesIt)
{
    // 11 is the length of "Transparent", so just the tag's value changes and the rest of the
    // shader stays the same.
    const std::string overlay = std::string(kLitText).replace(std::string(kLitText).find("Transparent"), 11, "Overlay");
    Material* material = Material::CreateMaterial(*lit, 0);
    const uint32_t before = material->GetQueueWord();
    // Setting the limit to INT_MAX is expected to leave the whole word as it was, with the fixed
    // bit still clear.
    Shader::SetGlobalMaximumLOD(INT_MAX);
    EXPECT_EQ(material->GetQueueWord(), before);

    lit->SetScript(overlay);
    // Dropping the sheet after a script change makes the material take its queue from the shader
    // again: 3000 becomes 4000.
    material->ClearProperties();
    EXPECT_EQ(material->GetRenderQueue(), 4000);

    // A real change of the limit sets the fixed bit on the material's current queue. From then on
    // the shader's return to "Transparent" no longer moves it: GetRenderQueue stays at 4000 and
    // not 3000. GetQueueWord includes the bit, GetRenderQueue does not.
    Shader::SetGlobalMaximumLOD(1000);
    EXPECT_EQ(material->GetQueueWord(), 4000u | Material::kQueueFixedBit);
    lit->SetScript(kLitText);
    material->ClearProperties();
    EXPECT_EQ(material->GetRenderQueue(), 4000);
}

TEST_F(MaterialTest, GlobalLODBelowTheOnlySubShaderLeavesNoneActive)
{
    Shader& heavy =
        AddParsed("Heavy", "Shader \"Heavy\" { SubShader { Tags { \"Queue\" = \"Geometry+5\" } LOD 300 Pass { } } }");
    Material* material = Material::CreateMaterial(heavy, 0);
    // The one subshader has LOD 300, above the limit of 200, so no render path finds an active one
    // and the index is -1. The queue still answers 2005, that is Geometry's 2000 plus 5.
    Shader::SetGlobalMaximumLOD(200);
    for (int path = 0; path < Prismal::kPathCount; ++path)
        EXPECT_EQ(heavy.GetParsedShader()->GetActiveSubShaderIndex(path), -1) << path;
    EXPECT_EQ(heavy.GetRenderQueue(), 2005);
    EXPECT_EQ(material->GetRenderQueue(), 2005);
    // Raising the limit again must bring the subshader back without parsing the text a second
    // time.
    Shader::SetGlobalMaximumLOD(INT_MAX);
    EXPECT_EQ(heavy.GetParsedShader()->GetActiveSubShaderIndex(Prismal::kPathVertexLit), 0);
}

TEST_F(MaterialTest, PassesComeFromTheGivenSubShader)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    EXPECT_EQ(material->GetPassCount(), 2);
    const Prismal::IntShader& parsed = *lit->GetParsedShader();
    // SetPass returns the address of the applied pass's own channel bindings, so comparing
    // pointers shows exactly which pass was set up, even when two passes hold equal bindings.
    EXPECT_EQ(material->SetPassWithShader(0, lit, 1), &parsed.GetSubShader(1).GetPass(0)->GetChannels());
    // Without an explicit subshader index the pass comes from the first subshader, which has two
    // passes. That makes index 1 valid here and index 2 out of range below.
    EXPECT_EQ(material->SetPass(1), &parsed.GetSubShader(0).GetPass(1)->GetChannels());
    // Indices the shader lacks set nothing up.
    EXPECT_EQ(material->SetPassWithShader(0, lit, -1), nullptr);
    EXPECT_EQ(material->SetPass(2), nullptr);
}

TEST_F(MaterialTest, MaterialWithoutShaderDrawsWithTheDefaultShader)
{
    // The default material is one shared object without a shader. Queue, pass count and pass setup
    // must all cope with the null shader, and the pass applied is the error shader's first.
    Material* material = Material::GetDefault();
    EXPECT_EQ(Material::GetDefault(), material);
    EXPECT_EQ(material->GetObjectFlags(), 13);
    EXPECT_EQ(material->GetShader(), nullptr);
    EXPECT_EQ(material->GetRenderQueue(), 2000);
    EXPECT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(material->SetPass(0), &Shader::GetErrorShader()->GetSubShader(0).GetPass(0)->GetChannels());
}

TEST_F(MaterialTest, InstancesBelongToOneRenderer)
{
    Material* shared = Material::CreateMaterial(*lit, 0);
    // Green differs from the shader's default red, so a copy that was seeded from the shader and
    // not from the shared material would fail below.
    shared->SetColor(Name("_Color"), ColorRGBAf(0, 1, 0, 1));
    Object& first = MakeRenderer();
    Object& second = MakeRenderer();

    // Without a renderer a shared material is its own.
    EXPECT_EQ(Material::GetInstantiatedMaterial(shared, nullptr, false), shared);
    Material* copy = Material::GetInstantiatedMaterial(shared, &first, false);
    ASSERT_NE(copy, shared);
    EXPECT_STREQ(copy->GetName(), "Lit (Instance)");
    // Ownership is recorded as the renderer's instance identifier, not as a pointer.
    EXPECT_EQ(copy->GetOwnerRenderer(), first.GetInstanceID());
    EXPECT_EQ(copy->GetShader(), lit);
    EXPECT_EQ(copy->GetColor(Name("_Color")), ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(copy->GetSavedProperties().m_Colors.at(Name("_Color")), ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(copy->GetQueueWord(), shared->GetQueueWord());
    EXPECT_TRUE(lit->HasMaterialUser(*copy));
    EXPECT_TRUE(lit->HasMaterialUser(*shared));

    // Asking again for the same owner returns the same copy. A different renderer gets a copy of
    // the copy, which is why the name carries the suffix twice.
    EXPECT_EQ(Material::GetInstantiatedMaterial(copy, &first, false), copy);
    Material* again = Material::GetInstantiatedMaterial(copy, &second, false);
    EXPECT_STREQ(again->GetName(), "Lit (Instance) (Instance)");

    // No material and no built-in one: a copy of the hidden default.
    Material* fallback = Material::GetInstantiatedMaterial(nullptr, &first, false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback, Material::GetDefault());
    EXPECT_EQ(fallback->GetShader(), nullptr);
    EXPECT_EQ(fallback->GetOwnerRenderer(), first.GetInstanceID());
}

TEST_F(MaterialTest, PropertyBlockStopsAtARecordOfUnknownType)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    Velto::MaterialPropertyBlock block;
    // Appends raw bytes and advances usedBytes, so the records lie back to back without padding.
    auto put = [&block](const void* data, size_t size) {
        std::memcpy(block.buffer + block.usedBytes, data, size);
        block.usedBytes += int32_t(size);
    };
    // A record is an 8-byte header, the name's index and a type, followed by its payload: 4 bytes
    // for type 0, a float, and 16 for type 1, a vector.
    const int32_t floatHeader[2] = {Name("_BlockFloat").index, 0};
    const float floatValue = 2.5f;
    const int32_t vectorHeader[2] = {Name("_BlockVector").index, 1};
    const float vectorValue[4] = {1, 2, 3, 4};
    const int32_t unknownHeader[2] = {Name("_Unknown").index, 3};
    const int32_t lateHeader[2] = {Name("_Late").index, 0};
    // The four records take 12, 24, 12 and 12 bytes, 60 in all. The third has a type whose payload
    // size the reader does not know, so it cannot find where the next record starts. It stops
    // there, and _Late is not applied although its own record is well formed.
    put(floatHeader, 8);
    put(&floatValue, 4);
    put(vectorHeader, 8);
    put(vectorValue, 16);
    put(unknownHeader, 8);
    put(&floatValue, 4);
    put(lateHeader, 8);
    put(&floatValue, 4);

    Velto::ApplyMaterialPropertyBlock(block, *material);
    const Prismal::PropertySheet& sheet = *material->GetProperties();
    EXPECT_EQ(sheet.GetFloats().at(Name("_BlockFloat")), 2.5f);
    EXPECT_EQ(sheet.GetVectors().at(Name("_BlockVector")), Vector4f(1, 2, 3, 4));
    EXPECT_FALSE(sheet.HasProperty(Name("_Late")));
    EXPECT_FALSE(sheet.HasProperty(Name("_Unknown")));

    // A record cut short by the used size is not read past it.
    Velto::MaterialPropertyBlock cut;
    std::memcpy(cut.buffer, vectorHeader, 8);
    // 12 bytes cover the header and 4 of the 16 payload bytes. The header names _BlockVector
    // again, so applying the partial record would disturb the value set before.
    cut.usedBytes = 12;
    Velto::ApplyMaterialPropertyBlock(cut, *material);
    EXPECT_EQ(material->GetProperties()->GetVectors().at(Name("_BlockVector")), Vector4f(1, 2, 3, 4));
}

TEST_F(MaterialTest, MaterialListLinksSurviveEitherSideGoingFirst)
{
    Shader& other = AddParsed("Other", "Shader \"Other\" { SubShader { Pass { } } }");
    Material* moved = Material::CreateMaterial(*lit, 0);
    // Joining one shader's list takes the material out of the other's, so it is in at most one at
    // a time. The material's own shader is not changed by this.
    other.AddMaterialUser(*moved);
    EXPECT_FALSE(lit->HasMaterialUser(*moved));
    EXPECT_EQ(other.GetMaterialUserCount(), 1);
    // Dropping the sheet leaves the list; building it joins its own shader's.
    moved->ClearProperties();
    EXPECT_EQ(other.GetMaterialUserCount(), 0);
    other.AddMaterialUser(*moved);

    // The material goes first: the shader's list is empty.
    Object::Destroy(moved);
    EXPECT_EQ(other.GetMaterialUserCount(), 0);

    // The shader goes first: the material is in no list and still draws.
    Shader& doomed = AddParsed("Doomed", "Shader \"Doomed\" { SubShader { Pass { } } }");
    Material* orphan = Material::CreateMaterial(doomed, 0);
    ASSERT_TRUE(orphan->GetShaderNode().IsInList());
    Object::Destroy(&doomed);
    // The shader was destroyed by hand, so its pointer is taken out of the fixture's list, which
    // would otherwise keep a dangling entry. The search compares addresses and does not touch the
    // object.
    shaders.erase(std::find(shaders.begin(), shaders.end(), &doomed));
    EXPECT_FALSE(orphan->GetShaderNode().IsInList());
    EXPECT_EQ(orphan->GetShader(), nullptr);
    // The drop forces the next SetPass to build a sheet with no shader to take declarations from.
    orphan->ClearProperties();
    EXPECT_NE(orphan->SetPass(0), nullptr);
    // A global LOD change and then the destruction both run on a material whose shader is gone,
    // which would expose a link left behind in the dead shader's list.
    Shader::SetGlobalMaximumLOD(100);
    Object::Destroy(orphan);
}

TEST_F(MaterialTest, SerializedShapeOfTheSavedProperties)
{
    Material* material = Material::CreateMaterial(*lit, 0);
    TypeTree tree;
    GenerateTypeTreeForObject(*material, &tree);
    EXPECT_EQ(tree.m_Version, 3);
    // Reaches a child by stepping from the first one. Nothing checks the index here, so the size
    // assertions before the lookups matter.
    auto child = [](const TypeTree& node, size_t index) -> const TypeTree& {
        return *std::next(node.m_Children.begin(), std::ptrdiff_t(index));
    };
    ASSERT_EQ(tree.m_Children.size(), 3u);
    EXPECT_EQ(child(tree, 1).m_Name, "m_Shader");
    EXPECT_EQ(child(tree, 1).m_Type, "PPtr<Shader>");
    const TypeTree& saved = child(tree, 2);
    EXPECT_EQ(saved.m_Name, "m_SavedProperties");
    EXPECT_EQ(saved.m_Type, "VeltoPropertySheet");
    EXPECT_EQ(saved.m_Version, 2);
    ASSERT_EQ(saved.m_Children.size(), 3u);
    EXPECT_EQ(child(saved, 0).m_Name, "m_TexEnvs");
    EXPECT_EQ(child(saved, 1).m_Name, "m_Floats");
    EXPECT_EQ(child(saved, 2).m_Name, "m_Colors");
    // map -> Array -> (size, data: pair of a "FastPropertyName" holding
    // "name" and a "VeltoTexEnv").
    const TypeTree& pair = child(child(child(saved, 0), 0), 1);
    EXPECT_EQ(pair.m_Type, "pair");
    EXPECT_EQ(child(pair, 0).m_Type, "FastPropertyName");
    EXPECT_EQ(child(child(pair, 0), 0).m_Name, "name");
    EXPECT_EQ(child(pair, 1).m_Type, "VeltoTexEnv");
    ASSERT_EQ(child(pair, 1).m_Children.size(), 3u);
    EXPECT_EQ(child(child(pair, 1), 0).m_Type, "PPtr<Texture>");
}
