// The GUI layer and its element registry: changes take effect at the next
// draw in call order, the draw order follows local z, and which cameras draw
// an element follows their GUI layers and culling masks.
#include "Runtime/BaseClasses/GameObject.h"
#include "Tests/Camera/GUITestSupport.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace gui_tests
{
namespace
{
typedef std::vector<std::string> Strings;

class GUILayerTest : public GUITest
{
protected:
    ProbeElement& Probe(const char* name, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f), int32_t layer = 0)
    {
        return ComponentOf<ProbeElement>(MakeObject(name, {"ProbeElement"}, position, layer));
    }
    Strings Frame()
    {
        DrawLog().clear();
        RenderFrame();
        return DrawLog();
    }
};

TEST_F(GUILayerTest, ChangesTakeEffectAtTheNextDrawInCallOrder)
{
    MakeCamera("Cam");
    ProbeElement& listed = Probe("Listed");
    ProbeElement& unlisted = Probe("Unlisted");
    unlisted.SetEnabled(false);
    EXPECT_EQ(Frame(), Strings({"Cam Listed 0,0,480,320"}));

    // Within one frame: disable then enable keeps it; enable then disable leaves it out.
    listed.SetEnabled(false);
    listed.SetEnabled(true);
    unlisted.SetEnabled(true);
    unlisted.SetEnabled(false);
    EXPECT_EQ(Frame(), Strings({"Cam Listed 0,0,480,320"}));

    // An add of a listed element, or a remove of one not listed, changes nothing.
    listed.AddToManager();
    unlisted.RemoveFromManager();
    EXPECT_EQ(Frame(), Strings({"Cam Listed 0,0,480,320"}));
    // A change made after a camera drew waits for the next draw.
    listed.SetEnabled(false);
    EXPECT_EQ(Frame(), Strings());
}

TEST_F(GUILayerTest, LaterLocalZDrawsLaterWhateverTheIdentifiers)
{
    MakeCamera("Cam");
    // Made in the order of their identifiers, with z falling.
    Probe("z3", Vector3f(0.0f, 0.0f, 3.0f));
    ProbeElement& child = Probe("z1 under a moved parent", Vector3f(0.0f, 0.0f, 1.0f));
    Probe("z2", Vector3f(0.0f, 0.0f, 2.0f));
    Velto::GameObject& parent = MakeObject("Parent", {}, Vector3f(0.0f, 0.0f, 10.0f));
    ASSERT_TRUE(TransformOf(child).SetParent(&TransformOf(*parent.QueryComponent<Transform>()), 0));
    EXPECT_EQ(TransformOf(child).GetLocalPosition().z, 1.0f);
    EXPECT_EQ(Frame(),
              Strings({"Cam z1 under a moved parent 0,0,480,320", "Cam z2 0,0,480,320", "Cam z3 0,0,480,320"}));
}

// An element whose z is not a number or infinite draws before every other
// one, wherever it is listed; the others keep their z order.
TEST_F(GUILayerTest, NonFiniteLocalZDrawsFirst)
{
    MakeCamera("Cam");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Probe("nan", Vector3f(0.0f, 0.0f, nan));
    Probe("z2", Vector3f(0.0f, 0.0f, 2.0f));
    Probe("inf", Vector3f(0.0f, 0.0f, inf));
    Probe("z1", Vector3f(0.0f, 0.0f, 1.0f));
    Probe("-nan", Vector3f(0.0f, 0.0f, -nan));
    Probe("-inf", Vector3f(0.0f, 0.0f, -inf));
    Strings frame = Frame();
    ASSERT_EQ(frame.size(), 6u);
    EXPECT_EQ(Strings(frame.begin() + 4, frame.end()), Strings({"Cam z1 0,0,480,320", "Cam z2 0,0,480,320"}));
    std::sort(frame.begin(), frame.begin() + 4);
    EXPECT_EQ(Strings(frame.begin(), frame.begin() + 4),
              Strings({"Cam -inf 0,0,480,320", "Cam -nan 0,0,480,320", "Cam inf 0,0,480,320", "Cam nan 0,0,480,320"}));
}

TEST_F(GUILayerTest, EachCameraWithAnEnabledGUILayerDrawsTheLayersItsMaskHas)
{
    Camera& first = MakeCamera("First");
    Camera& second = MakeCamera("Second");
    MakeCamera("Without layer", false);
    Camera& disabled = MakeCamera("Disabled layer");
    disabled.GetGameObject()->QueryComponent<GUILayer>()->SetEnabled(false);
    // The second camera looks at the lower half of the window.
    second.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 0.5f));
    Probe("Default layer");
    Probe("Layer 5", Vector3f(0.0f, 0.0f, 1.0f), 5);
    first.GetSettingsInternal().cullingMask.m_Bits = ~(1u << 5);
    EXPECT_EQ(Frame(), Strings({"First Default layer 0,0,480,320", "Second Default layer 0,0,480,160",
                                "Second Layer 5 0,0,480,160"}));
}

TEST_F(GUILayerTest, IdentifiersThatResolveToNoElementAreLeftOut)
{
    MakeCamera("Cam");
    Probe("E");
    Texture2D& notAnElement = MakeTexture(4, 4);
    QueueGUIElementChange(true, notAnElement.GetInstanceID());
    QueueGUIElementChange(true, 123456);
    EXPECT_EQ(Frame(), Strings({"Cam E 0,0,480,320"}));
}
} // namespace
} // namespace gui_tests
