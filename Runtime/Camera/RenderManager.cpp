/*
 * Keeps cameras in two depth-ordered lists of identifiers and renders a list by culling and then
 * drawing one camera after another. While a list is walked, m_InsideRenderPass makes AddCamera and
 * RemoveCamera queue their work; afterwards the queues are replayed through the same two methods,
 * now with the flag down. Renderables live in a map ordered by queue, and the cursors walking it
 * are linked to the manager so that a removal can move them. Two small adapter objects pass
 * questions from lower libraries on to whichever manager exists at the time of the call.
 */
#include "Runtime/Camera/RenderManager.h"

#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Serialize/TransferFunctions.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#endif

#include <algorithm>
#include <iterator>

VELTO_IMPLEMENT_CLASS(RenderManager)
VELTO_IMPLEMENT_TRANSFER(RenderManager)

template <class TransferFunction>
void RenderManager::Transfer(TransferFunction&)
{
}

namespace
{
// The cast gives null both for an identifier that resolves to nothing and for an object that is
// not a camera, so callers must test the result.
Camera* ResolveCamera(int32_t instanceID)
{
    return dynamic_cast<Camera*>(PPtr<Object>(instanceID).Get());
}

// Removes all equal identifiers and does nothing when there is none, so callers need not know
// which list holds the camera.
void Erase(RenderManager::CameraList& list, int32_t instanceID)
{
    list.remove(instanceID);
}
} // namespace

RenderManager::RenderManager(BaseAllocator* allocator, int32_t mode)
    : GlobalGameManager(allocator, mode), m_WindowRect(0.0f, 0.0f, 128.0f, 128.0f),
      m_DisplayRect(0.0f, 0.0f, 128.0f, 128.0f), m_CurrentViewport{0, 0, 128, 128}
{
}

// Adding a camera that is already listed moves it: it is taken out of both lists first, so a
// changed depth or target texture takes effect and no duplicate arises.
void RenderManager::AddCamera(Camera& camera)
{
    const int32_t id = camera.GetInstanceID();
    if (m_InsideRenderPass)
    {
        // The later request wins: an addition cancels a waiting removal, as RemoveCamera cancels a
        // waiting addition. An identifier therefore never waits in both lists.
        Erase(m_PendingRemovals, id);
        m_PendingAdditions.push_back(id);
        return;
    }
    Erase(m_PendingAdditions, id);
    Erase(m_PendingRemovals, id);
    Erase(m_Cameras, id);
    Erase(m_OffscreenCameras, id);

    CameraList& list = camera.GetTargetTexture() ? m_OffscreenCameras : m_Cameras;
    const float depth = camera.GetDepth();
    // Stops at the first greater depth: with 0, 1, 1, 2 listed, a new 1 goes in front of the 2.
    // Identifiers that no longer resolve are stepped over.
    auto position = std::find_if(list.begin(), list.end(), [depth](int32_t other) {
        const Camera* listed = ResolveCamera(other);
        return listed && listed->GetDepth() > depth;
    });
    list.insert(position, id);
}

void RenderManager::RemoveCamera(Camera& camera)
{
    const int32_t id = camera.GetInstanceID();
    Erase(m_PendingAdditions, id);
    Erase(m_PendingRemovals, id);
    // RenderCameraList may be standing on this very element, and erasing it would invalidate the
    // iterator of its loop.
    if (m_InsideRenderPass)
    {
        m_PendingRemovals.push_back(id);
    }
    else
    {
        Erase(m_Cameras, id);
        Erase(m_OffscreenCameras, id);
    }
    if (m_CurrentCamera == id)
        m_CurrentCamera = m_Cameras.empty() ? 0 : m_Cameras.front();
}

void RenderManager::ApplyPendingChanges()
{
    CameraList removals;
    // Swapped into a local list because RemoveCamera erases the identifier from m_PendingRemovals,
    // which would destroy the element this loop stands on. The additions below are swapped out for
    // the same reason.
    removals.swap(m_PendingRemovals);
    for (int32_t id : removals)
    {
        if (Camera* camera = ResolveCamera(id))
            RemoveCamera(*camera);
        else
        {
            // Destroyed since: nothing to resolve, but the lists still name it.
            Erase(m_Cameras, id);
            Erase(m_OffscreenCameras, id);
        }
    }
    CameraList additions;
    additions.swap(m_PendingAdditions);
    for (int32_t id : additions)
    {
        if (Camera* camera = ResolveCamera(id))
            AddCamera(*camera);
    }
}

void RenderManager::RenderCameraList(CameraList& cameras)
{
    m_InsideRenderPass = true;
    // Changes wait in the pending lists, so the list stays as it is meanwhile.
    for (int32_t id : cameras)
    {
        Camera* camera = ResolveCamera(id);
        // Set before the enabled test and before the cull, so code running inside Cull or Render
        // already finds this camera as the current one. Zero means none.
        m_CurrentCamera = camera ? id : 0;
        if (!camera || !camera->GetEnabled())
            continue;
        camera->Cull();
        // A script may have switched it off during its cull.
        camera = ResolveCamera(id);
        // Looked up again because the cull may also have destroyed the camera, which would leave
        // the earlier pointer dangling.
        if (camera && camera->GetEnabled())
            camera->Render(Camera::kRenderFlagSetViewport, nullptr, std::string());
    }
    // The flag must fall first, or the replayed calls would put their cameras straight back into
    // the pending lists.
    m_InsideRenderPass = false;
    ApplyPendingChanges();
}

