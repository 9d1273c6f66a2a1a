// The test-only internal calls of the GUI pass tests in
// VeltoTesting.GUIPassTestCalls (Tests/Managed/Support/GUIPassTestCalls.cs):
// the native drawing state the managed GUI pushes (the three colours and the
// enabled flag), the depth of the clip stack, the windows' turn and the
// texture drawing requests. Registered with the runner's other test calls,
// from the runtime's start hook.
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIManagedCalls.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstddef>
#include <cstdint>

// The engine's body of "VeltoEngine.Graphics::DrawTexture"
// (Runtime/Export/RenderingBindings.cpp), which the tap below forwards to.
extern "C" void Graphics_CUSTOM_DrawTexture(const void* request);

namespace
{
void GetNativeGUIColors(ColorRGBAf* color, ColorRGBAf* backgroundColor, ColorRGBAf* contentColor)
{
    *color = GUI::GetColor();
    *backgroundColor = GUI::GetBackgroundColor();
    *contentColor = GUI::GetContentColor();
}

mono_bool GetNativeGUIEnabled()
{
    return GUI::GetEnabled() ? 1 : 0;
}

// The leading fields of the managed DrawTextureRequest, laid out as the
// engine's body reads them.
struct DrawTextureRequestHead
{
    Rectf screenRect;
    MonoObject* texture;
    Rectf sourceRect;
};
static_assert(offsetof(DrawTextureRequestHead, sourceRect) == 16 + sizeof(void*));

int32_t gDrawTextureCount = 0;
Rectf gLastScreenRect;
Rectf gLastSourceRect;

// Registered over the engine's body: every request is counted and its
// rectangles kept, then drawn as before, so other tests see no difference.
void TapDrawTexture(const DrawTextureRequestHead* request)
{
    ++gDrawTextureCount;
    gLastScreenRect = request->screenRect;
    gLastSourceRect = request->sourceRect;
    Graphics_CUSTOM_DrawTexture(request);
}

// The requests since the last call (then none), and the last one's rectangles.
int32_t TakeDrawTextureRequests(Rectf* screenRect, Rectf* sourceRect)
{
    const int32_t count = gDrawTextureCount;
    gDrawTextureCount = 0;
    *screenRect = gLastScreenRect;
    *sourceRect = gLastSourceRect;
    return count;
}

// -1 without a clip state.
int32_t GetGUIClipDepth()
{
    GUIClipState* state = GUIClip::GetGlobalState();
    return state ? static_cast<int32_t>(state->stack.size()) : -1;
}

// The in-game windows' turn on an event of this type, as the GUI manager
// gives it; whether the windows used the event.
mono_bool RunWindowsTurn(int32_t type)
{
    InputEvent event;
    event.type = type;
    return GetGUIManagedCalls().DoWindowsGUI(event) ? 1 : 0;
}
} // namespace

void RegisterGUIPassTestCalls()
{
    // After the engine's own calls, so this one replaces the engine's body.
    mono_add_internal_call("VeltoEngine.Graphics::DrawTexture", reinterpret_cast<const void*>(&TapDrawTexture));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::TakeDrawTextureRequests",
                           reinterpret_cast<const void*>(&TakeDrawTextureRequests));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::RunWindowsTurn",
                           reinterpret_cast<const void*>(&RunWindowsTurn));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetNativeGUIColors",
                           reinterpret_cast<const void*>(&GetNativeGUIColors));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetNativeGUIEnabled",
                           reinterpret_cast<const void*>(&GetNativeGUIEnabled));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetGUIClipDepth",
                           reinterpret_cast<const void*>(&GetGUIClipDepth));
}
