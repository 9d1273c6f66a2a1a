// The clip stack and GUI matrix without a device: how pushes cut and move
// rectangles, what the current event's mouse position, delta and the enabled
// flag become, the balance checks and the conversions both ways. The clip
// texture matrix is checked here as numbers; the device set-up of a repaint
// has its own test on a real device.
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Both balance messages stop before the event type; the test appends the number and the closing
// bracket.
const char kPushingMore[] =
    "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced (type:";
const char kPoppingMore[] =
    "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:";
const char kInvalidMatrix[] = "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. "
                              "Did you scale by 0 on Z-axis?";

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// The clip state is global, so each test creates and destroys its own. The single event is shared
// by the helpers: Begin, Push, Pop and SetMatrix take it by pointer and rewrite its mouse position
// as the coordinates change. Messages logged during the test gather in the log member.
class GUIClipTest : public testing::Test
{
protected:
    void SetUp() override { GUIClip::CreateGlobalState(); }
    void TearDown() override { GUIClip::DestroyGlobalState(); }

    // Begin with a mouse event at (x, y) that moved by delta.
    void BeginAt(float x, float y, Vector2f delta = Vector2f(0.0f, 0.0f), int32_t type = InputEvent::kMouseDown)
    {
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.delta = delta;
        // The event must be filled in before Begin, which takes the absolute mouse position from
        // it.
        GUIClip::Begin(&event, type);
    }
    // Passes no render offset and no reset, so just the rectangle and the scroll offset move the
    // coordinates.
    void Push(const Rectf& rect, Vector2f scroll = Vector2f(0.0f, 0.0f))
    {
        GUIClip::Push(&event, event.type, rect, scroll, Vector2f(0.0f, 0.0f), false);
    }
    // Needs at least one entry, so Begin must have run: back() on an empty stack is undefined.
    const GUIClipEntry& Top() { return GUIClip::GetGlobalState()->stack.back(); }
    size_t Depth() { return GUIClip::GetGlobalState()->stack.size(); }

    InputEvent event;
    LogCapture log;
};
} // namespace

TEST_F(GUIClipTest, BeginLeavesTheEventAsItCameWithTheWholeScreenAsBase)
{
    BeginAt(15.0f, 25.0f, Vector2f(3.0f, -4.0f));
    EXPECT_EQ(Vector2f(15.0f, 25.0f), event.mousePosition);
    EXPECT_EQ(Vector2f(3.0f, -4.0f), event.delta);
    EXPECT_TRUE(GUIClip::GetEnabled());
    EXPECT_EQ(Vector2f(15.0f, 25.0f), GUIClip::GetAbsoluteMousePosition());
    ASSERT_EQ(1u, Depth());
    // The base entry spans -10000 to 30000 on both axes.
    EXPECT_EQ(Rectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f), Top().screenRect);
}

TEST_F(GUIClipTest, APushMovesTheMouseIntoTheRectangleAndTellsWhetherItIsInside)
{
    struct Case
    {
        Vector2f mouse;
        Vector2f clipped;
        bool enabled;
    };
    // The rectangle's origin is subtracted, so (15, 25) becomes (5, 5). The left and top edges
    // belong to the rectangle: (10, 20) is inside. The right edge does not: x 110 = 10 + 100 is
    // outside.
    for (const Case& c : {Case{{15.0f, 25.0f}, {5.0f, 5.0f}, true}, Case{{200.0f, 25.0f}, {190.0f, 5.0f}, false},
                          Case{{10.0f, 20.0f}, {0.0f, 0.0f}, true}, Case{{110.0f, 25.0f}, {100.0f, 5.0f}, false}})
    {
        BeginAt(c.mouse.x, c.mouse.y, Vector2f(1.0f, 1.0f));
        Push(Rectf(10.0f, 20.0f, 100.0f, 50.0f));
        EXPECT_EQ(Rectf(10.0f, 20.0f, 100.0f, 50.0f), Top().screenRect);
        EXPECT_EQ(c.clipped, event.mousePosition) << c.mouse.x;
        EXPECT_EQ(Vector2f(1.0f, 1.0f), event.delta) << "a move keeps its length under a translation";
        EXPECT_EQ(c.enabled, GUIClip::GetEnabled()) << c.mouse.x;
        GUIClip::Pop(&event, event.type);
        EXPECT_EQ(c.mouse, event.mousePosition) << "the pop restores the outer coordinates";
        // End takes the base entry off, so every case starts with a balanced stack and the log
        // stays empty to the end.
        GUIClip::End(event.type);
    }
    EXPECT_EQ(0u, log.Size());
}

