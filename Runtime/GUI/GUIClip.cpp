/*
 * Keeps a stack of nested clip rectangles and re-expresses the mouse in the coordinates of the
 * innermost one. Begin saves the event's absolute mouse positions and pushes a base entry; Push,
 * Pop and SetMatrix change the stack or the matrix and finish in Apply, which recomputes the event
 * from the saved positions, so nothing accumulates over nested changes. On a repaint Apply goes on
 * to set up the device. The calls share gState: until it is created, the stack calls do nothing.
 */
#include "Runtime/GUI/GUIClip.h"

#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
GUIClipState* gState = nullptr;

// The base entry's coordinates coincide with the screen's.
constexpr float kBaseOrigin = -10000.0f;
// The base entry's scroll offset of 10000 cancels its corner: a local x of 50 lands at 50 - 10000
// + 10000 = 50. The rectangle reaches from -10000 to 30000 on both axes, so content partly off
// screen still lies inside it.
constexpr float kBaseSize = 40000.0f;

Vector2f TransformPoint(const Matrix4x4f& matrix, const Vector2f& point)
{
    Vector3f out;
    matrix.TransformPointProjective(Vector3f(point.x, point.y, 0.0f), out);
    return Vector2f(out.x, out.y);
}

// Nearest integer, halves up.
float RoundHalfUp(float value)
{
    return std::floor(value + 0.5f);
}

} // namespace

void GUIClip::CreateGlobalState()
{
    if (!gState)
        gState = new GUIClipState;
}

void GUIClip::DestroyGlobalState()
{
    delete gState;
    gState = nullptr;
}

GUIClipState* GUIClip::GetGlobalState()
{
    return gState;
}

// The event has to arrive with absolute coordinates, because they are stored before Apply
// overwrites them. Clearing the stack also drops entries left by a pass that ended unbalanced.
void GUIClip::Begin(InputEvent* event, int32_t type)
{
    if (!gState)
        return;
    gState->absoluteMousePosition = event->mousePosition;
    gState->absoluteLastMousePosition = event->mousePosition - event->delta;
    gState->stack.clear();
    gState->matrix = Matrix4x4f::identity;
    gState->inverseMatrix = Matrix4x4f::identity;
    GUIClipEntry base;
    base.screenRect = Rectf(kBaseOrigin, kBaseOrigin, kBaseSize, kBaseSize);
    base.scrollOffset = Vector2f(-kBaseOrigin, -kBaseOrigin);
    gState->stack.push_back(base);
    Apply(event, type);
}

