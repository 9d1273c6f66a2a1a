/*
 * Carries the state of one observed component between peers, and takes script calls addressed to a
 * view. SendState sorts the players into those who already had an initial state and those who did
 * not, has SerializeObserved encode the component for each group, and sends the result;
 * ReceiveState runs the same serializers with a reading packer. In reliable mode both ends keep
 * the last state as the base of the next update, so the two records must advance in step.
 * Membership in the manager's lists, held through two nodes inside the view, decides whether it is
 * sent, found by ID or counted for new scene IDs.
 */
#include "Runtime/Network/NetworkView.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Network/StateSerializers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/PackMonoRPC.h"
#endif

#include <optional>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(NetworkView, nullptr, &NetworkView::PostInitializeClass,
                                     &NetworkView::CleanupClass)
VELTO_IMPLEMENT_TRANSFER(NetworkView)

template <class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
    transfer.TransferWithTypeName(m_StateSynchronization, "m_StateSynchronization", "int");
    TRANSFER(m_Observed);
    TRANSFER_WITH_FLAGS(m_ViewID, 16);
}

NetworkView::NetworkView(BaseAllocator* allocator, int32_t mode)
    : Behaviour(allocator, mode), m_ManagerNode(this), m_AllViewsNode(this)
{
}

NetworkView::~NetworkView()
{
    // Both nodes are members of this object, so they are unlinked before its memory goes and the
    // lists do not lead into it.
    m_ManagerNode.RemoveFromList();
    m_AllViewsNode.RemoveFromList();
}

// The list picked here decides whether RunSendCycle visits the view, as it walks only the
// synchronized ones. Lookups by ID search both lists.
void NetworkView::AddToManager()
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    if (m_StateSynchronization != 0)
        manager->AddSynchronizedView(m_ManagerNode);
    else
        manager->AddUnsynchronizedView(m_ManagerNode);
}

// Leaves m_AllViewsNode linked: the view is no longer sent or found by ID, yet NextSceneViewID
// still counts its ID as taken.
void NetworkView::RemoveFromManager()
{
    m_ManagerNode.RemoveFromList();
}

void NetworkView::AfterLoad(int32_t mode)
{
    Behaviour::AfterLoad(mode);
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (manager)
        manager->AddToAllViews(m_AllViewsNode);
    if (IsActive())
        AllocateSceneViewID();
    // Runs after AllocateSceneViewID, so a scene ID assigned there receives the level prefix as
    // well.
    if ((mode & kAfterLoadFromFile) != 0 && m_ViewID.IsScene() && manager)
        m_ViewID.levelPrefix = static_cast<uint32_t>(manager->GetLevelPrefix());
    // Comes last so that it overrides whatever ID the steps above left on a prefab.
    if (IsPrefab())
        m_ViewID = NetworkViewID::Allocated(0);
}

void NetworkView::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    // An observed object already set is kept. Without a game object the field stays null, which
    // ClassifyObserved treats as missing.
    if (m_Observed.Get() == nullptr)
    {
        if (Velto::GameObject* gameObject = GetGameObject())
            m_Observed = gameObject->QueryComponent<Transform>();
    }
}

// Gives the view a scene ID, or repairs the one it has, only while the world is not running. A new
// ID is one above the largest listed: with 1, 2 and 5 in use it is 6, and gaps are not filled.
void NetworkView::AllocateSceneViewID()
{
    if (IsWorldRunning())
        return;
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    if (m_ViewID.IsUnassigned())
    {
        if (manager->GetDebugLevel() > 0)
            LogMessageString("Allocating scene view ID to new object", 0, "Runtime/Network/NetworkView", 0,
                             kLogEngineInfo, GetInstanceID(), 0);
        m_ViewID = manager->NextSceneViewID();
    }
    else
    {
        // A nonzero scene ID that no other view in the two lookup lists holds comes back
        // unchanged; anything else is replaced by the next free one.
        m_ViewID = manager->FixInvalidSceneViewID(*this, m_ViewID);
    }
}

