#include "Runtime/GUI/GUIRegistration.h"

#include "Runtime/Audio/AudioRegistration.h"
#if VELTO_WITH_MONO
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/GUI/GUIScriptCalls.h"
#endif
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Misc/PlayerLoopHooks.h"

namespace
{
// The GUI manager as the platform input layer's queue and as the player
// loop's GUI hooks. The manager lives from engine initialisation to player
// clean-up; outside that events go nowhere and the frame hooks do nothing.
class GUIServices final : public GUIEventQueue, public GUIFrameHooks
{
public:
    void QueueEvent(const InputEvent& event) override
    {
        if (GUIManager* manager = GetGUIManagerPtr())
            manager->QueueEvent(event);
    }
    void ProcessInputEvents() override
    {
        if (GUIManager* manager = GetGUIManagerPtr())
            manager->ProcessInputEvents();
    }
    void Repaint() override
    {
        if (GUIManager* manager = GetGUIManagerPtr())
            manager->Repaint();
    }
    void InitializeGUI() override
    {
        GUIClip::CreateGlobalState();
        GUIManager::Create();
    }
    void CleanupGUI() override
    {
        GUIManager::Destroy();
        GUIClip::DestroyGlobalState();
    }
    void GarbageCollectTextMeshes() override { TextMeshGenerator2::GarbageCollect(); }
};
} // namespace

void RegisterGUIClasses()
{
    static const bool registered = [] {
        RegisterAudioClasses();
        static GUIServices services;
        SetGUIEventQueue(&services);
        SetFrameHooks<GUIFrameHooks>(&services);
#if VELTO_WITH_MONO
        // Script fields of type GUIStyle are read into their native records.
        InstallScriptGUIStyleFieldSupport();
        // The managed GUI pass of script behaviours and the in-game windows.
        InstallGUIScriptCalls();
#endif
        return true;
    }();
    (void)registered;
}