void GUIClip::Push(InputEvent* event, int32_t type, const Rectf& rect, const Vector2f& scrollOffset,
                   const Vector2f& renderOffset, bool resetOffset)
{
    if (!gState)
        return;
    if (gState->stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    // Both references point into the vector and may dangle once push_back reallocates it, so they
    // are used only before that.
    const GUIClipEntry& parent = gState->stack.back();
    const Rectf& p = parent.screenRect;
    Vector2f scroll = scrollOffset;
    float x0 = rect.x + p.x + parent.scrollOffset.x;
    float y0 = rect.y + p.y + parent.scrollOffset.y;
    float x1 = x0 + rect.width;
    float y1 = y0 + rect.height;
    // What is cut away on the left or top moves into the scroll offset, so the content keeps its place.
    if (x0 < p.x)
    {
        // A child at x = -10 in an unscrolled parent whose corner is at 50 would start at 40:
        // scroll.x drops by 10 and x0 moves to 50. With no scroll of its own, its leftmost visible
        // point then has local x 50 + 10 - 50 = 10.
        scroll.x += x0 - p.x;
        x0 = p.x;
    }
    if (y0 < p.y)
    {
        scroll.y += y0 - p.y;
        y0 = p.y;
    }
    // The outer max keeps the size at 0 instead of negative when the rectangle lies wholly outside
    // its parent.
    x1 = std::max(std::min(x1, p.x + p.width), x0);
    y1 = std::max(std::min(y1, p.y + p.height), y0);

    GUIClipEntry entry;
    entry.screenRect = Rectf(x0, y0, x1 - x0, y1 - y0);
    entry.scrollOffset = scroll;
    entry.globalScrollOffset = parent.globalScrollOffset + scroll;
    // With resetOffset the entry's own origin, shifted by the argument, becomes the drawing
    // origin; otherwise the parent's is inherited.
    entry.renderOffset =
        resetOffset ? Vector2f(x0 + scroll.x + renderOffset.x, y0 + scroll.y + renderOffset.y) : parent.renderOffset;
    gState->stack.push_back(entry);
    Apply(event, type);
}

void GUIClip::Pop(InputEvent* event, int32_t type)
{
    if (!gState)
        return;
    // The base entry is left for End to remove, which also guarantees Apply an entry to read.
    if (gState->stack.size() <= 1)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    gState->stack.pop_back();
    Apply(event, type);
}

void GUIClip::End(int32_t type)
{
    if (!gState)
        return;
    std::vector<GUIClipEntry>& stack = gState->stack;
    // A balanced pass leaves just the base entry. In the other cases at most one entry is removed,
    // and the next Begin clears what remains.
    const size_t n = stack.size();
    if (n == 1)
    {
        stack.pop_back();
        return;
    }
    // Ignored and used events end passes that a control cut short: no balance to check.
    if (type == InputEvent::kIgnore || type == InputEvent::kUsed)
    {
        if (n > 0)
            stack.pop_back();
        return;
    }
    if (n > 1)
    {
        ErrorString(FormatString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are "
                                 "balanced (type:%d)",
                                 type));
        stack.pop_back();
        return;
    }
    ErrorString(FormatString(
        "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:%d)", type));
}

void GUIClip::EndThroughException()
{
    if (gState)
        gState->stack.clear();
}

void GUIClip::SetMatrix(InputEvent* event, int32_t type, const Matrix4x4f& matrix)
{
    if (!gState)
        return;
    // Inverting into a local first leaves the stored pair untouched on failure, so matrix and
    // inverseMatrix keep belonging together.
    Matrix4x4f inverse;
    if (!matrix.InvertFull(inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
                    "scale by 0 on Z-axis?");
        return;
    }
    gState->matrix = matrix;
    gState->inverseMatrix = inverse;
    if (!gState->stack.empty())
        Apply(event, type);
}

Matrix4x4f GUIClip::GetMatrix()
{
    return gState ? gState->matrix : Matrix4x4f::identity;
}

Vector2f GUIClip::ClipPoint(const Vector2f& screenPoint)
{
    if (!gState || gState->stack.empty())
        return Vector2f(0.0f, 0.0f);
    const GUIClipEntry& entry = gState->stack.back();
    const Vector2f p = TransformPoint(gState->inverseMatrix, screenPoint);
    return Vector2f(p.x - entry.scrollOffset.x - entry.screenRect.x, p.y - entry.scrollOffset.y - entry.screenRect.y);
}

Vector2f GUIClip::UnclipPoint(const Vector2f& point)
{
    if (!gState || gState->stack.empty())
        return Vector2f(0.0f, 0.0f);
    const GUIClipEntry& entry = gState->stack.back();
    const Vector2f p = TransformPoint(gState->matrix, point);
    return Vector2f(p.x + entry.scrollOffset.x + entry.screenRect.x, p.y + entry.scrollOffset.y + entry.screenRect.y);
}

Rectf GUIClip::UnclipRect(const Rectf& rect)
{
    if (!gState || gState->stack.empty())
        return Rectf();
    const GUIClipEntry& entry = gState->stack.back();
    return Rectf(rect.x + entry.scrollOffset.x + entry.screenRect.x, rect.y + entry.scrollOffset.y + entry.screenRect.y,
                 rect.width, rect.height);
}

Vector2f GUIClip::GetAbsoluteMousePosition()
{
    return gState ? gState->absoluteMousePosition : Vector2f(0.0f, 0.0f);
}

