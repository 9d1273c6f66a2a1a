// The shader-replacement loop on the recording device: which replacement
// subshader draws which object by tag, the order of entries and passes, and
// what the device is handed.
#include "Runtime/Camera/RenderLoops/ReplacementRenderLoop.h"
#include "Tests/Camera/RenderLoopTestSupport.h"

#include <algorithm>
#include <limits>

namespace camera_tests
{
namespace
{
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

typedef std::vector<std::string> Strings;

constexpr const char kOpaqueShader[] = R"(Shader "Opaque" { SubShader { Tags { "RenderType" = "Opaque" }
    Pass { Name "OWN" } } })";
constexpr const char kCutoutShader[] = R"(Shader "Cutout" { SubShader { Tags { "RenderType" = "TransparentCutout" }
    Pass { Name "OWN" } } })";
// A tag only on the second subshader does not count.
constexpr const char kLateTagShader[] = R"(Shader "Late" { SubShader { Pass { Name "OWN" } }
    SubShader { Tags { "RenderType" = "Opaque" } Pass { Name "OWN" } } })";
constexpr const char kReplacementShader[] = R"(Shader "Replace" {
    SubShader { Tags { "RenderType" = "TransparentCutout" } Pass { Name "CUT" } }
    SubShader { Tags { "RenderType" = "opaque" } Pass { Name "OP1" } Pass { Name "OP2" } }
    SubShader { Tags { "RenderType" = "Opaque" } Pass { Name "NEVER" } } })";

// Renderers are placed at negative distances: in front of the camera, which
// looks along +z.
class ReplacementLoopTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        manager->SetCurrentCamera(camera);
    }
    void TearDown() override
    {
        manager->SetCurrentCamera(nullptr);
        RenderLoopTest::TearDown();
    }
};

TEST_F(ReplacementLoopTest, ATagValueSelectsTheFirstReplacementSubshaderWithIt)
{
    Shader& replacement = MakeShader(kReplacementShader);
    MakeRenderer("opaque", &MakeMaterial(MakeShader(kOpaqueShader)), -5.0f);
    MakeRenderer("cutout", &MakeMaterial(MakeShader(kCutoutShader)), -6.0f);
    MakeRenderer("untagged", &MakeMaterial(MakeShader(kUnlitShader)), -4.0f);
    MakeRenderer("late", &MakeMaterial(MakeShader(kLateTagShader)), -3.0f);
    RenderWithReplacementShader(nodes, replacement, "RenderType");
    // Sorted by replacement subshader; values compare without regard to case.
    EXPECT_EQ(DrawLog(), (Strings{"cutout/0/CUT!", "opaque/0/OP1!", "opaque/0/OP2!"}));
}

TEST_F(ReplacementLoopTest, EachEntryDrawsEveryPassNearerFirstWithinASubshader)
{
    Shader& replacement = MakeShader(kReplacementShader);
    Velto::Material& opaque = MakeMaterial(MakeShader(kOpaqueShader));
    MakeRenderer("far", &opaque, -9.0f).visible.inverseScale = 0.5f;
    LoopRenderer& near = MakeRenderer("near", &opaque, -5.0f);
    near.materials.push_back(PPtr<Velto::Material>(&MakeMaterial(MakeShader(kCutoutShader))));
    near.subsets = {3, 4};
    RenderWithReplacementShader(nodes, replacement, "RenderType");
    EXPECT_EQ(DrawLog(), (Strings{"near/4/CUT!", "near/3/OP1!", "near/3/OP2!", "far/0/OP1!", "far/0/OP2!"}));
    // The camera's view, and no object scale.
    EXPECT_TRUE(SameMatrix(Matrix4x4f(device.GetViewMatrix()), camera->GetWorldToCameraMatrix()));
    EXPECT_EQ(device.GetBuiltinParamValues().GetVectorParam(kShaderVecVeltoScale), Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
}

// An object at a depth that is not a number, or infinite either way, draws
// as the farthest: after the others, wherever it was listed.
TEST_F(ReplacementLoopTest, NonFiniteDepthsDrawAsTheFarthest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Shader& replacement = MakeShader(kReplacementShader);
    Velto::Material& opaque = MakeMaterial(MakeShader(kOpaqueShader));
    MakeRenderer("nan", &opaque, nan);
    MakeRenderer("near", &opaque, -5.0f);
    MakeRenderer("inf", &opaque, inf);
    MakeRenderer("far", &opaque, -9.0f);
    MakeRenderer("-nan", &opaque, -nan);
    MakeRenderer("-inf", &opaque, -inf);
    RenderWithReplacementShader(nodes, replacement, "RenderType");
    Strings log = DrawLog();
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(Strings(log.begin(), log.begin() + 4),
              (Strings{"near/0/OP1!", "near/0/OP2!", "far/0/OP1!", "far/0/OP2!"}));
    std::sort(log.begin() + 4, log.end());
    EXPECT_EQ(Strings(log.begin() + 4, log.end()), (Strings{"-inf/0/OP1!", "-inf/0/OP2!", "-nan/0/OP1!", "-nan/0/OP2!",
                                                            "inf/0/OP1!", "inf/0/OP2!", "nan/0/OP1!", "nan/0/OP2!"}));
}

TEST_F(ReplacementLoopTest, AnEmptyTagDrawsEveryObjectWithTheFirstSubshader)
{
    Shader& replacement = MakeShader(kReplacementShader);
    MakeRenderer("opaque", &MakeMaterial(MakeShader(kOpaqueShader)), -5.0f);
    LoopRenderer& empty = MakeRenderer("empty", nullptr, -6.0f);
    empty.materials.push_back(PPtr<Velto::Material>());
    LoopRenderer& gone = MakeRenderer("gone", &MakeMaterial(MakeShader(kUnlitShader)), -7.0f);
    // Released during the frame: its scene node is not to be read.
    gone.visible.flags |= kVisibleNodeRemoved;
    gone.visible.node = nullptr;
    RenderWithReplacementShader(nodes, replacement, "");
    EXPECT_EQ(DrawLog(), (Strings{"opaque/0/CUT!", "empty/0/CUT!"}));
    gone.visible.node = &gone.GetSceneNode();
}
} // namespace
} // namespace camera_tests