// The top cut mirrors the left one.
TEST_F(GUIClipTest, WhatIsCutOnTheLeftOrTopMovesIntoTheScrollOffset)
{
    struct Case
    {
        const char* side;
        Rectf child;
        Rectf screen;
        Vector2f scroll;
        Vector2f mouse;
        Rectf unclipped;
    };
    // Seen uncut, the child's origin would be at screen x = -20 (left) or
    // y = -10 (top); the parent spans (10, 20) to (110, 70).
    for (const Case& c : {Case{"left",
                               {-30.0f, 0.0f, 50.0f, 20.0f},
                               {10.0f, 20.0f, 20.0f, 20.0f},
                               {-30.0f, 0.0f},
                               {35.0f, 5.0f},
                               {-20.0f, 20.0f, 4.0f, 2.0f}},
                          Case{"top",
                               {0.0f, -30.0f, 20.0f, 50.0f},
                               {10.0f, 20.0f, 20.0f, 20.0f},
                               {0.0f, -30.0f},
                               {5.0f, 35.0f},
                               {10.0f, -10.0f, 4.0f, 2.0f}}})
    {
        SCOPED_TRACE(c.side);
        BeginAt(15.0f, 25.0f);
        Push(Rectf(10.0f, 20.0f, 100.0f, 50.0f));
        Push(c.child, Vector2f(0.0f, 0.0f));
        EXPECT_EQ(c.screen, Top().screenRect);
        EXPECT_EQ(c.scroll, Top().scrollOffset);
        EXPECT_EQ(c.scroll, Top().globalScrollOffset);
        // Converting the original screen point afresh must give what the pushes made of the event.
        EXPECT_EQ(c.mouse, GUIClip::ClipPoint(Vector2f(15.0f, 25.0f)));
        EXPECT_EQ(c.mouse, event.mousePosition);
        EXPECT_EQ(c.unclipped, GUIClip::UnclipRect(Rectf(0.0f, 0.0f, 4.0f, 2.0f)));
        GUIClip::Pop(&event, event.type);
        GUIClip::Pop(&event, event.type);
        GUIClip::End(event.type);
    }
    EXPECT_EQ(0u, log.Size());
}

TEST_F(GUIClipTest, ARectangleOutsideItsParentGetsNoSizeNeverANegativeOne)
{
    BeginAt(0.0f, 0.0f);
    Push(Rectf(10.0f, 20.0f, 100.0f, 50.0f));
    // The parent ends at x 110 and y 70. The first rectangle lies beyond both edges, the second
    // just beyond the right one and the third just below, so a miss on one axis is enough to leave
    // no area.
    for (const Rectf& outside :
         {Rectf(200.0f, 100.0f, 50.0f, 50.0f), Rectf(200.0f, 0.0f, 50.0f, 10.0f), Rectf(0.0f, 300.0f, 10.0f, 10.0f)})
    {
        Push(outside);
        EXPECT_GE(Top().screenRect.width, 0.0f);
        EXPECT_GE(Top().screenRect.height, 0.0f);
        EXPECT_TRUE(Top().screenRect.width == 0.0f || Top().screenRect.height == 0.0f);
        GUIClip::Pop(&event, event.type);
    }
    Push(Rectf(200.0f, 100.0f, 50.0f, 50.0f));
    // The position is still moved by the parent's origin, 200 + 10 and 100 + 20; just the size
    // drops to zero.
    EXPECT_EQ(Rectf(210.0f, 120.0f, 0.0f, 0.0f), Top().screenRect);
}

