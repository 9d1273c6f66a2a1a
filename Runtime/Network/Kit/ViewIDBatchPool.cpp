/*
 * Tracks which player owns each block of view IDs. A batch index times the batch size gives the
 * batch's first ID, so ownership comes from a division. The server appends to m_BatchOwners
 * through GrantBatch, while a client records what it was sent through AddReceivedBatch; OwnerOf
 * picks its lookup by whether any batch was received. Configure must set the batch size first,
 * since it gives meaning to every stored index.
 */
#include "Runtime/Network/Kit/ViewIDBatchPool.h"

#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

bool ViewIDBatchPool::Configure(int32_t batchSize, int32_t minimumAvailable, NetworkPlayer serverPlayer,
                                NetworkPlayer ownPlayer)
{
    if (batchSize <= 0)
    {
        KitLog(KitLogLevel::kError, FormatString("Refused a view ID batch size of %d", batchSize));
        return false;
    }
    m_BatchSize = batchSize;
    m_MinimumAvailable = minimumAvailable;
    m_ServerPlayer = serverPlayer;
    m_OwnPlayer = ownPlayer;
    m_BatchOwners.clear();
    m_ReceivedBatches.clear();
    m_AvailableRanges.clear();
    m_BatchesPerPlayer.clear();
    m_OutstandingRequests = 0;
    return true;
}

bool ViewIDBatchPool::IsValidBatch(int64_t batchSize, uint32_t batchIndex)
{
    // 64-bit: index times size passes 32 bits long before it is refused.
    return batchSize > 0 && (int64_t(batchIndex) + 1) * batchSize - 1 <= int64_t(kMaxAllocatedViewID);
}

int32_t ViewIDBatchPool::BatchCountForReserve(int32_t reserve, int32_t batchSize)
{
    if (batchSize <= 0)
        return 0;
    // Rounds up: with size 50, a reserve of 100 gives 99 / 50 + 1 = 2 batches and 101 gives 3. A
    // reserve of 0 still gives 1.
    return (reserve - 1) / batchSize + 1;
}

int32_t ViewIDBatchPool::GrantBatch(NetworkPlayer player)
{
    int32_t& granted = m_BatchesPerPlayer[player];
    // The next index is the table's length, so indexes stay dense and m_BatchOwners[index] is the
    // owner.
    const uint32_t index = static_cast<uint32_t>(m_BatchOwners.size());
    // The caller logs: a player's request is one of its connection's lines.
    if (granted >= kMaxBatchesPerPlayer || !IsValidBatch(m_BatchSize, index))
        return -1;
    ++granted;
    m_BatchOwners.push_back(player);
    return static_cast<int32_t>(index);
}

bool ViewIDBatchPool::GiveBack(int32_t batch)
{
    // Only the last: one granted before it may be held by a client already.
    if (batch < 0 || m_BatchOwners.empty() || static_cast<size_t>(batch) + 1 != m_BatchOwners.size())
        return false;
    auto granted = m_BatchesPerPlayer.find(m_BatchOwners.back());
    if (granted != m_BatchesPerPlayer.end() && granted->second > 0)
        --granted->second;
    m_BatchOwners.pop_back();
    return true;
}

bool ViewIDBatchPool::AddReceivedBatch(uint32_t batchIndex)
{
    if (!IsValidBatch(m_BatchSize, batchIndex))
    {
        KitLog(KitLogLevel::kError,
               FormatString("Refused view ID batch %u of size %d: its ids pass the largest allocated id", batchIndex,
                            m_BatchSize));
        return false;
    }
    m_ReceivedBatches.push_back(batchIndex);
    // Batch 3 of size 50 becomes the range (150, 50), IDs 150 to 199. IsValidBatch has already
    // ruled out a product past 32 bits.
    m_AvailableRanges.emplace_back(batchIndex * static_cast<uint32_t>(m_BatchSize), static_cast<uint32_t>(m_BatchSize));
    return true;
}

NetworkPlayer ViewIDBatchPool::OwnerOf(const NetworkViewID& viewID) const
{
    if (viewID.type == NetworkViewID::kScene)
        return m_ServerPlayer;
    // With size 50, ID 120 falls in batch 2. Configure keeps the size above 0, so the division is
    // defined.
    const uint32_t batch = viewID.id / static_cast<uint32_t>(m_BatchSize);
    if (m_ReceivedBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : kNoPlayer;
    const bool received =
        std::find(m_ReceivedBatches.begin(), m_ReceivedBatches.end(), batch) != m_ReceivedBatches.end();
    // A client knows only its own batches, so any other allocated ID counts as the server's.
    return received ? m_OwnPlayer : m_ServerPlayer;
}
