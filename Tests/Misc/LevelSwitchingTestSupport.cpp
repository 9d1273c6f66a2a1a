/*
 * Gives level tests a component that writes what happens to it into one shared log, an asset it
 * can refer to, and the engine start-up for both. Declaring the classes comes first, since the
 * probe's class callback connects the three messages to its handlers. From then on a wake or a
 * message adds a line with the probe's value and the argument. The asset's bytes go to the
 * resource image where there is one.
 */
#include "Tests/Misc/LevelSwitchingTestSupport.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

namespace level_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(LevelProbe, nullptr, &LevelProbe::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(LevelProbe)
VELTO_IMPLEMENT_CLASS(LevelDecoy)
VELTO_IMPLEMENT_CLASS(LevelAsset)
VELTO_IMPLEMENT_TRANSFER(LevelAsset)

std::vector<std::string>& Events()
{
    // Made on first use and kept for the whole program, so lines stay from one test to the next
    // until somebody clears them.
    static std::vector<std::string> events;
    return events;
}

template <class TransferFunction>
void LevelProbe::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Value);
    TRANSFER_WITH_FLAGS(m_Strong, kStrongReferenceFlag);
}

template <class TransferFunction>
void LevelAsset::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Value);
    // The image has to be chosen before m_Bytes is transferred, as the choice decides where those
    // bytes go. A reader asks first whether the file has an image; without one the bytes are read
    // from the file's own data.
    if constexpr (TransferFunction::kIsReading)
    {
        if (transfer.HasResourceImage(ResourceImage::kResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    TRANSFER(m_Bytes);
}

void LevelProbe::PostInitializeClass()
{
    RegisterMessageHandler<LevelProbe, &LevelProbe::LevelWasLoaded>(kOnLevelWasLoaded);
    RegisterMessageHandler<LevelProbe, &LevelProbe::LevelLoadFailed>(kOnLevelLoadFailed);
    RegisterMessageHandler<LevelProbe, &LevelProbe::ShiftLightmapIndex>(kShiftLightmapIndex);
}

void LevelProbe::AfterLoad(int32_t mode)
{
    Super::AfterLoad(mode);
    Events().push_back("awake " + std::to_string(m_Value) + " " + std::to_string(mode));
}

void LevelProbe::LevelWasLoaded(int32_t index)
{
    Events().push_back("loaded " + std::to_string(m_Value) + " " + std::to_string(index));
}

void LevelProbe::LevelLoadFailed(int32_t index)
{
    Events().push_back("failed " + std::to_string(m_Value) + " " + std::to_string(index));
}

void LevelProbe::ShiftLightmapIndex(int32_t offset)
{
    Events().push_back("shift " + std::to_string(m_Value) + " " + std::to_string(offset));
}

void StartEngineForLevelTests()
{
    StartObjectModelForTests(&RegisterPlayerClasses, [] {
        LevelProbe::DeclareClass();
        LevelDecoy::DeclareClass();
        LevelAsset::DeclareClass();
    });
}

LevelProbe* MakeProbeObject(const char* name, int32_t value, Object* strong)
{
    LevelProbe* probe =
        static_cast<LevelProbe*>(Object::CreateByClassID(LevelProbe::kClassID, 0, nullptr, kCreateObjectDefault));
    // Value and reference are set before the probe joins its game object, so a wake during set-up
    // would log this value and not 0.
    probe->m_Value = value;
    probe->m_Strong = PPtr<Object>(strong);
    Velto::GameObject* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    gameObject->AddComponentInternal(probe);
    InitGameObject(*gameObject, name);
    return probe;
}
} // namespace level_tests
