// The shader asset: the shared error shader for sources that fail, the
// console line naming them, lookups by name during a parse (fallback and
// UsePass cycles), the loading-thread wait, the reference pass and shaders
// made where no device exists.
#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/properties.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Serialize/ReferenceRemapper.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Prismal/ShaderAssetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

// Add only stores each text, so the SetScript calls below are what parse them. One source is fine,
// one has a blend value the parser refuses, and one parses but takes its only pass from a shader
// that is not in the name map. Both failures must end on the same error shader while keeping their
// own names.
TEST_F(ShaderAssetTest, FailedSourceDrawsWithTheSharedErrorShader)
{
    LogCapture log;
    testing::internal::CaptureStdout();
    Shader& good = Add("Good", "Shader \"Good\" { SubShader { Pass { } } }");
    Shader& broken = Add("Broken", "Shader \"Broken\" { SubShader { Pass { Blend Nonsense } } }");
    Shader& other = Add("Other", "Shader \"Other\" { SubShader { UsePass \"Missing/P\" } }");
    good.SetScript(good.GetScript());
    broken.SetScript(broken.GetScript());
    other.SetScript(other.GetScript());
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(good.IsSupported());
    EXPECT_STREQ(good.GetName(), "Good");
    EXPECT_FALSE(broken.IsSupported());
    EXPECT_STREQ(broken.GetName(), "Broken");
    // The whole output is compared, so the good shader must print nothing and each failed one
    // exactly one line, in the order they were parsed.
    EXPECT_EQ(console, "Unsupported: Broken\nUnsupported: Other\n");
    EXPECT_FALSE(Printed(log, "Default Shader has errors! Something is wrong."));

    Prismal::IntShader* error = Shader::GetErrorShader();
    ASSERT_TRUE(error);
    EXPECT_EQ(broken.GetParsedShader(), error);
    EXPECT_EQ(other.GetParsedShader(), error);
    EXPECT_EQ(error->GetQueue(), 2000);
    EXPECT_EQ(error->GetSubShader(0).GetPass(0)->GetState().rasterState->sourceState.cullMode, kCullOff);
    // A failed shader can still be drawn with: its pass comes from the shared error shader, so
    // callers get a usable result instead of null.
    EXPECT_NE(broken.SetPass(0, 0, nullptr), nullptr);

    // The shared error shader outlives a failed shader that goes.
    Object::Destroy(&broken);
    // The fixture's teardown destroys every pointer still in the list, so leaving this one in
    // would destroy the shader twice. Only its address is used here, never the object.
    shaders.erase(std::find(shaders.begin(), shaders.end(), &broken));
    EXPECT_EQ(other.GetParsedShader(), error);
    EXPECT_NE(other.SetPass(0, 0, nullptr), nullptr);
}

// Parsing A looks up B, which still waits and so is parsed on the spot. B then asks for A, which
// is in the middle of its own parse and counts as not found; that ends the cycle. B keeps its one
// subshader, and A ends with two, its own and B's.
TEST_F(ShaderAssetTest, FallbackCycleFindsTheShaderBeingParsedAsMissing)
{
    // Both read on the loading thread: they wait, and the lookup parses B
    // in the middle of A's parse.
    Shader& a = Add("A", "Shader \"A\" { SubShader { Pass { Name \"FROMA\" } } Fallback \"B\" }",
                    kCreateObjectFromLoadingThread);
    Shader& b = Add("B", "Shader \"B\" { SubShader { Pass { Name \"FROMB\" } } Fallback \"A\" }",
                    kCreateObjectFromLoadingThread);
    // After this step both shaders hold text that waits for a parse, which is what lets the lookup
    // parse B later on.
    a.AfterLoadThreaded();
    b.AfterLoadThreaded();
    testing::internal::CaptureStdout();
    Parse(a);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(a.IsSupported());
    ASSERT_EQ(a.GetParsedShader()->GetSubShaderCount(), 2);
    // A shader's own subshaders come first and the fallback's follow, so index 1 is the one copied
    // from B.
    EXPECT_EQ(a.GetParsedShader()->GetSubShader(1).GetPass(0)->GetName(), "FROMB");
    EXPECT_EQ(console, "Shader 'B': fallback shader 'A' not found\n");
    ASSERT_TRUE(b.IsSupported());
    EXPECT_EQ(b.GetParsedShader()->GetSubShaderCount(), 1);
    // The mark that hides a shader from lookups must be cleared once its parse ends, or later
    // lookups by name would keep missing it.
    EXPECT_FALSE(a.IsBeingParsed());
}

