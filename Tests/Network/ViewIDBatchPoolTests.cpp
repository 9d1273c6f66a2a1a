// The view-ID batch pool on the server and on a client, its limits, and the
// networking library's registration.
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/ViewIDBatchPool.h"
#include "Runtime/Network/NetworkRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Network/NetworkMessageProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Checks the arithmetic and the ownership rules of the batch pool, where a batch's index times the
// batch size is its first id. A pool is driven either as the server, which grants batches and
// remembers who got them, or as a client, which records the batches it receives and takes other
// ids for the server's. Tests that count logged errors share one global counter, reset and hooked
// to the log by a scope object. The last test checks that registration declares the engine
// classes.
int gRefusals = 0;
void CountRefusal(KitLogLevel level, const std::string&)
{
    // The comparison adds 1 for an error and 0 for another level, so warnings leave the count
    // alone.
    gRefusals += level == KitLogLevel::kError;
}

// Declare it first in a test: the count then starts at zero, and the sink is replaced even when an
// ASSERT returns early.
struct CountedRefusals
{
    CountedRefusals()
    {
        gRefusals = 0;
        SetKitLogSink(&CountRefusal);
    }
    ~CountedRefusals() { SetKitLogSink(nullptr); }
};

TEST(ViewIDBatchPool, DefaultsAndTheBatchCountForAReserve)
{
    ViewIDBatchPool pool;
    EXPECT_EQ(pool.GetBatchSize(), 50);
    EXPECT_EQ(pool.GetMinimumAvailable(), 100);
    EXPECT_EQ(pool.GetServerPlayer(), 0);
    EXPECT_EQ(pool.GetOwnPlayer(), kNoPlayer);
    EXPECT_EQ(pool.GetOutstandingRequests(), 0);

    // Batches are rounded up: a reserve of 101 at 50 each needs 3, since two cover only 100. A
    // size of 0 gives 0 batches.
    const struct
    {
        int32_t reserve, size, batches;
    } cases[] = {{100, 50, 2}, {101, 50, 3}, {1, 50, 1}, {50, 50, 1}, {51, 50, 2}, {100, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ViewIDBatchPool::BatchCountForReserve(c.reserve, c.size), c.batches) << c.reserve << "/" << c.size;
}

TEST(ViewIDBatchPool, TheServerGrantsBatchesInOrderAndKnowsTheirOwners)
{
    ViewIDBatchPool server;
    // The arguments are batch size, minimum available, server player and own player; the last two
    // are equal here, so this pool plays the server.
    server.Configure(50, 100, 0, 0);
    EXPECT_EQ(server.GrantBatch(1), 0);
    EXPECT_EQ(server.GrantBatch(2), 1);
    EXPECT_EQ(server.GrantBatch(1), 2);

    // The cases sit on batch edges: 49 / 50 is batch 0 (player 1), 50 / 50 is batch 1 (player 2),
    // and 150 falls in batch 3, not granted yet. Scene ids are the server's even where the number
    // lies in a granted batch, as 5 does.
    const struct
    {
        NetworkViewID viewID;
        NetworkPlayer owner;
    } cases[] = {
        {NetworkViewID::Allocated(0), 1},   {NetworkViewID::Allocated(49), 1},
        {NetworkViewID::Allocated(50), 2},  {NetworkViewID::Allocated(99), 2},
        {NetworkViewID::Allocated(100), 1}, {NetworkViewID::Allocated(150), kNoPlayer},
        {NetworkViewID::Scene(5), 0},       {NetworkViewID::Scene(100000), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server.OwnerOf(c.viewID), c.owner) << c.viewID.ToString();
    EXPECT_TRUE(server.IsMine(NetworkViewID::Scene(5)));
    EXPECT_FALSE(server.IsMine(NetworkViewID::Allocated(0)));

    // Only the last batch granted can be given back (an earlier one may be
    // held already); it is then granted again.
    EXPECT_FALSE(server.GiveBack(1));
    EXPECT_FALSE(server.GiveBack(3));
    EXPECT_TRUE(server.GiveBack(2));
    EXPECT_EQ(server.OwnerOf(NetworkViewID::Allocated(100)), kNoPlayer);
    // Index 2 was player 1's before; the new grant must replace the owner as well as reuse the
    // index.
    EXPECT_EQ(server.GrantBatch(2), 2);
    EXPECT_EQ(server.OwnerOf(NetworkViewID::Allocated(100)), 2);
}

TEST(ViewIDBatchPool, AClientOwnsWhatItReceivedAndTheServerTheRest)
{
    ViewIDBatchPool client;
    client.Configure(50, 100, 0, 3);
    ASSERT_TRUE(client.AddReceivedBatch(1));
    ASSERT_TRUE(client.AddReceivedBatch(4));
    // Each pair is a first id and a count: batch 1 starts at 1 * 50, batch 4 at 4 * 50.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{50, 50}, {200, 50}};
    EXPECT_EQ(client.GetAvailableRanges(), ranges);

    EXPECT_EQ(client.OwnerOf(NetworkViewID::Allocated(50)), 3);
    EXPECT_EQ(client.OwnerOf(NetworkViewID::Allocated(99)), 3);
    EXPECT_EQ(client.OwnerOf(NetworkViewID::Allocated(249)), 3);
    // Id 100 is in batch 2, which this client never received, so it answers with the server, where
    // a server's pool would say kNoPlayer.
    EXPECT_EQ(client.OwnerOf(NetworkViewID::Allocated(100)), 0);
    EXPECT_EQ(client.OwnerOf(NetworkViewID::Allocated(10)), 0);
    // Allocated id 60 is this client's, so the kind of id decides here, not the number.
    EXPECT_EQ(client.OwnerOf(NetworkViewID::Scene(60)), 0);
    EXPECT_TRUE(client.IsMine(NetworkViewID::Allocated(60)));
    EXPECT_FALSE(client.IsMine(NetworkViewID::Scene(60)));
}

TEST(ViewIDBatchPool, ConfiguringAgainForgetsEveryBatch)
{
    ViewIDBatchPool pool;
    pool.Configure(50, 100, 0, 0);
    pool.GrantBatch(1);
    pool.AddReceivedBatch(2);
    pool.SetOutstandingRequests(4);

    // Every value differs from the earlier ones, so a setting left over would show.
    ASSERT_TRUE(pool.Configure(20, 40, 7, 8));
    EXPECT_TRUE(pool.GetBatchOwners().empty());
    EXPECT_TRUE(pool.GetReceivedBatches().empty());
    EXPECT_TRUE(pool.GetAvailableRanges().empty());
    EXPECT_EQ(pool.GetOutstandingRequests(), 0);
    EXPECT_EQ(pool.GetBatchSize(), 20);
    EXPECT_EQ(pool.GetMinimumAvailable(), 40);
    EXPECT_EQ(pool.GetServerPlayer(), 7);
    EXPECT_EQ(pool.GetOwnPlayer(), 8);
    // The per-player limit starts again too.
    EXPECT_EQ(pool.GrantBatch(1), 0);
}

TEST(ViewIDBatchPool, SizesAndIndicesFromPeersAreChecked)
{
    CountedRefusals log;
    ViewIDBatchPool pool;
    EXPECT_FALSE(pool.Configure(0, 100, 0, 1));
    EXPECT_FALSE(pool.Configure(-5, 100, 0, 1));
    EXPECT_EQ(pool.GetBatchSize(), 50) << "a refused size changes nothing";

    ASSERT_TRUE(pool.Configure(0x10000, 100, 0, 1));
    // 0x10000 * 0x10000 wraps to 0 in 32 bits; the ids would pass 0x1FFFFFFF.
    EXPECT_FALSE(pool.AddReceivedBatch(0x10000));
    EXPECT_TRUE(pool.AddReceivedBatch(0x1FFF)); // ids up to 0x1FFFFFFF
    // 0x2000 * 0x10000 is 0x20000000, one past the last id.
    EXPECT_FALSE(pool.AddReceivedBatch(0x2000));
    EXPECT_EQ(pool.GetReceivedBatches(), std::vector<uint32_t>{0x1FFF});
    // Two sizes and two indices were refused, each logging one error.
    EXPECT_EQ(gRefusals, 4);

    EXPECT_TRUE(ViewIDBatchPool::IsValidBatch(50, 0));
    EXPECT_FALSE(ViewIDBatchPool::IsValidBatch(0, 0));
    // One batch may span the whole id space, 0 to 0x1FFFFFFF; one id more is refused.
    EXPECT_TRUE(ViewIDBatchPool::IsValidBatch(0x20000000, 0));
    EXPECT_FALSE(ViewIDBatchPool::IsValidBatch(0x20000001, 0));
    EXPECT_TRUE(ViewIDBatchPool::IsValidBatch(1, 0x1FFFFFFF));
    EXPECT_FALSE(ViewIDBatchPool::IsValidBatch(1, 0x20000000));
}

TEST(ViewIDBatchPool, APlayerGetsAtMostAThousandBatches)
{
    CountedRefusals log;
    ViewIDBatchPool server;
    // With one id a batch, the grants stay far from the id limit and only the per-player limit can
    // refuse.
    server.Configure(1, 1, 0, 0);
    for (int i = 0; i < ViewIDBatchPool::kMaxBatchesPerPlayer; ++i)
        ASSERT_EQ(server.GrantBatch(1), i);
    EXPECT_EQ(server.GrantBatch(1), -1);
    EXPECT_EQ(server.GrantBatch(1), -1);
    // The refused grants used up no index: player 2 gets the one right after player 1's last.
    EXPECT_EQ(server.GrantBatch(2), ViewIDBatchPool::kMaxBatchesPerPlayer) << "other players still get theirs";
    EXPECT_EQ(gRefusals, 0) << "the caller logs, within the player's quota of lines";
}

TEST(NetworkRegistration, TheViewTheManagerAndTheMasterServerInterfaceAreDeclared)
{
    // This has to run before the queries below, which look up what it declared.
    InitializeEngineClassesForTests(&RegisterNetworkClasses, &DeclareNetworkTestClasses);
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_NetworkView));
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_NetworkManager));
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_MasterServerInterface));
    // The chain below ran: the GUI library's classes and the core's are real.
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_GameObject));
    EXPECT_TRUE(HasEngineClassDeclaration(CLASS_AudioSource));
}

} // namespace
