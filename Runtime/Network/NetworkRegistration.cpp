#include "Runtime/Network/NetworkRegistration.h"

#include "Runtime/GUI/GUIRegistration.h"

void RegisterNetworkClasses()
{
    static const bool registered = [] {
        RegisterGUIClasses();
        // The network view, manager and master-server interface register
        // here once they exist; until then their identifiers stay placeholders.
        return true;
    }();
    (void)registered;
}
