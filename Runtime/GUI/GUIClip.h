#pragma once
// The clip stack of one GUI pass and the GUI matrix. Every group, scroll view
// and window pushes a rectangle; what is drawn inside is placed in that
// rectangle's own coordinates and cut at its edges by the clip texture
// (GUI::SetClipRect). Every change of the stack rewrites the current event's
// mouse position and delta into the innermost coordinates and decides whether
// the mouse is inside (GetEnabled); during a repaint it also points the
// device's viewport and matrices at the innermost rectangle.
//
// The event is the pass's InputEvent (the managed Event's field area when a
// script runs the pass); its type is passed beside it. Main thread only.

#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <vector>

struct GUIClipEntry
{
    // The part of the screen covered, in GUI screen coordinates, already cut to the parent.
    Rectf screenRect;
    // From screenRect's corner to the origin of the entry's own coordinates.
    Vector2f scrollOffset{0.0f, 0.0f};
    // Sum of the scroll offsets down the stack.
    Vector2f globalScrollOffset{0.0f, 0.0f};
    // Origin subtracted from screenRect when the device is set up for drawing.
    Vector2f renderOffset{0.0f, 0.0f};
};

struct GUIClipState
{
    // The last element is the innermost.
    std::vector<GUIClipEntry> stack;
    Matrix4x4f matrix = Matrix4x4f::zero;
    Matrix4x4f inverseMatrix = Matrix4x4f::zero;
    Vector2f absoluteMousePosition{0.0f, 0.0f};
    Vector2f absoluteLastMousePosition{0.0f, 0.0f};
    Rectf visibleRect;
    bool enabled = false;
};

class GUIClip
{
public:
    // At engine initialisation: an empty stack, everything else zero.
    static void CreateGlobalState();
    // At player clean-up.
    static void DestroyGlobalState();
    // Null outside CreateGlobalState .. DestroyGlobalState.
    static GUIClipState* GetGlobalState();

    // Starts a pass: the whole screen as the base entry, the identity matrix.
    static void Begin(InputEvent* event, int32_t type);
    // rect in the current coordinates; renderOffset counts only with resetOffset.
    static void Push(InputEvent* event, int32_t type, const Rectf& rect, const Vector2f& scrollOffset,
                     const Vector2f& renderOffset, bool resetOffset);
    static void Pop(InputEvent* event, int32_t type);
    // Ends the pass and reports an unbalanced stack (not for ignored or used events).
    static void End(int32_t type);
    // An exception left the pass: the stack is emptied.
    static void EndThroughException();
    // A matrix that cannot be inverted is refused (logged) and the old one kept.
    static void SetMatrix(InputEvent* event, int32_t type, const Matrix4x4f& matrix);
    static Matrix4x4f GetMatrix();

    // Screen point to the innermost coordinates: the inverse matrix first,
    // then the offsets. (0, 0) with an empty stack.
    static Vector2f ClipPoint(const Vector2f& screenPoint);
    // Back: the matrix first, then the offsets, so the two undo each other
    // only under the identity matrix. (0, 0) with an empty stack.
    static Vector2f UnclipPoint(const Vector2f& point);
    // The offsets only, no matrix. All zero with an empty stack.
    static Rectf UnclipRect(const Rectf& rect);
    static Vector2f GetAbsoluteMousePosition();
    static bool GetEnabled();

    // The repaint's device set-up for the innermost entry: projection from
    // the pixel rectangle given by origin and size, times view, with the
    // device's half-texel offset; view := identity.
    static void LoadPixelMatrix(const Vector2f& origin, float width, float height, const Matrix4x4f& view);

private:
    static void Apply(InputEvent* event, int32_t type);
    static void SetUpDeviceForRepaint(const GUIClipEntry& entry);
};
