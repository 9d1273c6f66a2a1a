// Network instantiation and destruction: the built-in calls
// "__RPCNetworkInstantiate" and "__RPCNetworkDestroy", and the checks a
// server makes of a player's.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if VELTO_WITH_MONO
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#endif

namespace
{
bool AllFloatsFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// The views of the hierarchy: as many IDs as an instantiation of it names.
int32_t CountNetworkViews(Transform& transform)
{
    int32_t count = 0;
    if (Velto::GameObject* gameObject = transform.GetGameObject())
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
            if (Velto::Component* component = gameObject->GetComponentAtIndex(i))
                if (Object::IsDerivedFrom(component, CLASS_NetworkView))
                    ++count;
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            count += CountNetworkViews(*child);
    return count;
}

// Gives the views of the hierarchy, depth first, the next IDs; false when a
// view found none left.
bool AssignInstantiatedViewIDs(Transform& transform, const NetworkViewID* ids, int32_t count, int32_t& next)
{
    if (Velto::GameObject* gameObject = transform.GetGameObject())
    {
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Velto::Component* component = gameObject->GetComponentAtIndex(i);
            if (!component || !Object::IsDerivedFrom(component, CLASS_NetworkView))
                continue;
            if (next >= count)
                return false;
            static_cast<NetworkView*>(component)->SetViewID(ids[next++]);
        }
    }
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            if (!AssignInstantiatedViewIDs(*child, ids, count, next))
                return false;
    return true;
}

// The views of an object and its children, as its instantiation assigned them.
void CollectViewIDs(Transform& transform, std::vector<NetworkViewID>& views)
{
    if (Velto::GameObject* gameObject = transform.GetGameObject())
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Velto::Component* component = gameObject->GetComponentAtIndex(i);
            if (component && Object::IsDerivedFrom(component, CLASS_NetworkView))
                views.push_back(static_cast<NetworkView*>(component)->GetViewID());
        }
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            CollectViewIDs(*child, views);
}

} // namespace