// The second subshader asks for a pass of the shader that is still being parsed. The lookup treats
// that shader as missing even though its first subshader already has a pass P, so the second
// subshader is dropped and one remains.
TEST_F(ShaderAssetTest, UsePassOfItsOwnPassDropsThatSubShader)
{
    Shader& self =
        Add("Self", "Shader \"Self\" { SubShader { Pass { Name \"P\" } } SubShader { UsePass \"Self/P\" } }");
    Parse(self);
    ASSERT_TRUE(self.IsSupported());
    EXPECT_EQ(self.GetParsedShader()->GetSubShaderCount(), 1);
}

// The threaded load step must leave the shader unparsed. The parse then happens in one of two
// ways: through the later AfterLoad call, or earlier if somebody asks for the shader by name.
TEST_F(ShaderAssetTest, LoadingThreadReadWaitsForTheMainThread)
{
    Shader& loaded = Add("Loaded", "Shader \"Loaded\" { SubShader { Pass { } } }", kCreateObjectFromLoadingThread);
    loaded.AfterLoadThreaded();
    EXPECT_EQ(loaded.GetParsedShader(), nullptr);
    EXPECT_TRUE(loaded.WaitsForParse());
    loaded.AfterLoad(kAfterLoadFromLoadingThread);
    EXPECT_TRUE(loaded.IsSupported());
    EXPECT_FALSE(loaded.WaitsForParse());

    // A lookup by name parses a shader that still waits.
    Shader& waiting = Add("Waiting", "Shader \"Waiting\" { SubShader { Pass { } } }", kCreateObjectFromLoadingThread);
    waiting.AfterLoadThreaded();
    int32_t instanceID = 0;
    // AfterLoad has not run for this shader, so a non-null result proves that the lookup itself
    // did the parse.
    Prismal::IntShader* found = FindAndParseShader("Waiting", &instanceID);
    EXPECT_EQ(found, waiting.GetParsedShader());
    EXPECT_TRUE(waiting.IsSupported());
    EXPECT_EQ(instanceID, waiting.GetInstanceID());
}

TEST_F(ShaderAssetTest, ReferencePassReportsUsedAndFallbackShaders)
{
    Shader& lib = Add("Lib", "Shader \"Lib\" { SubShader { Pass { Name \"P\" } } }");
    Shader& plain = Add("Plain", "Shader \"Plain\" { SubShader { Pass { } } }");
    Shader& user = Add("User", "Shader \"User\" { SubShader { UsePass \"Lib/P\" } Fallback \"Plain\" }");
    // Lib and Plain are never parsed directly here; the lookups made by this parse bring them in
    // and leave their instance IDs on the user shader.
    Parse(user);
    ASSERT_TRUE(user.IsSupported());

    // Records each ID in the order it is visited and hands it back unchanged, so the pass reports
    // references without altering them.
    struct Collect final : GenerateIDFunctor
    {
        int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags) override
        {
            seen.push_back(instanceID);
            return instanceID;
        }
        std::vector<int32_t> seen;
    } collect;
    ReferenceRemapper remapper(0, false);
    remapper.SetGenerateIDFunctor(&collect);
    user.VirtualRemapReferences(remapper);
    // Used shaders first (the UsePass target, then the fallback the parse
    // copied from), then the fallback itself.
    EXPECT_EQ(collect.seen, (std::vector<int32_t>{lib.GetInstanceID(), plain.GetInstanceID(), plain.GetInstanceID()}));

    // Files hold the text asset's fields only.
    TypeTree tree;
    GenerateTypeTreeForObject(user, &tree);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name);
    // The used shaders and the fallback are therefore reported to a remapping pass but are not
    // part of the serialized layout.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));
}