// A parent of unequal sides tells its width from its height: what overflows
// the shorter side is cut there, so it is neither drawn nor clicked.
TEST_F(GUIClipTest, AChildIsCutAtItsParentsBottomAndRightEdge)
{
    struct Case
    {
        const char* label;
        Rectf parent;
        Rectf child;
        Rectf cut;
        Vector2f outsideParent;
    };
    // In the first case the child spans y 50 to 90 on the screen and the parent ends at 70, so a
    // height of 20 remains. The mouse at y 80 is within the uncut child but below the parent. The
    // second case does the same in x: the child spans 40 to 80, the parent ends at 60 and the
    // mouse is at 65.
    const Case cases[] = {
        {"wider than tall, overflowing the bottom", Rectf(10.0f, 20.0f, 100.0f, 50.0f),
         Rectf(0.0f, 30.0f, 40.0f, 40.0f), Rectf(10.0f, 50.0f, 40.0f, 20.0f), Vector2f(15.0f, 80.0f)},
        {"taller than wide, overflowing the right", Rectf(10.0f, 20.0f, 50.0f, 100.0f),
         Rectf(30.0f, 0.0f, 40.0f, 40.0f), Rectf(40.0f, 20.0f, 20.0f, 40.0f), Vector2f(65.0f, 25.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        BeginAt(c.outsideParent.x, c.outsideParent.y);
        Push(c.parent);
        Push(c.child);
        EXPECT_EQ(c.cut, Top().screenRect);
        EXPECT_FALSE(GUIClip::GetEnabled()) << "inside the child's own rectangle, outside its parent";
        GUIClip::Pop(&event, event.type);
        GUIClip::Pop(&event, event.type);
        GUIClip::End(event.type);
    }
    EXPECT_EQ(0u, log.Size());
}

TEST_F(GUIClipTest, UnbalancedStacksAreReportedExceptForIgnoredAndUsedEvents)
{
    BeginAt(0.0f, 0.0f);
    // A pop with just the base entry left is refused and logged.
    GUIClip::Pop(&event, event.type);
    EXPECT_EQ(1, log.Count("Invalid GUIClip stack popping"));
    EXPECT_EQ(1u, Depth()) << "the base entry stays";

    // "entries" is the depth of the stack when End is called and "left" the depth after it. End
    // takes off one entry if there is one, so a surplus push leaves one behind.
    struct Case
    {
        int32_t type;
        size_t entries;
        const char* error; // null: nothing logged
        size_t left;
    };
    // Type 7 is reported when End finds two entries or none. Types 11 and 12 stay silent in both
    // situations, though the stack is treated the same way.
    for (const Case& c :
         {Case{7, 2, kPushingMore, 1}, Case{11, 2, nullptr, 1}, Case{12, 2, nullptr, 1}, Case{7, 0, kPoppingMore, 0},
          Case{11, 0, nullptr, 0}, Case{12, 0, nullptr, 0}, Case{7, 1, nullptr, 0}})
    {
        LogCapture entries;
        // Begin starts over with one base entry, whatever the case before left on the stack.
        BeginAt(0.0f, 0.0f);
        if (c.entries == 2)
            Push(Rectf(0.0f, 0.0f, 5.0f, 5.0f));
        // Empties the stack without logging, so that End finds nothing to take off.
        if (c.entries == 0)
            GUIClip::EndThroughException();
        GUIClip::End(c.type);
        EXPECT_EQ(c.left, Depth()) << "type " << c.type << " with " << c.entries;
        if (!c.error)
        {
            EXPECT_EQ(0u, entries.Size()) << "type " << c.type << " with " << c.entries;
            continue;
        }
        ASSERT_EQ(1u, entries.Size());
        EXPECT_EQ(std::string(c.error) + std::to_string(c.type) + ")", entries.Entries()[0].message);
        EXPECT_EQ(kLogTypeError, entries.Entries()[0].type);
    }
}

TEST_F(GUIClipTest, AScrollWheelKeepsItsDeltaWhereAMoveIsRewritten)
{
    for (int32_t type : {InputEvent::kScrollWheel, InputEvent::kMouseDrag})
    {
        BeginAt(40.0f, 40.0f, Vector2f(0.0f, 6.0f), type);
        GUIClip::SetMatrix(&event, type, Scale(2.0f, 2.0f, 1.0f));
        Push(Rectf(1.0f, 2.0f, 100.0f, 100.0f));
        Push(Rectf(3.0f, 4.0f, 50.0f, 50.0f));
        // A drag is a distance in screen units and goes through the inverse matrix: 6 / 2 = 3. The
        // two pushes only translate and do not change it. The wheel's delta is no distance on the
        // screen and stays 6.
        const Vector2f expected = type == InputEvent::kScrollWheel ? Vector2f(0.0f, 6.0f) : Vector2f(0.0f, 3.0f);
        EXPECT_EQ(expected, event.delta) << "type " << type;
        // Drops the two pushed entries and the base at once, where End would report the missing
        // pops.
        GUIClip::EndThroughException();
    }
}

TEST_F(GUIClipTest, ClipAndUnclipApplyTheMatrixOnOppositeSidesOfTheOffsets)
{
    BeginAt(50.0f, 60.0f);
    GUIClip::SetMatrix(&event, event.type, Scale(2.0f, 2.0f, 1.0f));
    Push(Rectf(10.0f, 20.0f, 100.0f, 50.0f));
    // Clipping applies the inverse matrix first and then subtracts the origin: (50, 60) becomes
    // (25, 30) and then (15, 10). Unclipping applies the matrix first and then adds the origin:
    // (15, 10) becomes (30, 20) and then (40, 40). Under a matrix other than the identity the two
    // therefore do not undo each other.
    EXPECT_EQ(Vector2f(15.0f, 10.0f), GUIClip::ClipPoint(Vector2f(50.0f, 60.0f)));
    EXPECT_EQ(Vector2f(15.0f, 10.0f), event.mousePosition);
    EXPECT_EQ(Vector2f(40.0f, 40.0f), GUIClip::UnclipPoint(Vector2f(15.0f, 10.0f)));
    EXPECT_TRUE(GUIClip::GetEnabled()) << "(25, 30) through the inverse lies inside";
}

TEST_F(GUIClipTest, AMatrixThatCannotBeInvertedIsRefusedAndTheOldOneKept)
{
    BeginAt(8.0f, 8.0f);
    GUIClip::SetMatrix(&event, event.type, Scale(2.0f, 2.0f, 1.0f));
    // A zero on any one axis makes the matrix singular, z included, although the GUI is flat.
    for (const Matrix4x4f& singular : {Scale(0.0f, 1.0f, 1.0f), Scale(1.0f, 0.0f, 1.0f), Scale(1.0f, 1.0f, 0.0f)})
    {
        LogCapture entries;
        GUIClip::SetMatrix(&event, event.type, singular);
        EXPECT_EQ(1, entries.Count(kInvalidMatrix));
        EXPECT_TRUE(GUIClip::GetMatrix().NearlyEqual(Scale(2.0f, 2.0f, 1.0f), 1e-6f));
        // The mouse stays at 8 / 2 = 4: a refused matrix must not rewrite the event either.
        EXPECT_EQ(Vector2f(4.0f, 4.0f), event.mousePosition);
    }
}

TEST_F(GUIClipTest, BeforeTheFirstBeginConversionsAreZeroAndSetMatrixOnlyStoresIt)
{
    const Vector2f zero(0.0f, 0.0f);
    EXPECT_EQ(zero, GUIClip::ClipPoint(Vector2f(5.0f, 6.0f)));
    EXPECT_EQ(zero, GUIClip::UnclipPoint(Vector2f(5.0f, 6.0f)));
    EXPECT_EQ(Rectf(), GUIClip::UnclipRect(Rectf(1.0f, 2.0f, 3.0f, 4.0f)));

    event.mousePosition = Vector2f(7.0f, 9.0f);
    // Without an entry on the stack the event is left alone, but the matrix and its inverse are
    // both kept for later.
    GUIClip::SetMatrix(&event, InputEvent::kRepaint, Scale(2.0f, 2.0f, 1.0f));
    EXPECT_EQ(Vector2f(7.0f, 9.0f), event.mousePosition) << "nothing applied";
    EXPECT_TRUE(GUIClip::GetMatrix().NearlyEqual(Scale(2.0f, 2.0f, 1.0f), 1e-6f));
    EXPECT_TRUE(GUIClip::GetGlobalState()->inverseMatrix.NearlyEqual(Scale(0.5f, 0.5f, 1.0f), 1e-6f));

    // A push needs the base entry that Begin makes, so it is refused and the stack stays empty.
    GUIClip::Push(&event, InputEvent::kRepaint, Rectf(0.0f, 0.0f, 5.0f, 5.0f), zero, zero, false);
    EXPECT_EQ(1, log.Count("GUIClip pushing empty stack not allowed."));
    EXPECT_TRUE(GUIClip::GetGlobalState()->stack.empty());
}

TEST(GUIClipTextureMatrix, MapsTheRectangleOntoTheInnerTexels)
{
    // The rectangle is mapped onto 0.0625 to 0.9375, a span of 0.875. That gives the scales 0.875
    // / 100 = 0.00875 and 0.875 / 50 = 0.0175, and the offsets 0.0625 - 8 x 0.00875 and 0.0625 - 4
    // x 0.0175, both -0.0075.
    const Matrix4x4f m = GUI::CalculateClipTextureMatrix(Rectf(8.0f, 4.0f, 100.0f, 50.0f));
    EXPECT_FLOAT_EQ(0.00875f, m.Get(0, 0));
    EXPECT_FLOAT_EQ(0.0175f, m.Get(1, 1));
    EXPECT_NEAR(-0.0075f, m.Get(0, 3), 1e-7f);
    EXPECT_NEAR(-0.0075f, m.Get(1, 3), 1e-7f);
    // With a zero scale and an offset of 1 the third coordinate comes out as 1 whatever z goes in.
    EXPECT_EQ(1.0f, m.Get(2, 3));
    EXPECT_EQ(0.0f, m.Get(2, 2));
    EXPECT_EQ(1.0f, m.Get(3, 3));
    EXPECT_EQ(0.0f, m.Get(0, 1) + m.Get(1, 0) + m.Get(3, 0) + m.Get(3, 1) + m.Get(0, 2) + m.Get(1, 2));
}

// An entry cut to nothing at scroll 0 would give 0 x infinity: every
// coordinate must still be a number, and outside the inner texels.
TEST(GUIClipTextureMatrix, AnEmptyAxisSamplesTheTransparentRingNotNaN)
{
    // A width of zero and a negative one both count as empty. The height of 10 stays valid, so y
    // still maps normally: 0.0625 + 5 x 0.875 / 10 = 0.5.
    for (const Rectf& rect : {Rectf(0.0f, 0.0f, 0.0f, 10.0f), Rectf(5.0f, 0.0f, -3.0f, 10.0f)})
    {
        const Matrix4x4f m = GUI::CalculateClipTextureMatrix(rect);
        // Points on the edge and to both sides of it must all land below 0.0625, where the inner
        // texels begin.
        for (float x : {0.0f, 5.0f, -100.0f})
        {
            const Vector4f uv = m.MultiplyVector4(Vector4f(x, 5.0f, 0.0f, 1.0f));
            ASSERT_FALSE(std::isnan(uv.x)) << x;
            EXPECT_LT(uv.x, 0.0625f) << x;
            EXPECT_FLOAT_EQ(0.0625f + 5.0f * 0.0875f, uv.y) << "the other axis is untouched";
        }
    }
    GUI::SetClipRect(Rectf(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(Rectf(1.0f, 2.0f, 3.0f, 4.0f), GUI::GetClipRect());
}