void NetworkManager::OnRPCNetworkInstantiate(const RPCParameters& parameters)
{
    BitStream call(parameters.input, parameters.numberOfBitsOfData, BitStream::kExactBits);
    const uint64_t timestamp = static_cast<uint64_t>(parameters.remoteTimestamp);
    const uint64_t* stamp = parameters.hasTimestamp ? &timestamp : nullptr;
    uint32_t group = 0;
    if (!call.ReadUInt32(group))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    // A group outside 0 to 31 matches no mask: buffered, such a call would
    // outlive every RemoveRPCs.
    if (!IsGroupNumber(group))
    {
        RefusePeerMessage(parameters.sender, nullptr,
                          "Network.Instantiate from %s names group %u, outside 0 to 31; "
                          "refused.",
                          NetworkAddressToString(parameters.sender).c_str(), group);
        return;
    }
    if (!GetReceivingEnabled(parameters.sender, static_cast<int>(group)))
    {
        if (MayLogAboutPeer(parameters.sender, 1))
            LogInfo(nullptr, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A call whose arguments do not read is neither carried out nor passed on.
    call.ResetReadPointer();
    NetworkInstantiateArgs check;
    if (!ReadNetworkInstantiateArgs(call, check))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    if (IsServer() && !AcceptInstantiate(parameters.sender, check, call.GetNumberOfBytesUsed()))
        return;
    // What cannot be passed on to the others is not made here either.
    if (!MayRelayFor(parameters.sender, kRPCNetworkInstantiate, call.GetNumberOfBytesUsed(),
                     CountRelayRecipients(parameters.sender, static_cast<int32_t>(group))))
        return;
    // It waits in its player's lanes, charged to it: a player past its share
    // for any receiver (its lane to it full) has it refused for all, as a
    // limit a well-behaved game may reach (not counted toward closing).
    NetworkPlayer full = kNoPlayer;
    const bool ownSend = VELTO_FAULT(kInstantiationsChargeReceivers);
    if (IsServer() && !ownSend &&
        !HasRoomForAll(parameters.sender, static_cast<int32_t>(group), call.GetNumberOfBytesUsed(), full))
    {
        if (MayLogAboutPeer(parameters.sender))
            LogError(nullptr,
                     "Network.Instantiate from player %d was refused: what it sent player %d still waits for that "
                     "player to take it.",
                     GetPlayerNumber(parameters.sender), full);
        return;
    }
    call.ResetReadPointer();
    Velto::GameObject* clone =
        ReceiveNetworkInstantiate(call, parameters.sender, stamp ? static_cast<double>(timestamp) / 1000.0 : -1.0);
    if (IsServer())
    {
        // What the server could not make, no later player is sent either.
        if (!clone)
            return;
        m_Instantiated[GetPlayerNumber(parameters.sender)].push_back(clone->GetInstanceID());
    }
    call.ResetReadPointer();
    // It goes ahead of every call that names its views, in every lane.
    const SubjectScope subject(*this, SendSubject::Role::kMakes, check.viewIDs.data(), check.viewIDs.size());
    // Where an instantiation was the server's own send.
    const CauseScope cause(*this, ownSend ? kUnassignedSystemAddress : GetCause());
    PerformRPC(kRPCNetworkInstantiate, kRPCModeAll | kRPCModeFlagBuffered, NetworkViewID::Unassigned(),
               static_cast<int32_t>(group), stamp, parameters.sender, call);
}

bool NetworkManager::AcceptInstantiate(const SystemAddress& sender, const NetworkInstantiateArgs& args, size_t bytes)
{
    const NetworkPlayer player = GetPlayerNumber(sender);
    const std::string senderText = NetworkAddressToString(sender);
    if (player == kNoPlayer)
    {
        RefusePeerMessage(sender, nullptr, "Network.Instantiate from %s, which is not a player, was refused.",
                          senderText.c_str());
        return false;
    }
    // What the server cannot make it does not pass on or buffer either: the
    // other players would only fail at it too.
    const char* failure = nullptr;
    Object* selected = FindInstantiatedObject(args, failure);
    if (!selected)
    {
        RefusePeerMessage(sender, nullptr, "%s", failure);
        return false;
    }
    // One ID for each view: a call with fewer leaves views without an ID, one
    // with more names IDs no view takes.
    Velto::GameObject* root = DynamicCastToGameObject(selected);
    if (!root)
        if (Velto::Component* component = DynamicCastToComponent(selected))
            root = component->GetGameObject();
    Transform* rootTransform = root ? root->QueryComponent<Transform>() : nullptr;
    const int32_t views = rootTransform ? CountNetworkViews(*rootTransform) : 0;
    if (static_cast<size_t>(views) != args.viewIDs.size())
    {
        RefusePeerMessage(sender, nullptr,
                          "Network.Instantiate received non-matching number of view id's as contained in prefab");
        return false;
    }
    // A player names only IDs of its own batches that no view holds yet, each
    // once: an ID it does not own would plant a view where another's calls,
    // states and destruction go, and two views of one ID split them.
    for (auto it = args.viewIDs.begin(); it != args.viewIDs.end(); ++it)
    {
        const NetworkViewID& viewID = *it;
        const char* reason = nullptr;
        if (viewID.IsUnassigned() || OwnerOf(viewID) != player)
            reason = "which it does not own";
        else if (LookupNetworkView(viewID))
            reason = "which a view already holds";
        else if (std::find(args.viewIDs.begin(), it, viewID) != it)
            reason = "which it names more than once";
        if (reason)
        {
            RefusePeerMessage(sender, nullptr, "Network.Instantiate from player %d names view ID '%s', %s; refused.",
                              player, viewID.ToString().c_str(), reason);
            return false;
        }
    }
    if (!AllFloatsFinite(args.position, 3) || !AllFloatsFinite(args.rotation, 4))
    {
        RefusePeerMessage(sender, nullptr,
                          "Network.Instantiate from player %d at a position or rotation that is not finite was "
                          "refused.",
                          player);
        return false;
    }
    // Limits a well-behaved game may reach: refused, not held against the connection.
    if (CountLiveInstantiated(player) >= m_MaxInstantiatedPerPlayer)
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr,
                     "Network.Instantiate from player %d was refused: it has %d live instantiated objects, "
                     "the most allowed.",
                     player, m_MaxInstantiatedPerPlayer);
        return false;
    }
    // Every later player must see the object: one that cannot be buffered is not made.
    if (!HasBufferRoom(player, bytes, kRPCNetworkInstantiate))
    {
        if (MayLogAboutPeer(sender))
            LogError(nullptr, "Network.Instantiate from player %d was refused: its buffered calls are full.", player);
        return false;
    }
    return true;
}

int32_t NetworkManager::CountLiveInstantiated(NetworkPlayer player)
{
    auto found = m_Instantiated.find(player);
    if (found == m_Instantiated.end())
        return 0;
    std::erase_if(found->second, [](int32_t id) { return Object::LookupInstanceID(id) == nullptr; });
    return static_cast<int32_t>(found->second.size());
}

Object* NetworkManager::FindInstantiatedObject(const NetworkInstantiateArgs& args, const char*& failure) const
{
    GUID guid;
    for (int i = 0; i < 4; ++i)
        guid.data[i] = args.assetGUID[i];
    const auto entry = m_AssetToPrefab.find(guid);
    if (entry == m_AssetToPrefab.end())
    {
        failure = "Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
                  "project";
        return nullptr;
    }
    Velto::GameObject* prefab = entry->second.Get();
    if (!prefab)
    {
        failure = "Network.Instantiate sent component but found asset is not a prefab.";
        return nullptr;
    }
    if (args.componentIndex == 255)
        return prefab;
    if (args.componentIndex >= prefab->GetComponentCount())
    {
        failure = "Network.Instantiate component index is out of bounds.";
        return nullptr;
    }
    Object* component = prefab->GetComponentAtIndex(args.componentIndex);
    if (!component)
        failure = "Network.Instantiate component index is out of bounds.";
    return component;
}

