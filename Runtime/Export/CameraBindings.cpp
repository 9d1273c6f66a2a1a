// Bodies of VeltoEngine.Camera: the main camera, every listed camera, the
// pixel size and the conversions between screen, viewport and world space.
// They live with the cameras (the rendering library).

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/MonoManager.h"

#include <vector>

namespace
{
// Owns no engine string, vector or lock: it may raise itself.
Camera& Resolved(MonoObject* self)
{
    Camera* camera = ManagedObjectToNative<Camera>(self);
    if (!camera)
        RaiseNullExceptionObject();
    return *camera;
}

MonoArray* AllCameras()
{
    std::vector<MonoObject*> twins;
    if (const RenderManager* manager = GetRenderManagerPtr())
    {
        const RenderManager::CameraList* lists[] = {&manager->GetOnscreenCameras(), &manager->GetOffscreenCameras()};
        for (const RenderManager::CameraList* list : lists)
        {
            for (int32_t id : *list)
                twins.push_back(ObjectToScriptingObject(dynamic_cast<Camera*>(PPtr<Object>(id).Get())));
        }
    }
    return CreateScriptingArrayOfTwins(GetMonoManager().GetClassForClassID(CLASS_Camera), twins);
}
} // namespace

extern "C" MonoObject* Camera_CUSTOM_get_main()
{
    return ObjectToScriptingObject(FindMainCamera());
}

extern "C" MonoArray* Camera_CUSTOM_get_allCameras()
{
    return AllCameras();
}

extern "C" float Camera_CUSTOM_get_pixelWidth(MonoObject* self)
{
    return Resolved(self).GetPixelRect().width;
}

extern "C" float Camera_CUSTOM_get_pixelHeight(MonoObject* self)
{
    return Resolved(self).GetPixelRect().height;
}

// The ray calls read x and y only: the near plane decides the depth.
extern "C" void Camera_CUSTOM_INTERNAL_CALL_ScreenPointToRay(MonoObject* self, const Vector3f* position, Ray* result)
{
    *result = Resolved(self).ScreenPointToRay(Vector3f(position->x, position->y, 0.0f));
}

extern "C" void Camera_CUSTOM_INTERNAL_CALL_ViewportPointToRay(MonoObject* self, const Vector3f* position, Ray* result)
{
    *result = Resolved(self).ViewportPointToRay(Vector3f(position->x, position->y, 0.0f));
}

extern "C" void Camera_CUSTOM_INTERNAL_CALL_ScreenToWorldPoint(MonoObject* self, const Vector3f* position,
                                                               Vector3f* result)
{
    *result = Resolved(self).ScreenToWorldPoint(*position);
}

extern "C" void Camera_CUSTOM_INTERNAL_CALL_WorldToScreenPoint(MonoObject* self, const Vector3f* position,
                                                               Vector3f* result)
{
    *result = Resolved(self).WorldToScreenPoint(*position);
}
