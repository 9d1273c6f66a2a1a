/*
 * Installs the declaration functions for script components, script assets and the script manager
 * in the engine's class table.
 */
#include "Runtime/Mono/ScriptingRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"

void RegisterScriptingClasses()
{
    // The work sits in a static's initialiser, which the language runs once even with concurrent
    // callers.
    static const bool registered = [] {
        RegisterPlayerClasses();
        SetEngineClassDeclaration(CLASS_MonoBehaviour, &MonoBehaviour::DeclareClass);
        SetEngineClassDeclaration(CLASS_MonoScript, &MonoScript::DeclareClass);
        SetEngineClassDeclaration(CLASS_MonoManager, &MonoManager::DeclareClass);
        return true;
    }();
    (void)registered;
}
