/*
 * Hands the class table a declaration function for each class of the player layer, after the
 * graphics device classes, and installs the opener for files inside web streams.
 */
#include "Runtime/Misc/PlayerRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/GfxDevice/GfxDeviceRegistration.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/WebStreamFileOpener.h"

void RegisterPlayerClasses()
{
    // The initializer of a function-local static runs on the first call only, which is what makes
    // repeated calls harmless; a concurrent first call would wait for it. The returned true merely
    // gives the static a value.
    static const bool registered = [] {
        RegisterGfxDeviceClasses();
        SetEngineClassDeclaration(CLASS_PreloadData, &PreloadData::DeclareClass);
        SetEngineClassDeclaration(CLASS_TimeManager, &TimeManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_InputManager, &InputManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_QualitySettings, &QualitySettings::DeclareClass);
        SetEngineClassDeclaration(CLASS_PlayerSettings, &PlayerSettings::DeclareClass);
        SetEngineClassDeclaration(CLASS_BuildSettings, &BuildSettings::DeclareClass);
        SetEngineClassDeclaration(CLASS_ResourceManager, &ResourceManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_AssetBundle, &AssetBundle::DeclareClass);
        // Files inside downloaded containers open through the persistent manager.
        InstallWebStreamFileOpener();
        return true;
    }();
    (void)registered;
}