bool GUIClip::GetEnabled()
{
    return gState && gState->enabled;
}

// Needs gState and a non-empty stack, which each caller checks or establishes first.
void GUIClip::Apply(InputEvent* event, int32_t type)
{
    const GUIClipEntry& entry = gState->stack.back();
    event->mousePosition = ClipPoint(gState->absoluteMousePosition);
    // Entry rectangles are kept in coordinates before the GUI matrix, so the mouse goes through
    // the inverse first. Under a matrix that scales by 2, a screen x of 100 is tested as 50.
    const Vector2f screenMouse = TransformPoint(gState->inverseMatrix, gState->absoluteMousePosition);
    gState->enabled = entry.screenRect.Contains(screenMouse.x, screenMouse.y);
    // A scroll-wheel event's delta is the scroll amount, not a movement.
    if (type != InputEvent::kScrollWheel)
        event->delta = event->mousePosition - ClipPoint(gState->absoluteLastMousePosition);
    // Written before the device set-up, which hands it to the clip texture. A scroll offset of -10
    // puts the left edge at 10.
    gState->visibleRect =
        Rectf(-entry.scrollOffset.x, -entry.scrollOffset.y, entry.screenRect.width, entry.screenRect.height);
    if (type == InputEvent::kRepaint)
        SetUpDeviceForRepaint(entry);
}

void GUIClip::SetUpDeviceForRepaint(const GUIClipEntry& entry)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (!IsGfxDevice() || !screen)
        return;
    const int32_t screenWidth = screen->GetWidth();
    const int32_t screenHeight = screen->GetHeight();
    // Nothing to draw on (and no scale to divide by) before the screen has a size.
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f& matrix = gState->matrix;

    const float w = std::max(entry.screenRect.width, 0.0f);
    const float h = std::max(entry.screenRect.height, 0.0f);
    const Vector2f offset(RoundHalfUp(entry.screenRect.x - entry.renderOffset.x),
                          RoundHalfUp(entry.screenRect.y - entry.renderOffset.y));
    // The viewport covers the whole screen while the projection spans just the entry; this scale
    // makes up the difference. Take an identity matrix, no scroll or render offset, and an entry
    // 200 wide at x = 100 on a screen 800 wide: the scale is 0.25, local x 20 becomes 20 * 0.25 +
    // 100 * 0.25 = 30, and 30 / 200 of 800 is pixel 120.
    const Vector3f scale(std::trunc(w + 0.5f) / static_cast<float>(screenWidth),
                         std::trunc(h + 0.5f) / static_cast<float>(screenHeight), 1.0f);
    const Vector2f a = TransformPoint(matrix, offset);
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(a.x * scale.x, a.y * scale.y, 0.0f));
    Matrix4x4f scaling;
    scaling.SetScale(scale);
    const Matrix4x4f r = translate * scaling;

    SetDeviceViewport(device, Rectf(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight)));
    GUI::SetClipRect(gState->visibleRect);

    Vector2f q = TransformPoint(matrix, Vector2f(-entry.scrollOffset.x, -entry.scrollOffset.y));
    q.x *= scale.x;
    q.y *= scale.y;
    // Width and height are rounded as in the scale above; if they differed, the two would no
    // longer cancel and the content would be stretched.
    LoadPixelMatrix(q, std::floor(w + 0.5f), std::floor(h + 0.5f), r * matrix);
}

void GUIClip::LoadPixelMatrix(const Vector2f& origin, float width, float height, const Matrix4x4f& view)
{
    GfxDevice& device = GetGfxDevice();
    // Top and bottom swapped, so y grows downwards.
    Matrix4x4f projection = MakePixelOrthoMatrix(Rectf(origin.x, origin.y + height, width, -height));
    projection = projection * view;
    ApplyHalfTexelOffset(false, GetHalfTexelOffset(device.UsesHalfTexelOffset(), RenderTexture::GetActive() != nullptr),
                         projection);
    device.SetProjectionMatrix(projection.GetPtr());
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}
