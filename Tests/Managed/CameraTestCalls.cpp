// The test-only internal calls of VeltoTesting.CameraTestCalls
// (Tests/Managed/Support/CameraTestCalls.cs): camera settings the engine API
// has no setter for. Registered with the runner's other test calls, from the
// runtime's start hook.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
void SetViewport(MonoObject* managed, float x, float y, float width, float height)
{
    // A managed object that yields no native camera makes the call a silent no-op, so the test
    // sees no error.
    if (Camera* camera = ManagedObjectToNative<Camera>(managed))
        camera->SetNormalizedViewportRect(Rectf(x, y, width, height));
}

void SetDepth(MonoObject* managed, float depth)
{
    if (Camera* camera = ManagedObjectToNative<Camera>(managed))
    {
        camera->SetDepth(depth);
        // Runs after the depth is stored, so that the camera's load step works from the new value.
        camera->AfterLoad(kAfterLoadAttachedInactive);
    }
}

void SetNewTargetTexture(MonoObject* managed, int32_t width, int32_t height)
{
    Camera* camera = ManagedObjectToNative<Camera>(managed);
    if (!camera)
        return;
    // The cast is unchecked and relies on the class ID to produce a RenderTexture.
    auto* texture =
        static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
    // Defaults go in before the size, since a later reset could overwrite the requested width and
    // height.
    texture->ResetToDefaults();
    texture->SetWidth(width);
    texture->SetHeight(height);
    // The texture is sized before the camera receives it, and the caller gets no reference to it
    // back.
    camera->SetTargetTexture(texture);
    camera->AfterLoad(kAfterLoadAttachedInactive);
}

// Scripts set no projection: tests that want one world unit per pixel make
// the camera orthographic with half the screen height as its size.
void SetOrthographic(MonoObject* managed, ScriptingBool orthographic, float size)
{
    if (Camera* camera = ManagedObjectToNative<Camera>(managed))
    {
        camera->SetOrthographic(IsTrue(orthographic));
        // The size is stored even when orthographic is false. For a screen 600 pixels high, a size
        // of 300 spans 600 world units, one per pixel.
        camera->SetOrthographicSize(size);
    }
}

float GetWindowWidth()
{
    const RenderManager* manager = GetRenderManagerPtr();
    // -1 marks a missing render manager, which a test can tell apart from a real width.
    return manager ? manager->GetWindowRect().width : -1.0f;
}

float GetWindowHeight()
{
    const RenderManager* manager = GetRenderManagerPtr();
    return manager ? manager->GetWindowRect().height : -1.0f;
}

struct CameraTestCall
{
    const char* name;
    // The function's type is erased here, so nothing checks that the managed declaration has the
    // same parameters and return type.
    const void* body;
};

// Adjacent literals are joined, so managedName must be a string literal: "SetDepth" becomes
// "VeltoTesting.CameraTestCalls::SetDepth".
#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.CameraTestCalls::" managedName, reinterpret_cast<const void*>(&body)                             \
    }
const CameraTestCall kCameraTestCalls[] = {
    VELTO_TEST_CALL("SetViewport", SetViewport),
    VELTO_TEST_CALL("SetDepth", SetDepth),
    VELTO_TEST_CALL("SetNewTargetTexture", SetNewTargetTexture),
    VELTO_TEST_CALL("SetOrthographic", SetOrthographic),
    VELTO_TEST_CALL("GetWindowWidth", GetWindowWidth),
    VELTO_TEST_CALL("GetWindowHeight", GetWindowHeight),
};
#undef VELTO_TEST_CALL
} // namespace

// Walks the table, so a new call needs only a row there. It must run before managed code first
// uses one of these calls, because Mono looks them up by name.
void RegisterCameraTestCalls()
{
    for (const CameraTestCall& call : kCameraTestCalls)
        mono_add_internal_call(call.name, call.body);
}