bool NetworkView::SetGroup(int32_t group)
{
    // A group past 31 names no bit of a player's group masks: its calls
    // could be neither buffered nor removed.
    if (!NetworkManager::IsGroupNumber(group))
    {
        if (NetworkManager* manager = GetNetworkManagerOrNull())
            manager->LogError(this, "A network view's group cannot be %d: groups are 0 to 31.", group);
        return false;
    }
    m_Group = group;
    return true;
}

// Derives the owner from the ID: this peer's own address if the ID is its own, the owning player's
// address on a server, and zero otherwise. OnStateUpdate relies on that zero to tell a client's
// own views from those of others, so ID and owner must change together.
void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (manager)
    {
        manager->LogDebug(this, "Assigning a view ID: old view ID '%s', new view ID '%s'\n",
                          m_ViewID.ToString().c_str(), viewID.ToString().c_str());
        if (manager->IsMine(viewID))
            m_Owner = manager->GetPeer().GetOwnAddress();
        else if (manager->IsServer())
            m_Owner = manager->GetPlayerAddress(manager->OwnerOf(viewID));
        else
            m_Owner.binaryAddress = 0;
        // Existing entries keep their value and new ones start in scope: two slots holding false
        // and true, resized to three, become false, true, true. Entries past the slot count are
        // dropped.
        m_Scope.resize(static_cast<size_t>(manager->GetPlayerSlotCount()), true);
    }
    // Assigned last because the log line above still needs the old ID. Without a manager the ID is
    // taken all the same, while owner and scope stay as they were.
    m_ViewID = viewID;
}

void NetworkView::SetScope(int32_t playerSlot, bool inScope)
{
    if (playerSlot < 0)
        return;
    const size_t index = static_cast<size_t>(playerSlot);
    const bool grown = index >= m_Scope.size();
    // With two slots known, setting slot 4 also creates slots 2 and 3, out of scope until they are
    // set themselves.
    if (grown)
        m_Scope.resize(index + 1, false);
    m_Scope[index] = inScope;
    if (NetworkManager* manager = GetNetworkManagerOrNull())
        manager->LogInfo(this,
                         grown ? "New scope index %d is now %s scope for %s" : "Scope index %d is now %s scope for %s",
                         playerSlot, inScope ? "in" : "out of", m_ViewID.ToString().c_str());
}

bool NetworkView::IsInScope(int32_t playerSlot)
{
    if (playerSlot < 0)
        return false;
    if (static_cast<size_t>(playerSlot) < m_Scope.size())
        return m_Scope[static_cast<size_t>(playerSlot)];
    // Not a pure query: the first question about an unknown slot records it as in scope and grows
    // the list, so the answer is the same next time.
    SetScope(playerSlot, true);
    return true;
}

void NetworkView::MarkInitialStateSent(int32_t playerSlot, bool sent)
{
    if (playerSlot < 0)
        return;
    const size_t index = static_cast<size_t>(playerSlot);
    if (index < m_InitialStateSent.size())
    {
        m_InitialStateSent[index] = sent;
        if (NetworkManager* manager = GetNetworkManagerOrNull())
            manager->LogInfo(this, "Initial state being sent to index %d", playerSlot);
        return;
    }
    // An unknown slot already counts as not sent in WasInitialStateSent, so clearing it needs no
    // growth.
    if (!sent)
        return;
    m_InitialStateSent.resize(index + 1, false);
    m_InitialStateSent[index] = true;
}

bool NetworkView::WasInitialStateSent(int32_t playerSlot) const
{
    return playerSlot >= 0 && static_cast<size_t>(playerSlot) < m_InitialStateSent.size() &&
           m_InitialStateSent[static_cast<size_t>(playerSlot)];
}

