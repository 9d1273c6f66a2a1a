/*
 * Registers the class declarations of the networking library, after those of the GUI library,
 * inside the initializer of a function-local static, so that repeated or concurrent calls still
 * run the lambda a single time.
 */
#include "Runtime/Network/NetworkRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

void RegisterNetworkClasses()
{
    static const bool registered = [] {
        RegisterGUIClasses();
        SetEngineClassDeclaration(CLASS_NetworkView, &NetworkView::DeclareClass);
        SetEngineClassDeclaration(CLASS_NetworkManager, &NetworkManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_MasterServerInterface, &MasterServerInterface::DeclareClass);
        return true;
    }();
    (void)registered;
}
