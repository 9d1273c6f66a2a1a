#pragma once
// The player settings: the project's window, orientation and start-up options,
// stored in "mainData" and read before any other manager (manager slot 0).
// Filling slot 0 opens the console; until then console text is dropped.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <cstdint>
#include <string>

// Which screen aspect ratios the project supports. Stored as "4:3", "5:4",
// "16:10", "16:9", "Others", then alignment.
struct AspectRatios
{
    bool others = true;
    bool fourThree = true;
    bool fiveFour = true;
    bool sixteenTen = true;
    bool sixteenNine = true;

    VELTO_DECLARE_SERIALIZE_NO_PPTR(AspectRatios)
};

class PlayerSettings : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(PlayerSettings, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(PlayerSettings)
public:
    // Orientation indices of "defaultScreenOrientation" and GetAutorotationAllowed.
    enum DefaultOrientation : int32_t
    {
        kPortrait = 0,
        kPortraitUpsideDown = 1,
        kLandscapeRight = 2,
        kLandscapeLeft = 3,
        kAutoRotation = 4,
    };

    PlayerSettings(BaseAllocator* allocator, int32_t mode);

    // Clamps the rendering path to 0..2.
    void RepairAfterLoad() override;

    // The autorotation permission of an orientation 0..3 (portrait, portrait
    // upside down, landscape right, landscape left); any other index logs
    // "orientation out of range" and answers false.
    bool GetAutorotationAllowed(int32_t orientation) const;

    // Stored settings (names as stored, without quotes).
    bool androidProfiler = false;
    int32_t defaultScreenOrientation = kPortrait;
    int32_t targetDevice = 2;
    int32_t targetPlatform = 1;
    // 0 or 2: render at the screen's content scale.
    int32_t targetResolution = 0;
    std::string companyName;
    std::string productName;
    int32_t defaultScreenWidth = 1024;
    int32_t defaultScreenHeight = 768;
    int32_t defaultScreenWidthWeb = 600;
    int32_t defaultScreenHeightWeb = 450;
    // The cameras' default rendering path, 0..2.
    int32_t m_RenderingPath = 1;
    int32_t displayResolutionDialog = 1;
    bool allowedAutorotateToPortrait = true;
    bool allowedAutorotateToPortraitUpsideDown = true;
    bool allowedAutorotateToLandscapeRight = true;
    bool allowedAutorotateToLandscapeLeft = true;
    bool useOSAutorotation = true;
    // An RGBA8 surface instead of RGB565.
    bool use32BitDisplayBuffer = false;
    bool defaultIsFullScreen = false;
    bool useAlphaInDashboard = false;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    // Stored as "Override IPod Music".
    bool overrideIPodMusic = false;
    bool usePlayerLog = true;
    bool xboxSkinOnGPU = true;
    AspectRatios m_SupportedAspectRatios;

    // Run-time only: what the application's URL and source queries answer.
    std::string absoluteURL;
    std::string srcValue;
};

// The manager in slot 0; logs when the slot is empty (start-up fills it first
// thing) and answers null.
PlayerSettings* GetPlayerSettings();
// The manager in slot 0, or null before the managers are loaded.
PlayerSettings* GetPlayerSettingsIfLoaded();
