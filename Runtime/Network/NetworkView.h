#pragma once
// NetworkView (class 148): puts its game object on the network. It carries
// the object's view ID, names the one component whose state it synchronises
// and keeps, per player slot, whether that player is in scope and has had
// its initial state. The network manager lists every loaded view, and every
// enabled one as synchronised or not.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class BitStream;
struct RPCParameters;

class NetworkView : public Behaviour
{
    VELTO_DECLARE_CLASS(NetworkView, Behaviour)
    VELTO_DECLARE_TRANSFER(NetworkView)
public:
    NetworkView(BaseAllocator* allocator, int32_t mode);
    ~NetworkView() override;

    // Installs the scripting layer's registration of methods marked RPC.
    static void PostInitializeClass();
    static void CleanupClass();
    // Every script call arriving from the kit: relayed to one player, or
    // passed on and buffered by a server, then run on the view's scripts.
    static void OnReceiveRPC(const RPCParameters& parameters);

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Outside a running world: an unassigned ID takes a fresh scene ID, a set
    // one is checked against the other views.
    void AllocateSceneViewID();
    // Sets the ID and its owner, and puts every player slot in scope.
    void SetViewID(const NetworkViewID& viewID);
    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // For tools: stores the ID without an owner or scopes.
    void SetStoredViewID(const NetworkViewID& viewID) { m_ViewID = viewID; }

    void SetScope(int32_t playerSlot, bool inScope);
    // Beyond the array, the slot is put in scope and true answered.
    bool IsInScope(int32_t playerSlot);
    void MarkInitialStateSent(int32_t playerSlot, bool sent);
    bool WasInitialStateSent(int32_t playerSlot) const;
    // Forgets every player's initial state (the players are gone).
    void ClearInitialStateSent() { m_InitialStateSent.clear(); }
    size_t GetScopeSize() const { return m_Scope.size(); }

    // State synchronisation: sends this view's state to `address` (with
    // `broadcast`, to every player but it): players that have had an initial
    // state get an update (127), the others an initial state (128). With
    // synchronisation 1 both ends keep the last state and code updates
    // against it; otherwise every update is the full state.
    void SendState(const SystemAddress& address, bool broadcast);
    // Applies a received state; `stream` is positioned after the view ID.
    void ReceiveState(BitStream& stream, const NetworkMessageInfo& info, int identifier);
    // Builds one state packet (identifier 127 or 128) into `stream`, coding
    // against `previous` into `newState` when one is given. False when
    // nothing changed or the observed object cannot be sent.
    bool SerializeObserved(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous,
                           size_t previousSize, int identifier);
    const std::vector<uint8_t>& GetLastSentState() const { return m_LastSentState; }
    const std::vector<uint8_t>& GetLastReceivedState() const { return m_LastReceivedState; }

    const SystemAddress& GetOwnerAddress() const { return m_Owner; }
    void SetOwnerAddress(const SystemAddress& owner) { m_Owner = owner; }
    int32_t GetGroup() const { return m_Group; }
    // Groups are 0 to 31; another is refused with an error (false), the
    // group kept.
    bool SetGroup(int32_t group);
    int32_t GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int32_t mode) { m_StateSynchronization = mode; }
    PPtr<Velto::Component> GetObserved() const { return m_Observed; }
    void SetObserved(PPtr<Velto::Component> observed) { m_Observed = observed; }
    bool HasReceivedInitialState() const { return m_HasReceivedInitialState; }

private:
    NetworkViewID m_ViewID;
    PPtr<Velto::Component> m_Observed;
    SystemAddress m_Owner{0, 0xFFFF};
    int32_t m_Group = 0;
    int32_t m_StateSynchronization = 1;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    std::vector<bool> m_InitialStateSent;
    std::vector<bool> m_Scope;
    ListNode<NetworkView> m_ManagerNode;
    ListNode<NetworkView> m_AllViewsNode;
    bool m_HasReceivedInitialState = false;
    // A refused state (a value that is not finite) is reported once per view.
    bool m_RefusalLogged = false;
    // Reused across cycles: swapped with the last sent state.
    std::vector<uint8_t> m_NewState;

    friend class NetworkManager;
};