namespace
{
// Selects the serializer for both directions. Without Mono support kScript does not arise, and a
// script is classified as kUnsupported.
enum class ObservedKind
{
    kMissing,
    kRigidbody,
    kTransform,
    kAnimation,
    kScript,
    kUnsupported,
};

// The first kind the object is, in the order the state is tried.
ObservedKind ClassifyObserved(const Object* observed)
{
    if (!observed)
        return ObservedKind::kMissing;
    if (Object::IsDerivedFrom(observed, CLASS_Rigidbody))
        return ObservedKind::kRigidbody;
    if (Object::IsDerivedFrom(observed, CLASS_Transform))
        return ObservedKind::kTransform;
    if (Object::IsDerivedFrom(observed, CLASS_Animation))
        return ObservedKind::kAnimation;
#if VELTO_WITH_MONO
    if (Object::IsDerivedFrom(observed, CLASS_MonoBehaviour))
        return ObservedKind::kScript;
#endif
    return ObservedKind::kUnsupported;
}

// The casts are unchecked: kind must come from ClassifyObserved on this same object. The answer is
// false for a kind that has no serializer.
bool SerializeObservedKind(ObservedKind kind, Object& observed, StatePacker& packer, const NetworkMessageInfo& info)
{
    switch (kind)
    {
    case ObservedKind::kRigidbody: return SerializeRigidbodyState(static_cast<Rigidbody&>(observed), packer);
    case ObservedKind::kTransform: return SerializeTransformState(static_cast<Transform&>(observed), packer);
    case ObservedKind::kAnimation: return SerializeAnimationState(static_cast<Animation&>(observed), packer);
#if VELTO_WITH_MONO
    case ObservedKind::kScript: return SerializeScriptState(static_cast<MonoBehaviour&>(observed), packer, info);
#endif
    default: (void)info; return false;
    }
}

// What sendTo needs of a player once the sorting is done; the slot lets a failed send take back
// the initial-state mark.
struct StateRecipient
{
    SystemAddress address;
    bool relayed;
    int32_t slot;
};
} // namespace

// Writes a header and the observed component's state into the stream. The previous bytes are the
// base the state is coded against, and newState receives the record for the next round; unreliable
// updates pass null for both. False means no change or a failure, and the stream may hold a header
// by then.
bool NetworkView::SerializeObserved(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previous,
                                    size_t previousSize, int identifier)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return false;
    // SendState uses one stream for updates and then for initial states, so what the first pass
    // left has to go.
    stream.Reset();
    StateHeader header;
    header.proxied = manager->IsProxyEnabled() && manager->IsClient();
    header.timeMs = manager->GetPeer().GetTime();
    header.initial = identifier == kPacketStateInitial;
    header.viewID = m_ViewID;
    if (!WriteStateHeader(stream, header))
        return false;

    StatePacker packer(stream, newState, previous, previousSize, false);
    NetworkMessageInfo info;
    // The state is being written locally, so there is no sending player and no timestamp to report
    // to a script.
    info.timestamp = -1.0;
    info.sender = kNoPlayer;
    info.viewID = m_ViewID;
    Object* observed = m_Observed.Get();
    const ObservedKind kind = ClassifyObserved(observed);
    if (kind == ObservedKind::kMissing)
        return false;
    if (kind == ObservedKind::kUnsupported)
    {
        manager->LogError(this,
                          "Network View synchronization of  %s is not supported. Pack the state manually from a "
                          "script.",
                          Object::ClassNameOf(observed).c_str());
        return false;
    }
    SerializeObservedKind(kind, *observed, packer, info);
    return packer.HasChanged();
}

