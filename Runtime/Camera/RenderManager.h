#pragma once
// RenderManager: the global manager (slot 6, read from "mainData") that keeps
// the enabled cameras in render order and renders them every frame: first the
// cameras that render into a texture, then those that render to the screen.
// It also holds the window rectangle that cameras without a target texture
// render into (and the display rectangle screenshots capture), the
// renderables the render loops call at their render queue, the behaviours
// that receive "OnRenderObject", and the camera being rendered. No stored
// fields. Main thread only.
//
// The lists hold instance identifiers and resolve them on use, so a camera
// destroyed while listed is skipped. Cameras added or removed while a pass
// runs wait in pending lists until it ends.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <list>
#include <map>

class Camera;
class MonoBehaviour;
class Renderable;

class RenderManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(RenderManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(RenderManager)
public:
    // Camera instance identifiers, ascending by depth; equal depths in the
    // order they were added.
    typedef std::list<int32_t> CameraList;
    typedef std::multimap<int32_t, Renderable*> Renderables;

    RenderManager(BaseAllocator* allocator, int32_t mode);

    // Lists the camera (off-screen when its target texture exists); while a
    // pass runs, only after it.
    void AddCamera(Camera& camera);
    // Unlists the camera (while a pass runs, after it); a current camera
    // hands over to the first on-screen camera.
    void RemoveCamera(Camera& camera);

    // The two passes of a frame: each enabled camera culls, then, still
    // enabled, renders. The off-screen pass leaves the current viewport as it
    // found it.
    void RenderOffscreenCameras();
    void RenderCameras();

    // Stores both rectangles (display null: the window) and recomputes the
    // implicit aspect of every on-screen camera.
    void SetWindowRect(const Rectf& windowRect, const Rectf* displayRect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const Rectf& GetDisplayRect() const { return m_DisplayRect; }

    // The camera being rendered, or null.
    Camera* GetCurrentCamera() const;
    void SetCurrentCamera(Camera* camera);
    const RectInt& GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const RectInt& viewport) { m_CurrentViewport = viewport; }

    const CameraList& GetOnscreenCameras() const { return m_Cameras; }
    const CameraList& GetOffscreenCameras() const { return m_OffscreenCameras; }

    void AddRenderable(int32_t queue, Renderable* renderable);
    // Every entry of the renderable; a walk standing on one moves to the next.
    void RemoveRenderable(Renderable* renderable);
    const Renderables& GetRenderables() const { return m_Renderables; }

    // Where a walk over the renderables stands. The renderables it calls may
    // remove themselves or others, so the manager moves the cursor off an
    // entry it removes; the cursor is followed until it is destroyed.
    class RenderableCursor
    {
    public:
        RenderableCursor() : m_Node(this) {}
        RenderableCursor(const RenderableCursor&) = delete;
        RenderableCursor& operator=(const RenderableCursor&) = delete;

        Renderables::const_iterator position;

    private:
        friend class RenderManager;
        ListNode<RenderableCursor> m_Node;
    };
    // Puts the cursor at the first renderable.
    void StartRenderableWalk(RenderableCursor& cursor);

    // "OnRenderObject" to every behaviour of the list, in list order; the
    // list may change meanwhile.
    void RenderObjectCallbacks();
    // Behaviours link their own node and unlink it when they leave.
    List<MonoBehaviour>& GetRenderObjectList() { return m_RenderObjectList; }

private:
    void RenderCameraList(CameraList& cameras);
    void ApplyPendingChanges();

    int32_t m_CurrentCamera = 0;
    CameraList m_Cameras;
    CameraList m_OffscreenCameras;
    CameraList m_PendingAdditions;
    CameraList m_PendingRemovals;
    bool m_InsideRenderPass = false;
    Rectf m_WindowRect;
    Rectf m_DisplayRect;
    RectInt m_CurrentViewport;
    Renderables m_Renderables;
    List<RenderableCursor> m_RenderableCursors;
    List<MonoBehaviour> m_RenderObjectList;
};

// The manager in slot 6, or null.
RenderManager* GetRenderManagerPtr();
// Requires one.
RenderManager& GetRenderManager();

// Answers the lower libraries' questions about the current camera and the
// window (render textures, the temporary-buffer pool, grab passes, the
// screen manager); the rendering registration installs them.
void InstallRenderManagerInterfaces();
