/*
 * Gives each test a small world of real cameras whose rendering is observed as text. A test makes
 * cameras through the fixture and then drives the manager or a camera; messages reach the probes
 * and pipeline calls reach the seams, and both append to one process-wide log, so the order
 * between the two kinds of event can be checked. The fixture installs its device, seams and
 * managers in global slots during SetUp and clears those slots in TearDown, so just one such
 * fixture can be live at a time.
 */
#pragma once
// Cameras on game objects with a render manager, a time manager and the
// recording test device, for tests of the render manager and the camera.
// CameraProbe, a behaviour beside the camera, logs the camera messages it
// hears ("<object> OnPreCull" ...) and runs a test's action on them;
// RecordingSeams stands in for the pipeline above the camera and logs what
// the camera asks of it in the same log.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace camera_tests
{
// An identifier no engine class uses.
constexpr int32_t kCameraProbeClassID = 7;

// A function-local static in an inline function is one list for the whole program, which lets
// probes write to it without knowing the fixture. It outlives each test, so SetUp clears it.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// The fallback keeps logging possible for a camera that isn't attached to a game object.
inline std::string NameOf(Camera& camera)
{
    return camera.GetGameObject() ? camera.GetGameObject()->GetName() : "?";
}

// Made by class name in MakeCamera, so its class has to be declared before the first camera is
// built. A test sets the actions afterwards through ProbeOf.
class CameraProbe : public Behaviour
{
    VELTO_DECLARE_CLASS_WITH_ID(CameraProbe, Behaviour, kCameraProbeClassID, false)
public:
    CameraProbe(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode) {}
    static void PostInitializeClass();

    // The probe joins no manager, so messages are what drives it.
    void AddToManager() override {}
    void RemoveFromManager() override {}

    // The entry is written before the action runs, so anything the action causes is logged after
    // the message that set it off. The probe must be attached to a game object, whose name is read
    // without a check.
    void Hear(const char* message, const std::function<void()>& action)
    {
        Log().push_back(std::string(GetGameObject()->GetName()) + " " + message);
        if (action)
            action();
    }
    void PreCull() { Hear("OnPreCull", onPreCull); }
    void PreRender() { Hear("OnPreRender", onPreRender); }
    // The null pointer becomes an empty function, so this message is logged and nothing else
    // happens.
    void PostRender() { Hear("OnPostRender", nullptr); }

    // Runs synchronously inside the message, while the camera is still in the middle of its work.
    std::function<void()> onPreCull;
    std::function<void()> onPreRender;
};

// Work requests are logged; the yes/no queries and the buffer lookup are answered from the public
// fields without an entry, so setting a field changes the path a camera takes but adds no lines of
// its own. Nothing is culled or drawn, and the node lists stay as they were passed in.
class RecordingSeams final : public CameraRenderSeams
{
public:
    void Cull(Camera& camera, const CameraCullParameters& parameters, VisibleNodeList&) override
    {
        // Frame numbers are kept apart from the log, so the text of an entry doesn't depend on the
        // frame.
        cullFrames.push_back(parameters.frame);
        Log().push_back(NameOf(camera) + " Cull");
    }
    void FlushCuller(Camera& camera) override { Log().push_back(NameOf(camera) + " FlushCuller"); }
    void ClearIntermediateRenderers(Camera& camera) override
    {
        // The count is read during the call, so the entry also tells whether this step falls
        // inside or outside the span in which a render counts as active.
        Log().push_back(NameOf(camera) + " ClearIntermediateRenderers count " + std::to_string(GetActiveRenderCount()));
    }
    void RenderLoop(Camera& camera, int32_t renderingPath, VisibleNodeList&) override
    {
        Log().push_back(NameOf(camera) + " RenderLoop " + std::to_string(renderingPath));
        // Called after the entry is written, so whatever the action renders or logs follows this
        // line.
        if (onRenderLoop)
            onRenderLoop(camera);
    }
    bool HasReplacementLoop() override { return replacementLoop; }
    bool HasSkyboxMaterial(Camera&) override { return skybox; }
    void RenderFlareLayer(Camera& camera) override { Log().push_back(NameOf(camera) + " FlareLayer"); }
    // Both filter answers come from the same pointer, so they can't contradict each other.
    bool HasImageFilters(Camera&) override { return filterBuffer != nullptr; }
    RenderTexture* GetImageFilterBuffer(Camera&) override { return filterBuffer; }
    void RunImageFilters(Camera& camera, RenderTexture* target) override
    {
        // With the filter buffer as the current target and a null destination, a camera named Main
        // logs "Main ImageFilters current filter into screen".
        Log().push_back(NameOf(camera) + " ImageFilters current " + TextureName(camera.GetCurrentTargetTexture()) +
                        " into " + TextureName(target));
    }
    void RenderGUILayer(Camera& camera) override
    {
        Log().push_back(NameOf(camera) + " GUILayer current " + TextureName(camera.GetCurrentTargetTexture()));
    }

    std::string TextureName(RenderTexture* texture) const
    {
        // Null has to be tested first: while no filter buffer is set, a null texture would equal
        // it and read as "filter".
        if (!texture)
            return "screen";
        // Every other texture reads as "target", so two render textures can't be told apart in the
        // log.
        return texture == filterBuffer ? "filter" : "target";
    }

    std::vector<int32_t> cullFrames;
    std::function<void(Camera&)> onRenderLoop;
    bool replacementLoop = false;
    bool skybox = false;
    // Borrowed, not owned; a texture from MakeRenderTexture is destroyed by the fixture.
    RenderTexture* filterBuffer = nullptr;
};

void DeclareCullingTestClasses();

// Handed to the object model's startup in SetUp, so that "CameraProbe" can be found by name when
// components are created.
inline void DeclareCameraTestClasses()
{
    CameraProbe::DeclareClass();
    DeclareCullingTestClasses();
}

class CameraTest : public testing::Test
{
protected:
    // Classes come first, since every CreateByClassID call below depends on their registration.
    // The window is taller than wide, so a swap of width and height shows up in results.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterRenderingClasses, &DeclareCameraTestClasses);
        Log().clear();
        SetGfxDevice(&device);
        ResetGraphicsCaps();
        manager =
            static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kRenderManager, manager);
        time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, time);
        SetCameraRenderSeams(&seams);
        manager->SetWindowRect(Rectf(0.0f, 0.0f, 320.0f, 480.0f), nullptr);
    }
    // Cameras are destroyed while the seams and managers are still in place, in case leaving the
    // scene reaches them. Each table slot is cleared before its manager is destroyed, so no lookup
    // can return a dead one.
    void TearDown() override
    {
        // Loose objects first: a camera read from another's stream names that
        // camera's game object.
        for (Object* object : objects)
            Object::Destroy(object);
        for (int32_t id : gameObjects)
        {
            // Looked up by identifier, so a game object the test has already destroyed resolves to
            // null and is skipped.
            if (Velto::GameObject* gameObject = PPtr<Velto::GameObject>(id).Get())
                DestroyGameObjectHierarchy(*gameObject);
        }
        SetCameraRenderSeams(nullptr);
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(time);
        ManagerTable::Set(kRenderManager, nullptr);
        Object::Destroy(manager);
        ResetGraphicsCaps();
        // The device is a member of the fixture and dies with it, so the global pointer must not
        // outlast this call.
        SetGfxDevice(nullptr);
    }

    // An active game object with a transform, a camera of that depth and a probe.
    Camera& MakeCamera(const char* name, float depth = 0.0f, bool enabled = true)
    {
        // The list of class names ends with a null pointer. The camera isn't in it because it
        // needs its settings before it is attached.
        static const char* const kComponents[] = {"Transform", "CameraProbe", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, kComponents);
        gameObjects.push_back(gameObject->GetInstanceID());
        // The depth is set before the camera joins its game object, which lists it.
        Camera* camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
        // Defaults first, or they would overwrite the depth and the enabled state set next.
        camera->ResetToDefaults();
        camera->SetDepth(depth);
        camera->SetEnabledInternal(enabled);
        // Comes last, so the camera joins with its final depth and a disabled one isn't listed as
        // enabled for a moment.
        gameObject->AddComponentInternal(camera);
        return *camera;
    }
    // Both lookups are dereferenced unchecked, so they suit cameras from MakeCamera, which have a
    // probe and a transform.
    static CameraProbe& ProbeOf(Camera& camera) { return *camera.GetGameObject()->QueryComponent<CameraProbe>(); }
    static Transform& TransformOf(Camera& camera) { return *camera.GetGameObject()->QueryComponent<Transform>(); }

    RenderTexture& MakeRenderTexture(int width, int height)
    {
        auto* texture =
            static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        texture->SetWidth(width);
        texture->SetHeight(height);
        // The fixture destroys the texture through this raw pointer, so a test must not destroy it
        // itself.
        objects.push_back(texture);
        return *texture;
    }

    // The log's entries with the word, in order.
    static std::vector<std::string> Entries(const std::string& word)
    {
        std::vector<std::string> found;
        for (const std::string& entry : Log())
        {
            // A plain substring match over the whole entry, camera name included: "Cull" also
            // finds "OnPreCull" and "FlushCuller", while " Cull" with the space finds the cull
            // step alone.
            if (entry.find(word) != std::string::npos)
                found.push_back(entry);
        }
        return found;
    }

    std::vector<std::string> OnscreenNames() const { return Names(manager->GetOnscreenCameras()); }
    std::vector<std::string> OffscreenNames() const { return Names(manager->GetOffscreenCameras()); }
    static std::vector<std::string> Names(const RenderManager::CameraList& list)
    {
        std::vector<std::string> names;
        for (int32_t id : list)
        {
            Camera* camera = dynamic_cast<Camera*>(PPtr<Object>(id).Get());
            // An identifier that no longer leads to a camera is reported instead of skipped, so a
            // stale entry in a manager's list shows up in the comparison.
            names.push_back(camera ? NameOf(*camera) : "(gone)");
        }
        return names;
    }

    TestGfxDevice device;
    RecordingSeams seams;
    RenderManager* manager = nullptr;
    TimeManager* time = nullptr;
    // Instance identifiers, which stay harmless after the object is gone, unlike the raw pointers
    // in the next list.
    std::vector<int32_t> gameObjects;
    std::vector<Object*> objects;
};
} // namespace camera_tests
