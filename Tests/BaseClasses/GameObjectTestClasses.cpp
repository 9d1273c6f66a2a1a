/*
 * Generates the class registration for the concrete test components; only TestListener and
 * TestScript pass a post-initialiser, which registers their message handlers.
 */
#include "Tests/BaseClasses/GameObjectTestClasses.h"

namespace game_object_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestListener, nullptr, &TestListener::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS(TestQuiet)
VELTO_IMPLEMENT_CLASS(TestDerivedListener)
VELTO_IMPLEMENT_CLASS(TestSpawner)
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(TestScript, nullptr, &TestScript::PostInitializeClass, nullptr)
} // namespace game_object_tests
