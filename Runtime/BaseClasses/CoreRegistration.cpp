/*
 * Fills the class table with one function address per core class, keyed by class identifier, and
 * creates no engine object while doing so. Most classes hand over their static DeclareClass;
 * GlobalGameManager goes through the other setter with RegisterClassInfo. A new core class needs
 * its own line in the list below.
 */
#include "Runtime/BaseClasses/CoreRegistration.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Scripting/TextAsset.h"

void RegisterCoreClasses()
{
    // The work sits in the initializer of a function-local static, so the language runs it on the
    // first call and makes concurrent first callers wait for it. Later calls find the flag set and
    // touch nothing, so entries changed in the meantime are not overwritten.
    static const bool registered = [] {
        SetEngineClassDeclaration(CLASS_GameObject, &Velto::GameObject::DeclareClass);
        SetEngineClassDeclaration(CLASS_Component, &Velto::Component::DeclareClass);
        SetEngineClassDeclaration(CLASS_LevelGameManager, &LevelGameManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_Transform, &Transform::DeclareClass);
        SetEngineClassDeclaration(CLASS_Behaviour, &Behaviour::DeclareClass);
        SetEngineClassDeclaration(CLASS_GameManager, &GameManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_EditorExtension, &EditorExtension::DeclareClass);
        SetEngineClassDeclaration(CLASS_TextAsset, &TextAsset::DeclareClass);
        SetEngineClassDeclaration(CLASS_NamedObject, &NamedObject::DeclareClass);
        SetEngineClassDeclaration(CLASS_NotificationManager, &NotificationManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_TagManager, &TagManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_DelayedCallManager, &DelayedCallManager::DeclareClass);
        SetEngineClassRegistration(CLASS_GlobalGameManager, &GlobalGameManager::RegisterClassInfo);
        return true;
    }();
    (void)registered;
}