void RenderManager::RenderCameras()
{
    RenderCameraList(m_Cameras);
}

void RenderManager::RenderOffscreenCameras()
{
    const RectInt saved = m_CurrentViewport;
    RenderCameraList(m_OffscreenCameras);
    m_CurrentViewport = saved;
}

void RenderManager::SetWindowRect(const Rectf& windowRect, const Rectf* displayRect)
{
    m_WindowRect = windowRect;
    m_DisplayRect = displayRect ? *displayRect : windowRect;
    for (int32_t id : m_Cameras)
    {
        if (Camera* camera = ResolveCamera(id))
            camera->UpdateImplicitAspect();
    }
}

Camera* RenderManager::GetCurrentCamera() const
{
    return m_CurrentCamera ? ResolveCamera(m_CurrentCamera) : nullptr;
}

void RenderManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera ? camera->GetInstanceID() : 0;
}

void RenderManager::AddRenderable(int32_t queue, Renderable* renderable)
{
    // A multimap inserts after the entries of an equal key.
    m_Renderables.insert(Renderables::value_type(queue, renderable));
}

void RenderManager::RemoveRenderable(Renderable* renderable)
{
    for (auto it = m_Renderables.begin(); it != m_Renderables.end();)
    {
        if (it->second != renderable)
        {
            ++it;
            continue;
        }
        // Cursors are moved before the erase, which invalidates iterators to this entry and no
        // others. If the next entry belongs to the same renderable, the following turn moves them
        // again: with A, A, B and a cursor on the first A, it ends on B.
        const auto next = std::next(it);
        for (ListNode<RenderableCursor>* node = m_RenderableCursors.begin(); node != m_RenderableCursors.end();
             node = node->GetNext())
        {
            if (node->GetData()->position == it)
                node->GetData()->position = next;
        }
        m_Renderables.erase(it);
        it = next;
    }
}

void RenderManager::StartRenderableWalk(RenderableCursor& cursor)
{
    cursor.position = m_Renderables.begin();
    // Linking the cursor is what lets RemoveRenderable find it; an unlinked one could be left on
    // an erased entry.
    m_RenderableCursors.PushBack(cursor.m_Node);
}

void RenderManager::RenderObjectCallbacks()
{
#if VELTO_WITH_MONO
    if (m_RenderObjectList.empty())
        return;
    SafeListIterator<MonoBehaviour> it(m_RenderObjectList);
    while (it.Next())
        it->RenderObject();
#endif
}

RenderManager* GetRenderManagerPtr()
{
    return GetManagerOfClassOrNull<RenderManager>(kRenderManager);
}

RenderManager& GetRenderManager()
{
    return *GetRenderManagerPtr();
}

// ---- The interfaces lower libraries call

namespace
{
// Each query returns false and leaves its output untouched when it has no answer. The viewport
// query needs a manager and a device but no current camera.
class RenderManagerCameraSource final : public CurrentCameraSource
{
public:
    bool GetCurrentCameraPixelRect(Rectf& rect) override
    {
        const Camera* camera = CurrentCamera();
        if (!camera)
            return false;
        rect = camera->GetPixelRect();
        return true;
    }
    bool GetScreenViewport(int outRect[4]) override
    {
        const RenderManager* manager = GetRenderManagerPtr();
        if (!manager || !IsGfxDevice())
            return false;
        RectInt rect = RoundRectToPixels(manager->GetWindowRect());
        FlipRectToDeviceY(GetGfxDevice(), rect);
        outRect[0] = rect.x;
        outRect[1] = rect.y;
        outRect[2] = rect.width;
        outRect[3] = rect.height;
        return true;
    }
    bool GetCurrentCameraTargetRect(Rectf& rect) override
    {
        const Camera* camera = CurrentCamera();
        if (!camera)
            return false;
        rect = camera->GetTargetRect();
        return true;
    }
    bool GetCurrentCameraProjection(Matrix4x4f& projection) override
    {
        const Camera* camera = CurrentCamera();
        if (!camera)
            return false;
        projection = camera->GetProjectionMatrix();
        return true;
    }

private:
    static const Camera* CurrentCamera()
    {
        const RenderManager* manager = GetRenderManagerPtr();
        return manager ? manager->GetCurrentCamera() : nullptr;
    }
};

class RenderManagerWindow final : public RenderWindowHooks
{
public:
    void SetWindowRect(const Rectf& windowRect, const Rectf* displayRect) override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->SetWindowRect(windowRect, displayRect);
    }
    bool GetDisplayRect(Rectf& rect) override
    {
        const RenderManager* manager = GetRenderManagerPtr();
        if (!manager)
            return false;
        rect = manager->GetDisplayRect();
        return true;
    }
};
} // namespace

void InstallRenderManagerInterfaces()
{
    // Static because the setters receive plain addresses that must stay valid after this function
    // returns. A repeated call installs the same two objects.
    static RenderManagerCameraSource cameraSource;
    static RenderManagerWindow window;
    SetCurrentCameraSource(&cameraSource);
    SetRenderWindowHooks(&window);
}