void NetworkView::SendState(const SystemAddress& address, bool broadcast)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    NetworkPeer& peer = manager->GetPeer();
    const bool client = manager->IsClient();
    const uint32_t groupBit = 1u << (m_Group & 31);

    // A copy: nothing here may change the list, but a script reached through
    // a serializer could.
    const std::vector<NetworkPlayerRecord> players = manager->GetPlayers();
    std::vector<StateRecipient> updates;
    std::vector<StateRecipient> initials;
    for (const NetworkPlayerRecord& player : players)
    {
        // In a broadcast the address is the one left out, so an owner does not get its own state
        // back; otherwise it is the only one served.
        const bool matches = broadcast ? !(player.address == address) : player.address == address;
        // A client skips the address and group tests and goes by scope alone. IsInScope stands
        // last because it may record a slot, which should not happen for a player the other tests
        // rule out.
        if (!(((matches && (player.sendingGroups & groupBit) != 0) || client) && IsInScope(player.playerSlot)))
            continue;
        const StateRecipient recipient{player.address, player.relayedThroughProxy, player.playerSlot};
        if (WasInitialStateSent(player.playerSlot))
        {
            updates.push_back(recipient);
        }
        else
        {
            initials.push_back(recipient);
            // Marked as listed: whatever the send does, the next cycle codes
            // updates against the record this one leaves.
            MarkInitialStateSent(player.playerSlot, true);
        }
    }

    // Mode 1 codes updates against m_LastSentState and needs them all to arrive in order. Any
    // other mode sends updates that depend on no earlier one.
    const bool reliable = m_StateSynchronization == 1;
    const char* broadcastText = broadcast ? "on" : "off";
    BitStream stream;
    std::vector<uint8_t> relayed;
    // A player's view's states are that player's doing: one its lane to a
    // recipient refuses is its own excess, no line; the server's own that
    // fails counts against the recipient's budget (it fell behind or left).
    const bool caused = !manager->GetCause().IsUnassigned();
    // Sends whatever the shared stream holds at the moment of the call, so it is valid only after
    // the SerializeObserved meant for these recipients and before the next one.
    auto sendTo = [&](const StateRecipient& recipient, PacketReliability reliability, bool initial) {
        std::optional<NetworkManager::CauseScope> mislabelled;
        if (VELTO_FAULT(kCauseMislabelled) && manager->FindPlayer(manager->GetCause()) != nullptr)
            mislabelled.emplace(*manager, recipient.address);
        bool sent;
        if (recipient.relayed)
        {
            manager->LogDebug(this,
                              initial ? "Sending initial state relay message through proxy, destination is %s"
                                      : "Sending state update relay message through proxy, destination is %s",
                              NetworkAddressToString(recipient.address).c_str());
            // The packet itself goes to the proxy; the player's address travels inside the
            // message.
            BuildProxyRelayedState(relayed, recipient.address, stream.GetData(), stream.GetNumberOfBytesUsed());
            sent = peer.Send(relayed.data(), relayed.size(), PacketPriority::kHigh, reliability, 0,
                             manager->GetProxyAddress(), false);
            if (!sent && !caused && manager->MayLogAboutPeer(recipient.address))
                manager->LogError(this, initial ? "Failed to send relayed initial update"
                                                : "Failed to send relayed state update");
        }
        else
        {
            // A send fails when the recipient falls behind (or has just gone):
            // its lines count against its own budget. An unreliable update
            // replaces one of this view still waiting for the recipient.
            const NetworkManager::SubjectScope subject(*manager, SendSubject::Role::kUpdates, &m_ViewID,
                                                       reliability == PacketReliability::kUnreliableSequenced ? 1 : 0);
            sent = peer.Send(stream, PacketPriority::kHigh, reliability, 0, recipient.address, false);
            if (!sent && !caused && manager->MayLogAboutPeer(recipient.address))
                manager->LogError(this, initial ? "Failed to send initial update" : "Failed to send state update");
        }
        // A reliable state that did not go leaves the recipient's record
        // behind the one the next update is coded against: it gets a whole
        // initial state next.
        if (!sent && reliability != PacketReliability::kUnreliableSequenced)
            MarkInitialStateSent(recipient.slot, false);
    };

    // Updates must go before initial states, because the block below replaces the record they are
    // coded against. Say A and B hold S1, C is new and the component is now at S2: A and B get the
    // step from S1 to S2, C then gets S2 whole, and the next update can be coded against S2 for
    // all three.
    if (!updates.empty())
    {
        bool changed;
        if (reliable)
            changed = SerializeObserved(stream, &m_NewState, m_LastSentState.data(), m_LastSentState.size(),
                                        kPacketStateUpdate);
        else
            changed = SerializeObserved(stream, nullptr, nullptr, 0, kPacketStateUpdate);
        if (changed)
        {
            // A reliable update builds on the one before it, so none may be lost or reordered. An
            // unreliable one stands alone, and a later one makes up for its loss.
            const PacketReliability reliability =
                reliable ? PacketReliability::kReliableOrdered : PacketReliability::kUnreliableSequenced;
            for (const StateRecipient& recipient : updates)
                sendTo(recipient, reliability, false);
            manager->LogDebug(this, "Sending generic state update, broadcast %s, view ID '%s'\n", broadcastText,
                              m_ViewID.ToString().c_str());
            // The record advances only when there was a change to send, even if a recipient's send
            // failed; sendTo has then marked that one for a whole initial state. Swapping keeps
            // the old buffer as the next scratch space without a copy.
            if (reliable)
                m_LastSentState.swap(m_NewState);
            else
                m_LastSentState.clear();
        }
    }

    if (!initials.empty())
    {
        // No previous record is passed, so the state can be decoded by a peer that has nothing
        // yet.
        SerializeObserved(stream, reliable ? &m_NewState : nullptr, nullptr, 0, kPacketStateInitial);
        // Reliable even for views with unreliable updates: the slot is already marked as served,
        // so a lost initial state would not be repeated.
        for (const StateRecipient& recipient : initials)
            sendTo(recipient, PacketReliability::kReliableOrdered, true);
        manager->LogDebug(this, "Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcastText,
                          m_ViewID.ToString().c_str());
        if (reliable)
            m_LastSentState.swap(m_NewState);
        else
            m_LastSentState.clear();
    }
}

