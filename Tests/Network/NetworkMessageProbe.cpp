/*
 * Turns three master server messages into text: PostInitializeClass binds each identifier to a
 * probe method, which hands its argument to Record to append to one shared list.
 */
#include "Tests/Network/NetworkMessageProbe.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(NetworkMessageProbe, nullptr, &NetworkMessageProbe::PostInitializeClass, nullptr)

void NetworkMessageProbe::PostInitializeClass()
{
    RegisterMessageHandler<NetworkMessageProbe, &NetworkMessageProbe::FailedToConnectToMasterServer>(
        kOnFailedToConnectToMasterServer);
    RegisterMessageHandler<NetworkMessageProbe, &NetworkMessageProbe::DisconnectedFromMasterServer>(
        kOnDisconnectedFromMasterServer);
    RegisterMessageHandler<NetworkMessageProbe, &NetworkMessageProbe::MasterServerEvent>(kOnMasterServerEvent);
}

std::vector<std::string>& NetworkMessageProbe::Heard()
{
    // Shared by all probes and kept between tests, so lines left uncleared show up in the next
    // one.
    static std::vector<std::string> heard;
    return heard;
}

void NetworkMessageProbe::Record(const char* message, int32_t argument)
{
    // An error of 2 becomes "OnFailedToConnectToMasterServer 2".
    Heard().push_back(std::string(message) + " " + std::to_string(argument));
}

void DeclareNetworkTestClasses()
{
    NetworkMessageProbe::DeclareClass();
}