Velto::GameObject* NetworkManager::ReceiveNetworkInstantiate(BitStream& stream, const SystemAddress& sender,
                                                             double timestamp)
{
    NetworkInstantiateArgs args;
    int32_t count = 0;
    // The IDs live on the stack unless there are many.
    constexpr size_t kStackViewIDBytes = 1999;
    NetworkViewID stackIDs[kStackViewIDBytes / sizeof(NetworkViewID)];
    std::vector<NetworkViewID> heapIDs;
    NetworkViewID* ids = stackIDs;
    bool read = ReadNetworkInstantiateHeader(stream, args, count);
    if (read && static_cast<size_t>(count) * sizeof(NetworkViewID) > kStackViewIDBytes)
    {
        heapIDs.resize(static_cast<size_t>(count));
        ids = heapIDs.data();
    }
    for (int32_t i = 0; read && i < count; ++i)
        read = ReadCompactViewID(stream, ids[i]);
    if (!read)
    {
        RefusePeerMessage(sender, nullptr, "Malformed Network.Instantiate from %s ignored.",
                          NetworkAddressToString(sender).c_str());
        return nullptr;
    }

    const char* failure = nullptr;
    Object* selected = FindInstantiatedObject(args, failure);
    if (!selected)
    {
        RefusePeerMessage(sender, nullptr, "%s", failure);
        return nullptr;
    }
    CloneRemapTable remap = MakeCloneRemapTable();
    Object* clone =
        CloneObjectAt(selected, Vector3f(args.position[0], args.position[1], args.position[2]),
                      Quaternionf(args.rotation[0], args.rotation[1], args.rotation[2], args.rotation[3]), remap);
    Velto::GameObject* gameObject = DynamicCastToGameObject(clone);
    if (!gameObject)
        if (Velto::Component* component = DynamicCastToComponent(clone))
            gameObject = component->GetGameObject();
    if (!gameObject)
        return nullptr;

    int32_t next = 0;
    int32_t left = count;
    if (Transform* root = gameObject->QueryComponent<Transform>())
        left = AssignInstantiatedViewIDs(*root, ids, count, next) ? count - next : -1;
    if (left != 0)
        LogError(nullptr, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    AwakeClonedObjects(remap);
#if VELTO_WITH_MONO
    CallOnNetworkInstantiate(*gameObject, sender, timestamp);
#else
    (void)timestamp;
#endif
    return gameObject;
}

void NetworkManager::OnRPCNetworkDestroy(const RPCParameters& parameters)
{
    BitStream call(parameters.input, parameters.numberOfBitsOfData, BitStream::kExactBits);
    NetworkViewID viewID;
    if (!ReadNetworkDestroyArgs(call, viewID))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Malformed Network.Destroy from %s ignored.",
                          NetworkAddressToString(parameters.sender).c_str());
        return;
    }
    LogDebug(nullptr, "Network destroying view ID '%s'", viewID.ToString().c_str());
    if (IsServer())
    {
        // A client destroys only what it owns.
        const NetworkPlayer from = GetPlayerNumber(parameters.sender);
        if (from == kNoPlayer || (OwnerOf(viewID) != from && !VELTO_FAULT(kDestroyAnyOwner)))
        {
            RefusePeerMessage(parameters.sender, nullptr,
                              "Network.Destroy of view ID '%s' from player %d, which does not own it, was refused.",
                              viewID.ToString().c_str(), from);
            return;
        }
    }
    int32_t group = 0;
    NetworkView* view = FindNetworkViewFor(parameters.sender, viewID);
    // What the destruction ends: every view of the object and its children.
    std::vector<NetworkViewID> ends;
    if (view)
    {
        group = view->GetGroup();
        if (Velto::GameObject* gameObject = view->GetGameObject())
            if (Transform* transform = gameObject->QueryComponent<Transform>())
                CollectViewIDs(*transform, ends);
    }
    if (ends.empty())
        ends.push_back(viewID);
    if (view)
    {
        if (Velto::GameObject* gameObject = view->GetGameObject())
        {
#if VELTO_WITH_MONO
            DestroyObjectFromScripting(gameObject->GetInstanceID(), 0.0f);
#else
            DestroyObjectChecked(gameObject);
#endif
        }
    }
    else if (MayLogAboutPeer(parameters.sender))
    {
        LogError(nullptr, "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                 viewID.ToString().c_str());
    }
    if (!IsServer())
        return;
    // A destruction of a view the server does not hold is not passed on: the
    // others hold none either (an honest peer may meet a view just
    // destroyed, so it is not counted). One of a view that exists always is,
    // in its player's lanes and charged to it, never held to their caps (its
    // live objects bound how many there are), after everything that names the
    // view before it.
    const bool ownSend = VELTO_FAULT(kDestructionsChargeReceivers);
    if (!view && !ownSend)
        return;
    call.ResetReadPointer();
    const SubjectScope subject(*this, SendSubject::Role::kEnds, ends.data(), ownSend ? 0 : ends.size());
    const CauseScope cause(*this, ownSend ? kUnassignedSystemAddress : GetCause());
    SendRPC(kRPCNetworkDestroy, call, PacketPriority::kHigh, parameters.sender, nullptr, group);
}
