#include "Runtime/Network/NetworkView.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

VELTO_IMPLEMENT_CLASS(NetworkView)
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
    m_ManagerNode.RemoveFromList();
    m_AllViewsNode.RemoveFromList();
}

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
    if ((mode & kAfterLoadFromFile) != 0 && m_ViewID.IsScene() && manager)
        m_ViewID.levelPrefix = static_cast<uint32_t>(manager->GetLevelPrefix());
    if (IsPrefab())
        m_ViewID = NetworkViewID::Allocated(0);
}

void NetworkView::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    if (m_Observed.Get() == nullptr)
    {
        if (Velto::GameObject* gameObject = GetGameObject())
            m_Observed = gameObject->QueryComponent<Transform>();
    }
}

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
        m_ViewID = manager->FixInvalidSceneViewID(*this, m_ViewID);
    }
}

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
        m_Scope.resize(static_cast<size_t>(manager->GetPlayerSlotCount()), true);
    }
    m_ViewID = viewID;
}

void NetworkView::SetScope(int32_t playerSlot, bool inScope)
{
    if (playerSlot < 0)
        return;
    const size_t index = static_cast<size_t>(playerSlot);
    const bool grown = index >= m_Scope.size();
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

void NetworkView::SendState(const SystemAddress& /*address*/, bool /*broadcast*/)
{
}

void NetworkView::ReceiveState(BitStream& /*stream*/, const NetworkMessageInfo& /*info*/, int /*identifier*/)
{
}