// Decodes a state into the observed component with the record SendState's counterpart assumes.
// Both ends need the same synchronization mode, since it decides whether an update is read against
// m_LastReceivedState or against an empty record.
void NetworkView::ReceiveState(BitStream& stream, const NetworkMessageInfo& info, int identifier)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    const bool initial = identifier == kPacketStateInitial;
    const bool reliable = m_StateSynchronization == 1;
    // The message info holds a player number, while refusals and log budgets are kept by address.
    const SystemAddress sender = manager->GetPlayerAddress(info.sender);
    // Without an initial state there is no base to decode a reliable update against. Unreliable
    // views have no such need and may take an update first.
    if (!initial && reliable && !m_HasReceivedInitialState)
    {
        // Updates come after the initial state on one ordered channel: a
        // well-behaved peer never sends one first.
        manager->RefusePeerMessage(sender, this,
                                   "Received state update for view ID %s but no initial state has ever been sent. "
                                   "Ignoring message.\n",
                                   m_ViewID.ToString().c_str());
        return;
    }

    Object* observed = m_Observed.Get();
    const ObservedKind kind = ClassifyObserved(observed);
    // An initial state is coded against an empty record. The record is only
    // replaced once the state has been taken, so a refused one leaves it.
    bool refused = false;
    // Both answers are carried out of the block because the packer ends with it, and so no longer
    // refers to m_NewState when that is swapped below.
    bool readFailed = false;
    {
        // The final true makes the packer read, where SerializeObserved passes false to write. An
        // initial state ignores any record held from before.
        StatePacker packer(stream, reliable ? &m_NewState : nullptr, initial ? nullptr : m_LastReceivedState.data(),
                           initial ? 0 : m_LastReceivedState.size(), true);
        // Every state a peer sends such a view finds it so: logged within the peer's quota.
        if (kind == ObservedKind::kMissing)
        {
            if (manager->MayLogAboutPeer(sender))
                LogMessageString("Receiving state for an object whose network view exists but the observed object no "
                                 "longer exists",
                                 0, "Runtime/Network/NetworkView", 0, kLogEngineInfo, GetInstanceID(), 0);
        }
        else if (kind == ObservedKind::kUnsupported)
        {
            if (manager->MayLogAboutPeer(sender))
                manager->LogError(this, "Network View synchronization error. Received packet but the observed class "
                                        "is not supported as a synchronization type");
        }
        else
            SerializeObservedKind(kind, *observed, packer, info);
        refused = packer.IsRefused();
        readFailed = !packer.IsOk();
    }
    // Tested before the read failure, so a state with bad values gets its own message and not the
    // one for malformed data.
    if (refused)
    {
        // A peer's values that are not finite: the update is dropped whole.
        manager->CountRefusal(sender);
        // Later refusals for this view are still counted against the sender but write no further
        // line here.
        if (!m_RefusalLogged)
        {
            m_RefusalLogged = true;
            manager->LogError(this,
                              "Refused a state for view ID %s from player %d: it holds a value that is not "
                              "finite",
                              m_ViewID.ToString().c_str(), info.sender);
        }
        return;
    }
    if (readFailed)
    {
        // Cut short: the serializers applied nothing, and the record stays
        // what both ends last agreed on.
        manager->RefusePeerMessage(sender, this, "Malformed state update for view ID %s from %s ignored.",
                                   m_ViewID.ToString().c_str(), NetworkAddressToString(sender).c_str());
        return;
    }
    // Set only after the state was read in full, so a refused or truncated initial state does not
    // open the way for reliable updates.
    if (initial)
        m_HasReceivedInitialState = true;
    manager->LogDebug(this, "Received state update for view ID %s\n", m_ViewID.ToString().c_str());
    // The state just read becomes the base for the next update, and the old record's buffer
    // becomes scratch space.
    if (reliable)
        m_LastReceivedState.swap(m_NewState);
    else
        m_LastReceivedState.clear();
}

