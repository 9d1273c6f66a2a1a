#pragma once
// The data builder's networking: a network view on a game object the caller
// writes into the same level, and the network manager's stored settings
// (the object of manager slot 15). Fields are stored as given. The engine
// classes must be registered (InitializeDataBuilderEngine with
// RegisterNetworkClasses or a registration above it).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Utilities/GUID.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class NetworkView;
class Object;
class SerializedFileWriter;
namespace Velto
{
class Component;
class GameObject;
} // namespace Velto

struct NetworkViewDescription
{
    bool enabled = true;
    // 0 off, 1 reliable delta-compressed, 2 unreliable full state.
    int32_t stateSynchronization = 1;
    // Null: the game object's Transform.
    Velto::Component* observed = nullptr;
    // Unassigned: the player gives a scene ID at load.
    NetworkViewID viewID;
};

// A NetworkView joins `gameObject` and is written into `level`; it goes into
// `made`. Null with the reason in `error` when it cannot be made or placed.
NetworkView* AddNetworkView(SerializedFileWriter& level, Velto::GameObject& gameObject,
                            const NetworkViewDescription& description, std::vector<Object*>& made, std::string* error);

struct NetworkManagerSettings
{
    int32_t debugLevel = 0;
    float sendRate = 15.0f;
    // Network-instantiable prefabs by asset GUID; a repeated GUID keeps the first.
    std::vector<std::pair<GUID, PPtr<Velto::GameObject>>> assetToPrefab;
};

// Sets the settings on the builder's network manager (the object of slot 15).
void ConfigureNetworkManager(Object& manager, const NetworkManagerSettings& settings);
