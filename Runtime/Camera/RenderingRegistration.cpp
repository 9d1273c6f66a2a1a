#include "Runtime/Camera/RenderingRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloFlareLights.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/ShaderRegistration.h"

void RegisterRenderingClasses()
{
    static const bool registered = [] {
        RegisterShaderClasses();
        SetEngineClassDeclaration(CLASS_Camera, &Camera::DeclareClass);
        SetEngineClassDeclaration(CLASS_RenderManager, &RenderManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_Scene, &Velto::Scene::DeclareClass);
        SetEngineClassDeclaration(CLASS_Light, &Light::DeclareClass);
        SetEngineClassDeclaration(CLASS_RenderSettings, &RenderSettings::DeclareClass);
        // Projectors.
        SetEngineClassDeclaration(CLASS_Projector, &Projector::DeclareClass);
        // Screen-space GUI elements and the camera's GUI layer.
        SetEngineClassDeclaration(CLASS_GUIElement, &GUIElement::DeclareClass);
        SetEngineClassDeclaration(CLASS_GUILayer, &GUILayer::DeclareClass);
        SetEngineClassDeclaration(CLASS_GUITexture, &GUITexture::DeclareClass);
        // Halos and the flare layer; lights reach them through their effects
        // seam. Flare, LensFlare, Halo and HaloLayer stay out of the table.
        SetEngineClassDeclaration(CLASS_HaloManager, &HaloManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_FlareLayer, &FlareLayer::DeclareClass);
        InstallLightHaloAndFlare();
        // Render textures, the buffer pool, grab passes and the screen ask
        // the render manager about the current camera and the window.
        InstallRenderManagerInterfaces();
        // The OpenGL ES 1.1 device keeps its last combiner set while the
        // vertex-lit loop draws objects.
        SetInsideVertexLitLoopQuery(&IsVertexLitLoopDrawing);
        return true;
    }();
    (void)registered;
}
