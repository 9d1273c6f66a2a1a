/*
 * Attaches a NetworkView to a caller's game object and adds it to the level's writer, and
 * separately copies stored settings into a network manager. The view is recorded in `made` as soon
 * as it exists, so the caller can destroy it even when the writer refuses it.
 */
#include "Tools/DataBuilder/NetworkData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Runtime/Network/NetworkView.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

NetworkView* AddNetworkView(SerializedFileWriter& level, Velto::GameObject& gameObject,
                            const NetworkViewDescription& description, std::vector<Object*>& made, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterNetworkClasses);
    auto* view =
        static_cast<NetworkView*>(Object::CreateByClassID(CLASS_NetworkView, 0, nullptr, kCreateObjectDefault));
    if (!view)
    {
        if (error)
            *error = "Cannot make a NetworkView";
        return nullptr;
    }
    made.push_back(view);
    view->SetEnabledInternal(description.enabled);
    view->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(view->GetClassID(), CachedPPtr<Velto::Component>(view)));
    view->SetStateSynchronization(description.stateSynchronization);
    // The fallback looks the Transform up on the game object, so the Transform must have joined it
    // before this call.
    if (description.observed)
        view->SetObserved(PPtr<Velto::Component>(description.observed));
    else
        view->SetObserved(PPtr<Velto::Component>(gameObject.QueryComponent<Transform>()));
    // Stored as given: no manager owns the builder's views.
    view->SetStoredViewID(description.viewID);
    if (level.AddObject(*view) == 0)
    {
        if (error)
            *error = "Cannot place the NetworkView";
        return nullptr;
    }
    return view;
}

void ConfigureNetworkManager(Object& manager, const NetworkManagerSettings& settings)
{
    // The cast is unchecked: the caller must pass the NetworkManager and no other manager.
    auto& network = static_cast<NetworkManager&>(manager);
    network.SetDebugLevel(settings.debugLevel);
    network.SetSendRate(settings.sendRate);
    // Cleared first so the table ends up with this description's prefabs alone, with none left
    // from an earlier configuration.
    network.GetAssetToPrefab().clear();
    for (const auto& entry : settings.assetToPrefab)
        network.GetAssetToPrefab().emplace(entry.first, entry.second);
}
