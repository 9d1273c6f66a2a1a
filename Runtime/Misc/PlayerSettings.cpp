/*
 * Transfers the player settings to and from serialized data and gives access to the instance in
 * the kPlayerSettings slot. The Transfer templates define the layout through their order, names
 * and alignment points, and RepairAfterLoad then brings the rendering path into range.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

VELTO_IMPLEMENT_CLASS(PlayerSettings)
VELTO_IMPLEMENT_TRANSFER(PlayerSettings)

template <class TransferFunction>
void AspectRatios::Transfer(TransferFunction& transfer)
{
    // These names cannot be C++ identifiers, so they are spelled out instead of going through
    // TRANSFER.
    transfer.Transfer(fourThree, "4:3");
    transfer.Transfer(fiveFour, "5:4");
    transfer.Transfer(sixteenTen, "16:10");
    transfer.Transfer(sixteenNine, "16:9");
    transfer.Transfer(others, "Others");
    transfer.Align();
}

// Field order and the Align calls are part of the stored format: moving a line shifts everything
// after it for data already written.
template <class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(androidProfiler, "AndroidProfiler");
    transfer.Align();
    TRANSFER(defaultScreenOrientation);
    TRANSFER(targetDevice);
    TRANSFER(targetPlatform);
    TRANSFER(targetResolution);
    transfer.Align();
    TRANSFER(companyName);
    transfer.Align();
    TRANSFER(productName);
    transfer.Align();
    TRANSFER(defaultScreenWidth);
    TRANSFER(defaultScreenHeight);
    TRANSFER(defaultScreenWidthWeb);
    TRANSFER(defaultScreenHeightWeb);
    TRANSFER(m_RenderingPath);
    TRANSFER(displayResolutionDialog);
    TRANSFER(allowedAutorotateToPortrait);
    TRANSFER(allowedAutorotateToPortraitUpsideDown);
    TRANSFER(allowedAutorotateToLandscapeRight);
    TRANSFER(allowedAutorotateToLandscapeLeft);
    TRANSFER(useOSAutorotation);
    TRANSFER(use32BitDisplayBuffer);
    transfer.Align();
    TRANSFER(defaultIsFullScreen);
    TRANSFER(useAlphaInDashboard);
    TRANSFER(runInBackground);
    TRANSFER(captureSingleScreen);
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    TRANSFER(usePlayerLog);
    TRANSFER(xboxSkinOnGPU);
    transfer.Align();
    TRANSFER(m_SupportedAspectRatios);
}

PlayerSettings::PlayerSettings(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
}

// Clamps the rendering path to 0 through 2 once the base class has done its repair: -1 becomes 0,
// 7 becomes 2, and 1 stays.
void PlayerSettings::RepairAfterLoad()
{
    GlobalGameManager::RepairAfterLoad();
    if (m_RenderingPath < 0)
        m_RenderingPath = 0;
    if (m_RenderingPath > 2)
        m_RenderingPath = 2;
}

bool PlayerSettings::GetAutorotationAllowed(int32_t orientation) const
{
    switch (orientation)
    {
    case kPortrait: return allowedAutorotateToPortrait;
    case kPortraitUpsideDown: return allowedAutorotateToPortraitUpsideDown;
    case kLandscapeRight: return allowedAutorotateToLandscapeRight;
    case kLandscapeLeft: return allowedAutorotateToLandscapeLeft;
    // An unknown orientation is reported and counts as not allowed, so callers still get a usable
    // answer.
    default: ErrorString("orientation out of range"); return false;
    }
}

PlayerSettings* GetPlayerSettings()
{
    PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    // The pointer is returned as it was found, so code that can run before the settings exist
    // should call GetPlayerSettingsIfLoaded and test for null.
    AssertMsg(settings != nullptr, "The player settings are not loaded");
    return settings;
}

PlayerSettings* GetPlayerSettingsIfLoaded()
{
    return GetManagerOfClassOrNull<PlayerSettings>(kPlayerSettings);
}