// ---- Remote calls

void NetworkView::PostInitializeClass()
{
#if VELTO_WITH_MONO
    // The hook is installed for as long as the class is in use; CleanupClass clears it so that no
    // registration calls into this library afterwards.
    SetScriptRPCRegistrationHook(&AddScriptRPCName);
#endif
}

void NetworkView::CleanupClass()
{
#if VELTO_WITH_MONO
    SetScriptRPCRegistrationHook(nullptr);
#endif
}

// Leads a call to one of two ends: a server relays it to a single player, or PerformRPC handles it
// and the scripts on the view's object then run it. A call that fails a check on the way is
// dropped.
void NetworkView::OnReceiveRPC(const RPCParameters& parameters)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (!manager)
        return;
    const char* name = parameters.functionName.c_str();
    // Read where it lies: exactly the call's bits, passed on as they are.
    BitStream call(parameters.input, parameters.numberOfBitsOfData, BitStream::kExactBits);
    ScriptRPCHeader header;
    if (!ReadScriptRPCHeader(call, header))
    {
        manager->RefusePeerMessage(parameters.sender, nullptr, "Malformed RPC call '%s' from %s ignored.", name,
                                   NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    const NetworkViewID& viewID = header.viewID;
    // The level is tested here because the address text would otherwise be built for every call,
    // logged or not.
    if (manager->GetDebugLevel() >= 2)
        manager->LogDebug(nullptr, "Received RPC '%s'- mode %d - sender %s", name,
                          static_cast<int>(GetScriptRPCTarget(header.mode)),
                          NetworkAddressToString(parameters.sender).c_str());
    // A server runs, relays and buffers the calls of its players only.
    if (manager->IsServer() && manager->GetPlayerNumber(parameters.sender) == kNoPlayer)
    {
        manager->RefusePeerMessage(parameters.sender, nullptr, "RPC '%s' from %s, which is not a player, was refused.",
                                   name, NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    // Settled before the view lookup, so a server can relay a call for a view it does not have
    // itself.
    if (header.relayToOne)
    {
        // Only a server passes a call on to one player; a client never relays.
        if (!manager->IsServer())
        {
            if (manager->MayLogAboutPeer(parameters.sender, 1))
                manager->LogInfo(nullptr,
                                 "RPC '%s' from %s asks this peer to relay it, which only a server does; ignored.",
                                 name, NetworkAddressToString(parameters.sender).c_str());
            return;
        }
        manager->LogDebug(nullptr, "Relaying RPC '%s' to player %d", name, header.target);
        // The same call for the player alone: its relay bit cleared.
        ScriptRPCHeader forPlayer = header;
        // If the bit stayed set, the receiving client would take the call as a request to relay
        // and ignore it.
        forPlayer.relayToOne = false;
        // The header is written anew and the arguments follow from where header reading stopped.
        // They are copied as bits, since they need not begin on a byte boundary.
        BitStream relayed;
        WriteScriptRPCHeader(relayed, forPlayer);
        call.CopyUnreadBitsTo(relayed);
        // It keeps its place behind the making of the view it names.
        const NetworkManager::SubjectScope subject(*manager, SendSubject::Role::kNames, &viewID,
                                                   viewID.IsUnassigned() ? 0 : 1);
        manager->RelayRPC(parameters.functionName, relayed, header.target, parameters.sender);
        return;
    }
    NetworkView* view = manager->FindNetworkViewFor(parameters.sender, viewID);
    if (!view)
    {
        if (manager->MayLogAboutPeer(parameters.sender))
            manager->LogError(nullptr, "Could't invoke RPC function '%s' because the networkView '%s' doesn't exist",
                              name, viewID.ToString().c_str());
        return;
    }
    if (!manager->GetReceivingEnabled(parameters.sender, view->GetGroup()))
    {
        if (manager->MayLogAboutPeer(parameters.sender, 1))
            manager->LogInfo(view, "RPC %s is ignored since the group of the network view is disabled.", name);
        return;
    }
    // PerformRPC gets the call from its first bit, header included, while the scripts need only
    // the arguments. The offset is kept here, before the rewind, and restored afterwards.
    const size_t arguments = call.GetReadOffset();
    const uint64_t timestamp = static_cast<uint64_t>(parameters.remoteTimestamp);
    call.ResetReadPointer();
    // The view may go while its call is passed on: its identifier is looked up again.
    const int32_t viewInstanceID = view->GetInstanceID();
    // A call the server refused to pass on is not run here either.
    if (!manager->PerformRPC(parameters.functionName, header.mode, viewID, view->GetGroup(),
                             parameters.hasTimestamp ? &timestamp : nullptr, parameters.sender, call))
        return;
    call.SetReadOffset(arguments);
#if VELTO_WITH_MONO
    // A pointer to a destroyed view cannot be tested, but its instance ID can: the lookup gives
    // null or a live object, and the class check guards the cast below.
    Object* live = Object::LookupInstanceID(viewInstanceID);
    if (!live || !Object::IsDerivedFrom(live, CLASS_NetworkView))
        return;
    view = static_cast<NetworkView*>(live);
    // Milliseconds become seconds, so 1500 arrives as 1.5; a call without a timestamp passes -1.0,
    // as OnStateUpdate does for states.
    if (Velto::GameObject* gameObject = view->GetGameObject())
        ReceiveScriptRPC(*gameObject, name, call, parameters.sender, viewID,
                         parameters.hasTimestamp ? static_cast<double>(timestamp) / 1000.0 : -1.0, *view);
#else
    (void)viewInstanceID;
#endif
}
