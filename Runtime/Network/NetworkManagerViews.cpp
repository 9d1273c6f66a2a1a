// The network manager's views: lookup by view ID, scene view IDs, and the
// view-ID batches a server hands out and a client receives.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/NetworkManagerInternal.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"

#include <optional>

// ---- Views

NetworkView* NetworkManager::LookupNetworkView(const NetworkViewID& viewID) const
{
    for (const List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
    {
        List<NetworkView>& views = const_cast<List<NetworkView>&>(*list);
        for (ListNode<NetworkView>* node = views.begin(); node != views.end(); node = node->GetNext())
            if (node->GetData()->GetViewID() == viewID)
                return node->GetData();
    }
    return nullptr;
}

NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID) const
{
    NetworkView* view = LookupNetworkView(viewID);
    if (!view)
        LogError(nullptr, "View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
    return view;
}

NetworkView* NetworkManager::FindNetworkViewFor(const SystemAddress& sender, const NetworkViewID& viewID)
{
    NetworkView* view = LookupNetworkView(viewID);
    if (!view && MayLogAboutPeer(sender))
        LogError(nullptr, "View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str());
    return view;
}

NetworkViewID NetworkManager::NextSceneViewID() const
{
    uint32_t largest = 0;
    List<NetworkView>& views = const_cast<List<NetworkView>&>(m_AllViews);
    for (ListNode<NetworkView>* node = views.begin(); node != views.end(); node = node->GetNext())
    {
        const NetworkViewID& id = node->GetData()->GetViewID();
        if (id.IsScene() && id.id > largest)
            largest = id.id;
    }
    return NetworkViewID::Scene(largest + 1);
}

NetworkViewID NetworkManager::FixInvalidSceneViewID(const NetworkView& view, const NetworkViewID& viewID) const
{
    bool valid = viewID.IsScene() && viewID.id != 0;
    for (const List<NetworkView>* list : {&m_SynchronizedViews, &m_UnsynchronizedViews})
    {
        List<NetworkView>& views = const_cast<List<NetworkView>&>(*list);
        for (ListNode<NetworkView>* node = views.begin(); valid && node != views.end(); node = node->GetNext())
            if (node->GetData() != &view && node->GetData()->GetViewID() == viewID)
                valid = false;
    }
    if (valid)
        return viewID;
    LogMessageString(FormatString("Fixing invalid scene view ID %s", viewID.ToString().c_str()), 0,
                     kNetworkManagerSource, 0, kLogEngineInfo, view.GetInstanceID(), 0);
    return NextSceneViewID();
}

void NetworkManager::OnRequestViewIDBatch(const RPCParameters& parameters)
{
    if (!IsServer())
        return;
    const NetworkPlayer player = GetPlayerNumber(parameters.sender);
    if (player == kNoPlayer)
    {
        RefusePeerMessage(parameters.sender, nullptr,
                          "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const int32_t batch = m_BatchPool.GrantBatch(player);
    if (batch < 0)
    {
        RefusePeerMessage(parameters.sender, nullptr, "Refused another view ID batch to player %d", player);
        return;
    }
    BitStream arguments;
    WriteReceiveViewIDBatchArgs(arguments, static_cast<uint32_t>(batch));
    std::optional<CauseScope> own;
    if (VELTO_FAULT(kBatchAnswerOwn))
        own.emplace(*this, kUnassignedSystemAddress);
    if (m_Peer->RPC(kRPCReceiveViewIDBatch, &arguments, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                    parameters.sender, false, nullptr))
    {
        LogDebug(nullptr, "Sent batch %d of size %d to %d\n", batch, m_BatchPool.GetBatchSize(), player);
        return;
    }
    // Nothing went (its lane full of the replies it has not read, or its
    // connection gone): the batch goes back to the pool, so a player that
    // asks faster than it reads spends none of its batches nor anyone's ids.
    // The send's own answer decides, whatever refused it. The line is about
    // the requester's doing and draws on its address's budget; a well-behaved
    // player that fell behind may meet it, so it is not counted as a refusal.
    m_BatchPool.GiveBack(batch);
    if (VELTO_FAULT(kBatchLineUnbudgeted) || MayLogAboutPeer(parameters.sender))
        LogError(nullptr, "Failed to send RPC batch to client!");
}

void NetworkManager::OnReceiveViewIDBatch(const RPCParameters& parameters)
{
    BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
    uint32_t batch = 0;
    if (!IsClient() || !ReadReceiveViewIDBatchArgs(stream, batch) || !(parameters.sender == m_ServerAddress) ||
        !m_BatchPool.AddReceivedBatch(batch))
    {
        RefusePeerMessage(parameters.sender, nullptr, "Failed receiving RPC batch index");
        return;
    }
    m_BatchPool.SetOutstandingRequests(m_BatchPool.GetOutstandingRequests() - 1);
}
