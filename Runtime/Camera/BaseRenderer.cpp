/*
 * Handles how a renderer leaves the culling scene, and packs its lightmap index into a byte.
 */
#include "Runtime/Camera/BaseRenderer.h"

#include "Runtime/Camera/Scene.h"
#include "Runtime/Utilities/LogAssert.h"

BaseRenderer::~BaseRenderer()
{
    if (m_SceneNode.link.IsInList())
    {
        if (Velto::Scene* scene = GetScenePtr())
            scene->RemoveRenderer(m_SceneNode);
        else
            m_SceneNode.link.RemoveFromList();
    }
}

void BaseRenderer::SetLightmapIndex(int32_t index)
{
    if (index >= -1 && index < 256)
    {
        // -1 wraps to 255, which GetLightmapIndex turns back into -1.
        m_LightmapIndex = uint8_t(index);
        return;
    }
    m_LightmapIndex = 255;
    ErrorString("Lightmap index must be less than 256");
}

void BaseRenderer::RemoveFromScene()
{
    if (!m_SceneNode.link.IsInList())
        return;
    // Read before removal, so the notification below does not depend on what the scene does to
    // visibleNode.
    const bool wasVisible = m_SceneNode.visibleNode != nullptr;
    if (Velto::Scene* scene = GetScenePtr())
        scene->RemoveRenderer(m_SceneNode);
    else
        m_SceneNode.link.RemoveFromList();
    if (wasVisible)
        OnBecameInvisible();
}