TEST_F(ShaderAssetTest, DefaultShaderIsHiddenAndGoesAtCleanup)
{
    // The default shader is made on the first request and handed out again afterwards, so both
    // calls must give the same object.
    Shader* first = Shader::GetDefault();
    EXPECT_EQ(Shader::GetDefault(), first);
    EXPECT_EQ(first->GetObjectFlags(), 13);
    EXPECT_EQ(first->GetParsedShader(), Shader::GetErrorShader());
    // The ID is kept because the pointer dangles after cleanup; a lookup by ID can still show that
    // the object is gone.
    const int32_t instanceID = first->GetInstanceID();
    // This one call also drops the shared error shader and the global property sheet. The
    // fixture's teardown makes the same call again, so cleanup has to cope with having nothing
    // left to free.
    Shader::CleanupDefaultShader();
    EXPECT_EQ(Object::LookupInstanceID(instanceID), nullptr);
    EXPECT_EQ(Shader::GetErrorShader(), nullptr);
    EXPECT_EQ(Prismal::GetGlobalPropertySheet(), nullptr);
}

TEST_F(ShaderAssetTest, WithoutADeviceTheTextWaits)
{
    // The device goes before the script is set, so SetScript finds none and has to keep the text
    // for later instead of parsing it.
    SetGfxDevice(nullptr);
    Shader& shader = Add("Kept", "Shader \"Kept\" { SubShader { Pass { } } }");
    shader.SetScript(shader.GetScript());
    EXPECT_EQ(shader.GetParsedShader(), nullptr);
    EXPECT_TRUE(shader.WaitsForParse());
    EXPECT_EQ(shader.GetScript(), "Shader \"Kept\" { SubShader { Pass { } } }");
    // Teardown destroys the shaders before it clears the device, so the device has to be back in
    // place by then.
    SetGfxDevice(&device);
}

TEST_F(ShaderAssetTest, DeviceResetReparsesEveryShaderButTheDefault)
{
    Shader& first = Add("First", "Shader \"First\" { SubShader { Pass { } } }");
    Shader& failed = Add("Failed", "Shader \"Failed\" { SubShader { UsePass \"Missing/P\" } }");
    Parse(first);
    // The failed parse prints its line here; capturing it keeps it out of the later check, which
    // must see only what the reload prints.
    testing::internal::CaptureStdout();
    Parse(failed);
    Shader* defaultShader = Shader::GetDefault();
    testing::internal::GetCapturedStdout();

    // This is the first half of a reset on its own: parsed shaders are dropped and marked as
    // waiting, while pointers to the shared error shader stay as they are.
    Shader::UnloadAll();
    EXPECT_EQ(first.GetParsedShader(), nullptr);
    EXPECT_TRUE(first.WaitsForParse());
    // The shared error shader is never dropped.
    EXPECT_EQ(failed.GetParsedShader(), Shader::GetErrorShader());
    EXPECT_EQ(defaultShader->GetParsedShader(), Shader::GetErrorShader());

    // The device's reload with the shaders' flag runs both steps; only the
    // failed shader prints again, the default one (no text) is left alone.
    testing::internal::CaptureStdout();
    ReloadGfxResources(kGfxReloadShaders);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unsupported: Failed\n");
    EXPECT_TRUE(first.IsSupported());
    EXPECT_FALSE(first.WaitsForParse());
    EXPECT_EQ(defaultShader->GetParsedShader(), Shader::GetErrorShader());
}
