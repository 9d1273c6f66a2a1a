#pragma once
// Allocated view IDs are handed out in batches: the server records which
// player owns each batch, a client the batches it received.

#include "Runtime/Network/Kit/NetworkIdentifiers.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class ViewIDBatchPool
{
public:
    // A client may ask for batches again and again; past this many the
    // server answers -1.
    static constexpr int32_t kMaxBatchesPerPlayer = 1000;

    ViewIDBatchPool() { Configure(50, 100, 0, kNoPlayer); }

    // Stores the values and forgets every batch (a client that reconnects
    // keeps none). A batch size of 0 or below is refused and logged, and
    // changes nothing.
    bool Configure(int32_t batchSize, int32_t minimumAvailable, NetworkPlayer serverPlayer, NetworkPlayer ownPlayer);

    // Server: the index of a new batch owned by `player`, or -1 (not logged)
    // when the player holds the most batches allowed or the ids would pass
    // what the wire form carries.
    int32_t GrantBatch(NetworkPlayer player);
    // Server: undoes the grant of `batch` when it is the last one granted
    // (its reply could not be sent): the next grant hands it out again and
    // its player's count drops. False, changing nothing, for any other.
    bool GiveBack(int32_t batch);
    // Client: records a batch the server sent; a batch whose ids pass what
    // the wire form carries is refused and logged.
    bool AddReceivedBatch(uint32_t batchIndex);

    // Whether batch `index` of `batchSize` ids lies wholly inside the
    // allocated ids the wire form carries.
    static bool IsValidBatch(int64_t batchSize, uint32_t batchIndex);
    // Batches a new client gets so that it holds `reserve` ids.
    static int32_t BatchCountForReserve(int32_t reserve, int32_t batchSize);

    // Scene IDs belong to the server; -1 for an allocated id past the
    // server's table.
    NetworkPlayer OwnerOf(const NetworkViewID& viewID) const;
    bool IsMine(const NetworkViewID& viewID) const { return OwnerOf(viewID) == m_OwnPlayer; }

    int32_t GetBatchSize() const { return m_BatchSize; }
    int32_t GetMinimumAvailable() const { return m_MinimumAvailable; }
    int32_t GetOutstandingRequests() const { return m_OutstandingRequests; }
    void SetOutstandingRequests(int32_t count) { m_OutstandingRequests = count; }
    NetworkPlayer GetOwnPlayer() const { return m_OwnPlayer; }
    NetworkPlayer GetServerPlayer() const { return m_ServerPlayer; }
    const std::vector<int32_t>& GetBatchOwners() const { return m_BatchOwners; }
    const std::vector<uint32_t>& GetReceivedBatches() const { return m_ReceivedBatches; }
    // (first id, count) per received batch.
    const std::vector<std::pair<uint32_t, uint32_t>>& GetAvailableRanges() const { return m_AvailableRanges; }

private:
    std::vector<int32_t> m_BatchOwners;
    std::vector<uint32_t> m_ReceivedBatches;
    std::vector<std::pair<uint32_t, uint32_t>> m_AvailableRanges;
    std::unordered_map<NetworkPlayer, int32_t> m_BatchesPerPlayer;
    int32_t m_BatchSize = 50;
    int32_t m_MinimumAvailable = 100;
    int32_t m_OutstandingRequests = 0;
    NetworkPlayer m_OwnPlayer = kNoPlayer;
    NetworkPlayer m_ServerPlayer = 0;
};
