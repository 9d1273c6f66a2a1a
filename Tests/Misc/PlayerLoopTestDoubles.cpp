#include "Tests/Misc/PlayerLoopTestDoubles.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Tests/BaseClasses/BehaviourTestClasses.h"

// The behaviour tests' script stand-in, defined here for the player loop programs.
namespace behaviour_tests
{
VELTO_IMPLEMENT_CLASS(TestBehaviour)
} // namespace behaviour_tests

namespace player_loop_tests
{
VELTO_IMPLEMENT_CLASS(RecordingManager)
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(PauseProbe, nullptr, &PauseProbe::PostInitializeClass, nullptr)

Strings* PauseProbe::log = nullptr;

void PauseProbe::PostInitializeClass()
{
    RegisterMessageHandler<PauseProbe, &PauseProbe::ApplicationPause>(kOnApplicationPause);
}
} // namespace player_loop_tests
