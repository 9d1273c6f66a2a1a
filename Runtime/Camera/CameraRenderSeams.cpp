/*
 * Keeps the installed seam and the count of renders in progress as plain globals, and implements
 * the default seam by forwarding to the culler, lists and filters that each camera owns. Callers
 * go through GetCameraRenderSeams, so an installed subclass can override single methods and
 * inherit the rest. Nothing here is locked.
 */
#include "Runtime/Camera/CameraRenderSeams.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/Scene.h"

namespace
{
CameraRenderSeams gDefaultSeams;
// Never null: it starts at the defaults and the setter maps null back to them, so the getter
// dereferences it unchecked.
CameraRenderSeams* gSeams = &gDefaultSeams;
int32_t gActiveRenderCount = 0;
} // namespace

void SetCameraRenderSeams(CameraRenderSeams* seams)
{
    // Only the pointer is stored, so the caller must install null or another seam before
    // destroying this one.
    gSeams = seams ? seams : &gDefaultSeams;
}

CameraRenderSeams& GetCameraRenderSeams()
{
    return *gSeams;
}

int32_t GetActiveRenderCount()
{
    return gActiveRenderCount;
}

void RaiseActiveRenderCount()
{
    ++gActiveRenderCount;
}

void LowerActiveRenderCount()
{
    // Raises and lowers must pair up. A depth pass inside a render takes the count from 1 to 2 and
    // back to 1, which releases nothing; only the outermost lower does.
    if (--gActiveRenderCount == 0)
        ReleaseDeferredVisibleNodes();
}

void CameraRenderSeams::Cull(Camera& camera, const CameraCullParameters& parameters, VisibleNodeList& out)
{
    camera.GetOrCreateCuller().Cull(parameters.position, parameters.worldToClip, parameters.cullingMask,
                                    parameters.relativeLayerDistances, &camera.GetIntermediateRenderers(), out,
                                    parameters.usePrecomputedVisibility, parameters.frame);
}

void CameraRenderSeams::FlushCuller(Camera& camera)
{
    // The culler is null until the first cull, and a flush does not create one.
    if (Culler* culler = camera.GetCuller())
        culler->Flush();
}

void CameraRenderSeams::DestroyCuller(Camera& camera)
{
    camera.DestroyCuller();
}

void CameraRenderSeams::ClearIntermediateRenderers(Camera& camera)
{
    camera.GetIntermediateRenderers().Clear(0);
}

void CameraRenderSeams::RenderFlareLayer(Camera& camera)
{
    RenderFlareLayerOfCamera(camera);
}

void CameraRenderSeams::RenderGUILayer(Camera& camera)
{
    RenderGUILayerOfCamera(camera);
}

bool CameraRenderSeams::HasImageFilters(Camera& camera)
{
    return camera.GetImageFilters().HasFilters();
}

void CameraRenderSeams::PrepareImageFilters(Camera& camera, int32_t renderingPath)
{
    camera.GetImageFilters().Prepare(renderingPath == kRenderPathDeferred);
}

RenderTexture* CameraRenderSeams::GetImageFilterBuffer(Camera& camera)
{
    return camera.GetImageFilters().GetTemporaryTexture();
}

void CameraRenderSeams::RunImageFilters(Camera& camera, RenderTexture* target)
{
    camera.GetImageFilters().DoRender(target, camera.CalculateRenderingPath() == kRenderPathDeferred);
}
