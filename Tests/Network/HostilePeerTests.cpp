// A hostile peer against a real server: velto-netpeer serves on loopback and
// a client of the test's own, speaking ENet and the kit's handshake, joins it
// as a player and sends what a well-behaved engine never would. Each case of
// the table then checks the server's clones, its buffer, its memory and its
// log, and that a well-behaved engine still connects and receives state.
// Everything goes to 127.0.0.1 (the server) from loopback addresses; every
// loop is bounded by a count.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/BareConnect.h"
#include "Tests/Network/HostilePlayers.h"
#include "Tests/Network/NetPeerHarness.h"

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// The well-behaved engine that joins after each attack.
constexpr const char* kNewcomerHost = "127.0.0.3";

// Under the address sanitizer freed blocks wait in its quarantine before the
// allocator may hand their pages back: what it holds at most in resident
// memory, from the options the engines run with (0 without). Its size counts
// the blocks' own bytes; each also keeps its redzones and its shadow, and
// calls of 1 KB relayed to slow readers measured 1.25-1.45 times the size.
long QuarantineKilobytes()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    const char* found = options != nullptr ? std::strstr(options, "quarantine_size_mb=") : nullptr;
    return found != nullptr ? std::atol(found + std::strlen("quarantine_size_mb=")) * 1024 * 3 / 2 : 0;
}

long ResidentKilobytes(NetPeerProcess& peer)
{
    return std::atol(NetPeerProcess::ValueAfter(peer.Run("memory"), "memory ").c_str());
}

int BufferedCalls(NetPeerProcess& peer)
{
    return std::atoi(NetPeerProcess::ValueAfter(peer.Run("buffer"), "buffer ").c_str());
}

int Clones(NetPeerProcess& peer)
{
    return std::atoi(NetPeerProcess::ValueAfter(peer.Run("objects NetPrefab(Clone)"), "objects ").c_str());
}

// Sends an instantiation of the net-views prefab (two views) as `player`.
void Instantiate(HostilePlayer& player, const std::vector<NetworkViewID>& ids, float x, float y, float z,
                 const float (&rotation)[4] = {0, 0, 0, 1})
{
    NetworkInstantiateArgs args;
    args.assetGUID[0] = 1;
    args.assetGUID[1] = 2;
    args.assetGUID[2] = 3;
    args.assetGUID[3] = 4;
    args.position[0] = x;
    args.position[1] = y;
    args.position[2] = z;
    for (int i = 0; i < 4; ++i)
        args.rotation[i] = rotation[i];
    args.viewIDs = ids;
    BitStream stream;
    WriteNetworkInstantiateArgs(stream, args);
    player.Call(kRPCNetworkInstantiate, stream);
}

// Sockets that send bare connects from `host` to the server and never
// answer; closed when the case ends.
class HalfOpenConnects
{
public:
    ~HalfOpenConnects()
    {
        for (int socket : m_Sockets)
            close(socket);
    }
    // `count` connects, each from a socket of its own. False when a socket
    // could not be made or a datagram not sent.
    bool Open(const char* host, int count, int port)
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, kServerHost, &server.sin_addr);
        for (int i = 0; i < count; ++i)
        {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            if (fd < 0)
                return false;
            m_Sockets.push_back(fd);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, host, &from.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0)
                return false;
            const std::vector<uint8_t> datagram = BareConnect(static_cast<uint32_t>(m_Random()));
            if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server)) !=
                static_cast<ssize_t>(datagram.size()))
                return false;
        }
        return true;
    }

    // `count` connects, each of an identity of its own, from one socket.
    bool Flood(const char* host, int count, int port)
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, kServerHost, &server.sin_addr);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        m_Sockets.push_back(fd);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, host, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0)
            return false;
        for (int i = 0; i < count; ++i)
        {
            const std::vector<uint8_t> datagram = BareConnect(static_cast<uint32_t>(m_Random()));
            if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server)) !=
                static_cast<ssize_t>(datagram.size()))
                return false;
        }
        return true;
    }

    // A new connect from every socket opened so far.
    bool Again(int port)
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, kServerHost, &server.sin_addr);
        for (int fd : m_Sockets)
        {
            const std::vector<uint8_t> datagram = BareConnect(static_cast<uint32_t>(m_Random()));
            if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server)) !=
                static_cast<ssize_t>(datagram.size()))
                return false;
        }
        return true;
    }

private:
    std::vector<int> m_Sockets;
    std::mt19937 m_Random{162};
};

struct Attack
{
    NetPeerProcess& server;
    int port;
    // Kept open until the newcomer has connected.
    HalfOpenConnects halfOpen;
    // Server memory after the warm-up part of the attack (-1: the start).
    long warmKilobytes = -1;
    // Buffered calls the newcomer may be sent at most.
    int replayLimit = -1;
    // Buffered calls the newcomer must run, all of them.
    int replayExpected = -1;
    // Runs once the server holds the newcomer's connect, before it is
    // acknowledged.
    std::function<void()> whileConnecting;
    // Runs before each round of the newcomer's connect.
    std::function<void()> eachRound;
    // What a case keeps open until the newcomer has connected.
    std::shared_ptr<void> keep;
    // The attack goes on flooding the server's socket while the newcomer
    // connects, so a datagram of its handshake may be lost there as any
    // other: ENet sends it again after its own round-trip time, in real
    // time. The newcomer then has an engine's whole connect window (12
    // attempts of 0.5 s) and its frames wait for the server's answer, so
    // its clock never runs ahead of ENet's resends; the server reads each
    // burst of the attack before the newcomer's frame.
    bool socketFlooded = false;
};

// 1. Join, buffer 1,000 calls of a 1 KB byte array for everyone, leave;
// rejoin from another port and again, ten times.
void BufferAcrossRejoins(Attack& attack)
{
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 6, false, kNoPlayer});
    const std::vector<uint8_t> kilobyte(1024, 0x5A);
    call.WriteInt32(static_cast<int32_t>(kilobyte.size()));
    call.WriteBits(kilobyte.data(), kilobyte.size() * 8);
    for (int cycle = 1; cycle <= 10; ++cycle)
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Join()) << "cycle " << cycle << "\n" << attack.server.Transcript();
        const int ran = attack.server.Count("log: [rpc] Bytes 1024");
        for (int i = 0; i < 1000; ++i)
            player.Call("Bytes", call);
        for (int round = 0; round < 2000 && attack.server.Count("log: [rpc] Bytes 1024") < ran + 1000; ++round)
            player.Exchange(1);
        EXPECT_EQ(attack.server.Count("log: [rpc] Bytes 1024"), ran + 1000) << "cycle " << cycle;
        player.Leave();
        const long kilobytes = ResidentKilobytes(attack.server);
        std::printf("cycle %d: buffer %d calls, server resident %ld KB\n", cycle, BufferedCalls(attack.server),
                    kilobytes);
        if (cycle == 2)
            attack.warmKilobytes = kilobytes;
    }
    attack.replayLimit = 1000;
}

// 2. Instantiations naming scene IDs, another player's IDs and the
// unassigned ID; one naming its own IDs is the control.
void InstantiateForeignViewIDs(Attack& attack)
{
    NetPeerProcess owner("owner");
    ASSERT_TRUE(owner.IsReady());
    ASSERT_EQ(NetPeerProcess::ValueAfter(owner.Run("connect 127.0.0.1 " + std::to_string(attack.port) + " 127.0.0.5"),
                                         "connect "),
              "0");
    ASSERT_TRUE(StepUntil({&owner, &attack.server}, 200, [&] { return owner.Saw("[net] OnConnectedToServer"); }))
        << owner.Transcript();
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    ASSERT_EQ(player.GetPlayer(), 2);
    // The owner (player 1) holds allocated IDs 0-99.
    const std::vector<std::vector<NetworkViewID>> foreign = {
        {NetworkViewID::Scene(1), NetworkViewID::Scene(3)}, {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2)},
        {player.OwnViewID(0), NetworkViewID::Allocated(3)}, {NetworkViewID::Scene(400), NetworkViewID::Scene(401)},
        {NetworkViewID::Unassigned(), player.OwnViewID(1)},
    };
    for (const auto& ids : foreign)
        Instantiate(player, ids, 1, 2, 3);
    Instantiate(player, {player.OwnViewID(2), player.OwnViewID(3)}, 4, 5, 6);
    for (int round = 0; round < 200 && !attack.server.Saw("[rpc] OnNetworkInstantiate NetPrefab(Clone) sender 2");
         ++round)
        player.Exchange(1);
    for (int round = 0; round < 20; ++round)
    {
        player.Exchange(1);
        owner.Run("frames 1");
    }
    // The owner makes the control's clone and none of the others.
    EXPECT_EQ(Clones(owner), 1) << owner.Transcript();
    EXPECT_EQ(owner.Count("log: [rpc] OnNetworkInstantiate NetPrefab(Clone) sender 0"), 1) << owner.Transcript();
}

// 3. Instantiations at a position or rotation that is not finite, then more
// than the server's limit of live instantiated objects per player.
void InstantiateNonFiniteAndTooMany(Attack& attack)
{
    attack.server.Run("instantiate-limit 5");
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    Instantiate(player, {player.OwnViewID(0), player.OwnViewID(1)}, nan, 0, 0);
    Instantiate(player, {player.OwnViewID(2), player.OwnViewID(3)}, 0, 0, 0, {0, infinity, 0, 1});
    player.Exchange(20);
    EXPECT_EQ(Clones(attack.server), 0) << "not finite";
    for (size_t i = 0; i < 8; ++i)
        Instantiate(player, {player.OwnViewID(10 + 2 * i), player.OwnViewID(11 + 2 * i)}, float(i), 0, 0);
    for (int round = 0; round < 200 && attack.server.Count("log: [rpc] OnNetworkInstantiate NetPrefab(Clone)") < 5;
         ++round)
        player.Exchange(1);
    player.Exchange(20);
}

// 4. Bare connects that never finish: sixty from sixty ports of 127.0.0.1
// and twelve from the newcomer's own address, as a spoofed source would;
// then, while the newcomer's own connect waits for its acknowledgement,
// sixty more from 127.0.0.1.
void HalfOpenConnections(Attack& attack)
{
    ASSERT_TRUE(attack.halfOpen.Open(kServerHost, 60, attack.port));
    ASSERT_TRUE(attack.halfOpen.Open(kNewcomerHost, 12, attack.port));
    attack.server.Run("waited-frames 5 2");
    attack.whileConnecting = [&attack] {
        ASSERT_TRUE(attack.halfOpen.Open(kServerHost, 60, attack.port));
        attack.server.Run("waited-frames 1 2");
    };
}

// One source's flood: while the newcomer's connect waits for its
// acknowledgement, half-open connects from other sockets of its address (one
// older than the newcomer's) bring the address to its peer limit, and then
// one socket of that address sends sixty connects, each a new one. Each
// connect that finds no room pushes out the address's oldest half-open one,
// so the flood must not get more than one such push.
void OneSourceFlood(Attack& attack)
{
    ASSERT_TRUE(attack.halfOpen.Open(kNewcomerHost, 1, attack.port));
    attack.server.Run("waited-frames 1 2");
    attack.whileConnecting = [&attack] {
        ASSERT_TRUE(attack.halfOpen.Open(kNewcomerHost, 6, attack.port));
        ASSERT_TRUE(attack.halfOpen.Flood(kNewcomerHost, 60, attack.port));
        attack.server.Run("waited-frames 1 2");
    };
}

// Connects from many sources: bare connects from 200 sockets on 40
// addresses, one from each socket before every round of the newcomer's
// connect (each a new one), as a flood of a few thousand a second brings in
// the time an acknowledgement takes. Each source holds at most its own
// latest connect, and the server's spare peers outnumber the sources.
void ManySourceConnects(Attack& attack)
{
    for (int a = 1; a <= 40; ++a)
        ASSERT_TRUE(attack.halfOpen.Open(("127.0.1." + std::to_string(a)).c_str(), 5, attack.port));
    attack.server.Run("waited-frames 1 2");
    attack.eachRound = [&attack] { ASSERT_TRUE(attack.halfOpen.Again(attack.port)); };
}

// 5. Five thousand view-ID batch requests from a player, then, rejoined,
// five thousand malformed packets.
void BadPacketFlood(Attack& attack)
{
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Join()) << attack.server.Transcript();
        const BitStream none;
        for (int i = 0; i < 5000 && !player.IsClosed(); ++i)
        {
            player.Call(kRPCRequestViewIDBatch, none);
            if (i % 100 == 99)
                player.Exchange(1);
        }
        for (int round = 0; round < 200 && !player.IsClosed(); ++round)
            player.Exchange(1);
    }
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    std::mt19937 random(5000);
    BitStream header;
    WriteScriptRPCHeader(header, ScriptRPCHeader{NetworkViewID::Scene(3), 0, false, kNoPlayer});
    header.WriteInt32(7);
    BitStream frame;
    WriteRPCFrame(frame, "Count", &header, nullptr);
    const std::vector<uint8_t> call(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
    for (int i = 0; i < 5000 && !player.IsClosed(); ++i)
    {
        std::vector<uint8_t> bytes;
        switch (i % 4)
        {
        case 0: bytes = {static_cast<uint8_t>(200 + random() % 50), 1, 2, 3}; break; // no such message
        case 1: bytes.assign(call.begin(), call.begin() + long(1 + random() % (call.size() - 1))); break;
        case 2: bytes = {kPacketStateUpdate, 0x40, 0x03}; break; // a state for a view it does not own
        default:
            bytes = call;
            bytes[3 + random() % (bytes.size() - 3)] ^= 0x80;
            break;
        }
        player.SendRaw(bytes);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    for (int round = 0; round < 200 && !player.IsClosed(); ++round)
        player.Exchange(1);
}

// ---- Second round: what the first round's rules did not yet cover.

// Sends `count` messages made by `send(i)`, a server frame after every
// hundred, until the server closes the connection; then waits for the close.
template <class Send>
void FloodUntilClosed(HostilePlayer& player, int count, Send send)
{
    for (int i = 0; i < count && !player.IsClosed(); ++i)
    {
        send(i);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    for (int round = 0; round < 200 && !player.IsClosed(); ++round)
        player.Exchange(1);
}

// An instantiation of the asset whose GUID starts with `guidWord` (1: the
// net-views prefab, two views) at (1, 2, 3).
void InstantiateAsset(HostilePlayer& player, uint32_t guidWord, uint8_t component,
                      const std::vector<NetworkViewID>& ids, uint32_t group = 0)
{
    NetworkInstantiateArgs args;
    args.group = group;
    args.assetGUID[0] = guidWord;
    args.assetGUID[1] = 2;
    args.assetGUID[2] = 3;
    args.assetGUID[3] = 4;
    args.componentIndex = component;
    args.position[0] = 1;
    args.position[1] = 2;
    args.position[2] = 3;
    args.viewIDs = ids;
    BitStream stream;
    WriteNetworkInstantiateArgs(stream, args);
    player.Call(kRPCNetworkInstantiate, stream);
}

// A well-behaved engine joined to the attacked server as player 1, from 127.0.0.5.
bool JoinWatcher(NetPeerProcess& watcher, Attack& attack)
{
    return watcher.IsReady() &&
           NetPeerProcess::ValueAfter(watcher.Run("connect 127.0.0.1 " + std::to_string(attack.port) + " 127.0.0.5"),
                                      "connect ") == "0" &&
           StepUntil({&watcher, &attack.server}, 200, [&] { return watcher.Saw("[net] OnConnectedToServer"); });
}

// 7. One view ID named twice in an instantiation (IDs k, k: its own, unused),
// again and again.
void InstantiateOneIDTwice(Attack& attack)
{
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    const NetworkViewID k = player.OwnViewID(10);
    FloodUntilClosed(player, 5000, [&](int) { InstantiateAsset(player, 1, 255, {k, k}); });
    EXPECT_TRUE(player.IsClosed()) << "counted as refusals";
}

// 8. Instantiations the server cannot make (an asset it does not have, a
// component index of 200) and ones whose IDs do not match the prefab's two
// views, beside a well-behaved player that must not be sent them.
void InstantiateWhatCannotBeMade(Attack& attack)
{
    NetPeerProcess watcher("watcher");
    ASSERT_TRUE(JoinWatcher(watcher, attack)) << watcher.Transcript();
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    const NetworkViewID a = player.OwnViewID(60), b = player.OwnViewID(61), c = player.OwnViewID(62);
    const std::vector<std::function<void()>> unmakeable = {
        [&] {
            InstantiateAsset(player, 9, 255, {a, b});
        },
        [&] {
            InstantiateAsset(player, 1, 200, {a, b});
        },
        [&] {
            InstantiateAsset(player, 1, 255, {a, b, c});
        },
        [&] { InstantiateAsset(player, 1, 255, {a}); },
    };
    FloodUntilClosed(player, 5000, [&](int i) { unmakeable[size_t(i) % unmakeable.size()](); });
    EXPECT_TRUE(player.IsClosed()) << "counted as refusals";
    StepUntil({&watcher, &attack.server}, 20, [] { return false; });
    EXPECT_FALSE(watcher.Saw("Network.Instantiate")) << watcher.Transcript();
    EXPECT_EQ(Clones(watcher), 0);
}

// 9. Calls for one player, relayed to a player that is not connected.
void RelayToAMissingPlayer(Attack& attack)
{
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 3, true, 99});
    EncodeString(call, "hello");
    call.WriteInt32(1);
    const float point[3] = {0, 0, 0};
    call.WriteFloats(point, 3);
    FloodUntilClosed(player, 5000, [&](int) { player.Call("Greet", call); });
    EXPECT_TRUE(player.IsClosed()) << "counted as refusals";
    std::printf("5,000 relays to a missing player: %d lines \"Couldn't relay RPC call\"\n",
                attack.server.Count("log: Couldn't relay RPC call 'Greet' because the player 99 is not connected"));
}

// 10. Pongs from a socket that never connected: the kit's 13-byte datagram.
void StrayPongs(Attack& attack)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.6", &from.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(attack.port));
    inet_pton(AF_INET, kServerHost, &server.sin_addr);
    const uint8_t pong[13] = {0xFE, 'V', 'k', 'P', 2, 0, 0, 0, 0, 0, 0, 0, 1};
    bool sent = bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0;
    for (int i = 0; i < 5000 && sent; ++i)
    {
        sent = sendto(fd, pong, sizeof(pong), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server)) ==
               static_cast<ssize_t>(sizeof(pong));
        if (i % 100 == 99)
            attack.server.Run("waited-frames 1 2");
    }
    close(fd);
    ASSERT_TRUE(sent);
    attack.server.Run("waited-frames 5 2");
    std::printf("5,000 stray pongs: %d lines \"Received pong from\"\n", attack.server.Count("log: Received pong from"));
}

// 11. Messages refused by a rule, each kind from a connection of its own:
// states for a view the player does not own, calls of a method without the
// RPC mark, calls with too few arguments. Each connection is closed.
void RefusalsThatCount(Attack& attack)
{
    BitStream state;
    StateHeader header;
    header.viewID = NetworkViewID::Scene(50);
    WriteStateHeader(state, header);
    const float values[10] = {9, 9, 9, 0, 0, 0, 1, 1, 1, 1};
    state.WriteFloats(values, 10);
    const std::vector<uint8_t> stateBytes(state.GetData(), state.GetData() + state.GetNumberOfBytesUsed());
    BitStream unmarked;
    WriteScriptRPCHeader(unmarked, ScriptRPCHeader{NetworkViewID::Scene(3), 0, false, kNoPlayer});
    EncodeString(unmarked, "x");
    BitStream tooFew;
    WriteScriptRPCHeader(tooFew, ScriptRPCHeader{NetworkViewID::Scene(3), 0, false, kNoPlayer});
    EncodeString(tooFew, "x");
    const std::vector<std::pair<const char*, std::function<void(HostilePlayer&)>>> kinds = {
        {"states for another's view", [&](HostilePlayer& player) { player.SendRaw(stateBytes); }},
        {"calls of a method without the RPC mark", [&](HostilePlayer& player) { player.Call("Unmarked", unmarked); }},
        {"calls with too few arguments", [&](HostilePlayer& player) { player.Call("Greet", tooFew); }},
    };
    for (const auto& kind : kinds)
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Join()) << kind.first << "\n" << attack.server.Transcript();
        FloodUntilClosed(player, 5000, [&](int) { kind.second(player); });
        EXPECT_TRUE(player.IsClosed()) << kind.first;
    }
    EXPECT_FALSE(attack.server.Saw("[rpc] Unmarked ran"));
    EXPECT_EQ(NetPeerProcess::ValueAfter(attack.server.Run("observed 50"), "observed ").rfind("pos 1 2 3 ", 0), 0u);
}

// 12. States for the player's own view cut by 4, 8 and 12 bytes.
void TruncatedStates(Attack& attack)
{
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    const NetworkViewID own = player.OwnViewID(20);
    InstantiateAsset(player, 1, 255, {own, player.OwnViewID(21)});
    for (int round = 0; round < 200 && Clones(attack.server) < 1; ++round)
        player.Exchange(1);
    ASSERT_EQ(Clones(attack.server), 1) << attack.server.Transcript();
    // The whole state: placed at (7, 8, 9), scaled by 2.
    BitStream state;
    StateHeader header;
    header.viewID = own;
    header.initial = true;
    WriteStateHeader(state, header);
    const float values[10] = {7, 8, 9, 0, 0, 0, 1, 2, 2, 2};
    state.WriteFloats(values, 10);
    const std::vector<uint8_t> whole(state.GetData(), state.GetData() + state.GetNumberOfBytesUsed());
    const std::string observed = "observed a" + std::to_string(own.id);
    for (long cut : {4, 8, 12})
    {
        player.SendRaw(std::vector<uint8_t>(whole.begin(), whole.end() - cut));
        player.Exchange(5);
        EXPECT_EQ(NetPeerProcess::ValueAfter(attack.server.Run(observed), "observed ")
                      .rfind("pos 1 2 3 rot 0 0 0 1 "
                             "scale 1 1 1 ",
                             0),
                  0u)
            << "cut by " << cut << ": " << NetPeerProcess::ValueAfter(attack.server.Run(observed), "observed ");
    }
    FloodUntilClosed(player, 5000, [&](int i) {
        player.SendRaw(std::vector<uint8_t>(whole.begin(), whole.end() - 4 * (1 + i % 3)));
    });
    EXPECT_TRUE(player.IsClosed()) << "counted as malformed";
}

// Rounds until the server runs a call the engine `real` sends it.
int RoundsForACall(NetPeerProcess& real, NetPeerProcess& server)
{
    const int ran = server.Count("log: [rpc] Bytes 2 ");
    real.Run("rpc Bytes 0 3 b:5A5A");
    int rounds = 0;
    while (rounds < 50 && server.Count("log: [rpc] Bytes 2 ") == ran)
    {
        real.Run("frames 1");
        server.Run("frames 1");
        ++rounds;
    }
    return rounds;
}

// A slow reader: a player announces a downstream bandwidth of 1 byte/s to
// ENet and acknowledges promptly while the server calls it with 1 KB byte
// arrays, and a well-behaved engine plays beside it. What waits for the
// reader passes the server's bound: the reader's connection closes with one
// line, and the engine's calls take the rounds they took before.
void SlowReader(Attack& attack)
{
    NetPeerProcess real("real player");
    ASSERT_TRUE(real.IsReady());
    ASSERT_EQ(NetPeerProcess::ValueAfter(real.Run("connect 127.0.0.1 " + std::to_string(attack.port) + " 127.0.0.5"),
                                         "connect "),
              "0");
    ASSERT_TRUE(StepUntil({&real, &attack.server}, 200, [&] { return real.Saw("[net] OnConnectedToServer"); }))
        << real.Transcript();
    const int usualRounds = RoundsForACall(real, attack.server);
    HostilePlayer reader(attack.server, attack.port);
    reader.SetIncomingBandwidth(1);
    ASSERT_TRUE(reader.Join()) << attack.server.Transcript();

    std::string call = "rpc Bytes 3 3 " + std::to_string(reader.GetPlayer()) + " b:";
    for (int i = 0; i < 1024; ++i)
        call += "5A";
    const std::string queued = "queued " + std::to_string(reader.GetPlayer());
    int calls = 0;
    int roundsWhileAttached = -1;
    long mostQueued = 0;
    for (; calls < 12000 && !reader.IsClosed(); ++calls)
    {
        attack.server.Run(call);
        if (calls % 100 == 99)
        {
            mostQueued = std::max(mostQueued,
                                  std::atol(NetPeerProcess::ValueAfter(attack.server.Run(queued), "queued ").c_str()));
            reader.Exchange(1);
            real.Run("frames 1");
        }
        if (calls == 4000)
            roundsWhileAttached = RoundsForACall(real, attack.server);
    }
    std::printf("slow reader: closed after %d calls of 1 KB, at most %ld bytes waiting for it; a call of the engine "
                "beside it took %d rounds, %d before the reader came\n",
                calls, mostQueued, roundsWhileAttached, usualRounds);
    EXPECT_TRUE(reader.IsClosed());
    EXPECT_LE(calls, 10000);
    EXPECT_GT(mostQueued, 0);
    EXPECT_LE(mostQueued, static_cast<long>(kMaximumQueuedBytes));
    EXPECT_EQ(NetPeerProcess::ValueAfter(attack.server.Run(queued), "queued "), "-1 -1");
    EXPECT_EQ(attack.server.Count("log: Closed the connection to 127.0.0.1:"), 1);
    EXPECT_LE(roundsWhileAttached, usualRounds);
    EXPECT_LE(RoundsForACall(real, attack.server), usualRounds);
}

// ---- Third round: what each source may cost, whatever case it tries.

// 15. Refused handshakes that never read their refusal: 320 sockets on 40
// addresses connect, answer the challenge wrongly and fall silent, twice
// over; then eight of them start again each round of the newcomer's connect.
// Each refusal frees its place at once, so the newcomer finds one.
void RefusedHandshakes(Attack& attack)
{
    auto sockets = std::make_shared<WrongAnswers>();
    ASSERT_TRUE(sockets->Open(40, 8, attack.port));
    for (int wave = 1; wave <= 2; ++wave)
    {
        const int answers = sockets->Wave(attack.server);
        attack.server.Run("waited-frames 5 1");
        std::printf("refused handshakes: wave %d, %d of %zu sockets answered wrongly; the server's ENet peers in use "
                    "after it: %s\n",
                    wave, answers, sockets->Count(),
                    NetPeerProcess::ValueAfter(attack.server.Run("peers"), "peers ").c_str());
    }
    attack.keep = sockets;
    attack.eachRound = [sockets] {
        sockets->Restart(8);
        sockets->Step();
    };
}

// 16. One player's 1 KB calls to the others, four server frames of them to
// each frame of a well-behaved engine beside it (which then takes less than
// it is sent): what they leave waiting is the sender's share, so the
// sender's calls are refused and it is closed; the engine beside is never
// closed, and its calls keep their rounds.
void CallsToTheOthers(Attack& attack)
{
    NetPeerProcess real("real player");
    ASSERT_TRUE(JoinWatcher(real, attack)) << real.Transcript();
    const int usualRounds = RoundsForACall(real, attack.server);
    HostilePlayer sender(attack.server, attack.port);
    ASSERT_TRUE(sender.Join()) << attack.server.Transcript();
    BitStream call;
    KilobyteCall(call, 1);
    int calls = 0;
    int roundsWhileAttacked = -1;
    for (; calls < 40000 && !sender.IsClosed() && !real.Saw("[net] OnDisconnectedFromServer"); ++calls)
    {
        sender.Call("Bytes", call);
        if (calls % 100 == 99)
            sender.Exchange(1);
        if (calls % 400 == 399)
            real.Run("frames 1");
        if (calls == 2000)
            roundsWhileAttacked = RoundsForACall(real, attack.server);
    }
    for (int round = 0; round < 200 && !sender.IsClosed(); ++round)
    {
        sender.Exchange(1);
        real.Run("frames 1");
    }
    const int roundsAfter = RoundsForACall(real, attack.server);
    std::printf("calls to the others: the sender was %s after %d calls of 1 KB; the engine beside was %s, took %d "
                "rounds for a call while attacked, %d after, %d before, and received %d of the calls\n",
                sender.IsClosed() ? "closed" : "still connected", calls,
                real.Saw("[net] OnDisconnectedFromServer") ? "closed" : "still connected", roundsWhileAttacked,
                roundsAfter, usualRounds, real.Count("log: [rpc] Bytes 1024"));
    EXPECT_TRUE(sender.IsClosed());
    EXPECT_FALSE(real.Saw("[net] OnDisconnectedFromServer")) << "an honest player is not closed for another's calls";
    EXPECT_LE(roundsWhileAttacked, usualRounds + 1);
    EXPECT_LE(roundsAfter, usualRounds);
}

// 17. Players that read slowly (each announcing 1 byte/s, so taking the
// bandwidth floor) while one player sends 1 KB calls to all the others,
// beside a well-behaved engine: ten of them, then thirty. What waits for them
// is the sender's share, so the server's memory stays within 32 MiB of where
// it was, the engine's call keeps its rounds, and once all have left the
// memory is handed back.
void ManySlowReaders(Attack& attack)
{
    NetPeerProcess real("real player");
    ASSERT_TRUE(JoinWatcher(real, attack)) << real.Transcript();
    const int usualRounds = RoundsForACall(real, attack.server);
    BitStream call;
    KilobyteCall(call, 1);
    for (const size_t count : {size_t(10), size_t(30)})
    {
        const long start = ResidentKilobytes(attack.server);
        std::vector<std::unique_ptr<HostilePlayer>> readers;
        for (size_t i = 0; i < count; ++i)
        {
            // An address each: one address holds at most eight connections.
            readers.push_back(
                std::make_unique<HostilePlayer>(attack.server, attack.port, "127.0.5." + std::to_string(i + 1)));
            readers.back()->SetIncomingBandwidth(1);
            ASSERT_TRUE(readers.back()->Join()) << attack.server.Transcript();
        }
        HostilePlayer sender(attack.server, attack.port);
        ASSERT_TRUE(sender.Join()) << attack.server.Transcript();
        long peak = start;
        int calls = 0;
        int roundsWhileAttacked = -1;
        for (; calls < 20000 && !sender.IsClosed(); ++calls)
        {
            sender.Call("Bytes", call);
            if (calls % 200 == 199)
            {
                for (auto& reader : readers)
                    reader->Pump();
                sender.Exchange(1);
                real.Run("frames 1");
                if (calls % 1000 == 999)
                    peak = std::max(peak, ResidentKilobytes(attack.server));
            }
            if (calls == 400)
                roundsWhileAttacked = RoundsForACall(real, attack.server);
        }
        for (int round = 0; round < 100 && !sender.IsClosed(); ++round)
            sender.Exchange(1);
        peak = std::max(peak, ResidentKilobytes(attack.server));
        const int roundsAttached = RoundsForACall(real, attack.server);
        for (auto& reader : readers)
            reader->Leave();
        readers.clear();
        attack.server.Run("frames 5");
        const long after = ResidentKilobytes(attack.server);
        std::printf("%zu slow readers: the sender was %s after %d calls; server memory %+ld KB at the most, %+ld KB "
                    "after all left; the engine's call took %d rounds while attacked, %d with the readers attached, "
                    "%d before\n",
                    count, sender.IsClosed() ? "closed" : "still connected", calls, peak - start, after - start,
                    roundsWhileAttacked, roundsAttached, usualRounds);
        EXPECT_TRUE(sender.IsClosed());
        EXPECT_LE(peak - start, 32 * 1024);
        EXPECT_LE(after - start, 8 * 1024 + QuarantineKilobytes());
        EXPECT_LE(roundsWhileAttacked, usualRounds + 1);
        EXPECT_LE(roundsAttached, usualRounds + 1);
    }
    EXPECT_FALSE(real.Saw("[net] OnDisconnectedFromServer"));
}

// 18. Instantiations of groups 32 and 4294967295, otherwise whole, from five
// connections of one address in turn: none is made or buffered (no
// RemoveRPCs could ever take it out again), and each connection is closed at
// its hundredth.
void GroupsPast31(Attack& attack)
{
    for (int connection = 0; connection < 5; ++connection)
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Join()) << attack.server.Transcript();
        FloodUntilClosed(player, 5000, [&](int i) {
            const size_t k = static_cast<size_t>(i % 50) * 2;
            InstantiateAsset(player, 1, 255, {player.OwnViewID(k), player.OwnViewID(k + 1)},
                             i % 2 == 0 ? 32u : 0xFFFFFFFFu);
        });
        EXPECT_TRUE(player.IsClosed()) << "counted as refusals";
    }
}

// 19. Lines one address's doing causes, whatever its connections: from
// 127.0.0.1, 22 connections in turn that each send 20 messages of no kind;
// 100 that finish the handshake, never ask for a player number and leave;
// and a reader held at its bound of waiting messages while 20 unreliable
// views move. All draw on the address's one budget of lines.
void LinesOfOneAddress(Attack& attack)
{
    for (int connection = 0; connection < 22; ++connection)
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Join()) << attack.server.Transcript();
        for (int i = 0; i < 20; ++i)
            player.SendRaw({210, 1, 2});
        player.Exchange(3);
        player.Leave();
    }
    std::printf("lines of one address: %d \"Unhandled message\" lines from 22 connections\n",
                attack.server.Count("log: Unhandled message 210"));
    for (int connection = 0; connection < 100; ++connection)
    {
        HostilePlayer player(attack.server, attack.port);
        ASSERT_TRUE(player.Connect()) << attack.server.Transcript();
        player.Leave();
    }
    std::printf("lines of one address: %d \"not in the connected player list\" lines from 100 connections\n",
                attack.server.Count("log: A client which was not in the connected player list disconnected."));

    // The reader has the initial states of 20 unreliable views; then it takes
    // nothing while the server's own calls fill what may wait for it, to
    // within a few messages of the bound, and the views move.
    for (uint32_t id = 60; id < 80; ++id)
        attack.server.Run("view-add " + std::to_string(id) + " 2");
    HostilePlayer reader(attack.server, attack.port);
    ASSERT_TRUE(reader.Join()) << attack.server.Transcript();
    reader.Exchange(20);
    const std::string call = "rpc Bytes 3 3 " + std::to_string(reader.GetPlayer()) + " b:5A";
    const std::string queued = "queued " + std::to_string(reader.GetPlayer());
    const auto waiting = [&] {
        const std::string value = NetPeerProcess::ValueAfter(attack.server.Run(queued), "queued ");
        return std::atol(value.substr(value.find(' ') + 1).c_str());
    };
    for (int i = 0; i < 40 && waiting() + 600 < static_cast<long>(kMaximumQueuedPackets); ++i)
        for (int k = 0; k < 500; ++k)
            attack.server.Run(call);
    while (waiting() + 20 < static_cast<long>(kMaximumQueuedPackets))
        attack.server.Run(call);

    for (int frame = 0; frame < 60; ++frame)
    {
        for (uint32_t id = 60; id < 80; ++id)
            attack.server.Run("move " + std::to_string(id) + " " + std::to_string(frame) + " 0 0");
        attack.server.Run("frames 1");
        if (frame == 30)
            reader.Pump();
    }

    std::printf("lines of one address: %d \"Failed to send state update\" lines while its reader was at its bound\n",
                attack.server.Count("log: Failed to send state update"));
}

// ---- Fourth round: whoever fills a shared pool must not choose who is hurt.

// The player number the server gave an engine.
NetworkPlayer OwnPlayer(NetPeerProcess& engine)
{
    const std::string state = NetPeerProcess::ValueAfter(engine.Run("state"), "state ");
    const size_t own = state.find(" own ");
    return own == std::string::npos ? kNoPlayer : std::atoi(state.c_str() + own + 5);
}

// A well-behaved engine joined from `bind` to `host`:`port` (the server, or
// a path in front of it that `pump` moves).
bool JoinEngine(NetPeerProcess& engine, NetPeerProcess& server, const std::string& host, int port,
                const std::string& bind, const std::function<void()>& pump = nullptr)
{
    if (!engine.IsReady() ||
        NetPeerProcess::ValueAfter(engine.Run("connect " + host + " " + std::to_string(port) + " " + bind),
                                   "connect ") != "0")
        return false;
    for (int round = 0; round < 3000 && !engine.Saw("[net] OnConnectedToServer"); ++round)
    {
        if (pump)
            pump();
        engine.Run("waited-frames 1 1");
        if (pump)
            pump();
        server.Run("waited-frames 1 1");
    }
    return engine.Saw("[net] OnConnectedToServer");
}

// Players on addresses `prefix`1 on, each joined; none when one did not.
std::vector<std::unique_ptr<HostilePlayer>> JoinPlayers(Attack& attack, const std::string& prefix, int count)
{
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= count; ++i)
    {
        players.push_back(std::make_unique<HostilePlayer>(attack.server, attack.port, prefix + std::to_string(i)));
        if (!players.back()->Join())
        {
            ADD_FAILURE() << "player " << prefix << i << " did not join\n" << attack.server.Transcript();
            return {};
        }
    }
    return players;
}

// Why the server closed the connection from `address` (its close line), or
// "no close line".
std::string WhyClosed(const NetPeerProcess& server, const std::string& address)
{
    const std::string& transcript = server.Transcript();
    const size_t at = transcript.find("log: Closed the connection to " + address);
    return at == std::string::npos ? "no close line" : transcript.substr(at + 5, transcript.find('\n', at) - at - 5);
}

int CountClosed(const std::vector<std::unique_ptr<HostilePlayer>>& players)
{
    int closed = 0;
    for (const auto& player : players)
        closed += player->IsClosed() ? 1 : 0;
    return closed;
}

// Relays of tiny calls: six addresses send 4,500 calls of a 1-byte array
// each to one well-behaved engine on a 100 ms path, while the server's
// reliable view moves. Each origin is far within what it may have waiting;
// together they are more messages than a connection's own bound, and the
// engine, reading promptly, is never closed for them.
void TinyCallsToAFarPlayer(Attack& attack)
{
    PathRelay path("127.0.0.8", static_cast<uint16_t>(attack.port), 50);
    ASSERT_TRUE(path.IsOpen());
    // Its connect window is counted in its frames, which pass faster than
    // the path's time here.
    NetPeerProcess far("far player", {"--connect-attempts", "300"});
    ASSERT_TRUE(JoinEngine(far, attack.server, "127.0.0.8", path.Port(), "127.0.0.5", [&] { path.Pump(); }))
        << far.Transcript();
    const NetworkPlayer target = OwnPlayer(far);
    auto senders = JoinPlayers(attack, "127.0.13.", 6);
    ASSERT_EQ(senders.size(), 6u);
    BitStream call;
    CallForOne(call, target, 1);
    LineCounter ran(far, "log: [rpc] Bytes 1 5A");
    int sent = 0;
    int idle = 0;
    int last = -1;
    for (int round = 0; round < 4000 && !far.Saw("[net] OnDisconnectedFromServer") && idle < 200; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 150 && round < 30 && !sender->IsClosed(); ++i, ++sent)
                sender->Call("Bytes", call);
            sender->Pump();
        }
        attack.server.Run("move 50 " + std::to_string(round) + " 0 0");
        attack.server.Run("waited-frames 1 1");
        path.Pump();
        far.Run("frames 1");
        path.Pump();
        const int now = ran.Count();
        idle = round > 30 && now == last ? idle + 1 : 0;
        last = now;
    }
    int sendersClosed = 0;
    for (auto& sender : senders)
        sendersClosed += sender->IsClosed() ? 1 : 0;
    attack.server.Run("move 50 1 2 3");
    std::printf("tiny calls to a far player: %d calls sent by 6 addresses, %d ran on the far player, which was %s; "
                "%d senders closed\n",
                sent, ran.Count(), far.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed", sendersClosed);
    EXPECT_FALSE(far.Saw("[net] OnDisconnectedFromServer")) << "closed for others' calls";
    EXPECT_GT(ran.Count(), 0);
}

// Rounds (each a frame of every engine, so 0.02 s of their clocks) until
// `receiver` runs a call `caller` sends it alone; `step` runs each round.
int RoundsForACallTo(NetPeerProcess& caller, NetworkPlayer target, NetPeerProcess& receiver, int limit,
                     const std::function<void()>& step)
{
    LineCounter ran(receiver, "log: [rpc] Bytes 2 5A5A");
    const int before = ran.Count();
    caller.Run("rpc Bytes 3 3 " + std::to_string(target) + " b:5A5A");
    int rounds = 0;
    for (; rounds < limit && ran.Count() == before; ++rounds)
    {
        step();
        caller.Run("frames 1");
    }
    return rounds;
}

// Twelve addresses send 1 KB calls to one well-behaved engine alone, 12 a
// round each (what the server's socket holds between its frames: a datagram
// lost on loopback would cost a resend's time), 1,800 each in all, while the
// server's reliable view moves and another engine calls it now and then.
// Together they hold megabytes for it; the engine is not closed for that,
// and the other engine's calls reach it within 10 rounds (a fifth of a
// second of its frames; in one queue they would wait behind the flood).
void TwelveAddressesAtOnePlayer(Attack& attack)
{
    NetPeerProcess victim("victim");
    ASSERT_TRUE(JoinEngine(victim, attack.server, kServerHost, attack.port, "127.0.0.5")) << victim.Transcript();
    NetPeerProcess caller("caller");
    ASSERT_TRUE(JoinEngine(caller, attack.server, kServerHost, attack.port, "127.0.0.9")) << caller.Transcript();
    const NetworkPlayer target = OwnPlayer(victim);
    auto attackers = JoinPlayers(attack, "127.0.14.", 12);
    ASSERT_EQ(attackers.size(), 12u);
    BitStream call;
    CallForOne(call, target, 1024);
    int sent = 0;
    int round = 0;
    const auto step = [&] {
        for (auto& attacker : attackers)
        {
            for (int i = 0; i < 12 && round < 150 && !attacker->IsClosed(); ++i, ++sent)
                attacker->Call("Bytes", call);
            attacker->Pump();
        }
        attack.server.Run("move 50 " + std::to_string(round) + " 0 0");
        attack.server.Run("frames 1");
        victim.Run("frames 1");
        ++round;
    };
    // The view ends where the newcomer expects it.
    const std::shared_ptr<void> restore(nullptr, [&](void*) { attack.server.Run("move 50 1 2 3"); });
    for (int i = 0; i < 40; ++i)
        step();
    int slowest = 0;
    for (int call = 0; call < 4 && !victim.Saw("[net] OnDisconnectedFromServer"); ++call)
    {
        slowest = std::max(slowest, RoundsForACallTo(caller, target, victim, 200, step));
        for (int i = 0; i < 10; ++i)
            step();
    }
    std::printf("twelve addresses at one player: %d calls of 1 KB sent; the engine was %s; the other engine's "
                "calls took %d rounds at the most\n",
                sent, victim.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed", slowest);
    EXPECT_FALSE(victim.Saw("[net] OnDisconnectedFromServer")) << "closed for others' calls";
    EXPECT_LE(slowest, 10);
}

// Incomplete packets: 31 connections that finished the handshake and never
// asked for a player number each send a packet of 1 MiB in fragments, all
// but the last (a path in front of each drops it, and every resend of it).
// While their pieces arrive at the floor or faster none gives way, so the
// server may hold a mebibyte of each; once they stalled for a few seconds
// of its clock, what it holds for them together is back within 12 MiB.
void IncompleteFragments(Attack& attack)
{
    std::vector<std::unique_ptr<PathRelay>> paths;
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= 31; ++i)
    {
        paths.push_back(std::make_unique<PathRelay>(("127.0.15." + std::to_string(i)).c_str(),
                                                    static_cast<uint16_t>(attack.port), 0, &CarriesLastFragment));
        ASSERT_TRUE(paths.back()->IsOpen());
        players.push_back(std::make_unique<HostilePlayer>(attack.server, attack.port));
        players.back()->SetTarget(paths.back()->GetAddress());
        ASSERT_TRUE(players.back()->StartConnect());
    }
    const auto step = [&] {
        for (size_t i = 0; i < players.size(); ++i)
        {
            players[i]->Pump();
            paths[i]->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        for (auto& path : paths)
            path->Pump();
    };
    const auto all = [&](const std::function<bool(size_t)>& each) {
        for (size_t i = 0; i < players.size(); ++i)
            if (!each(i))
                return false;
        return true;
    };
    for (int round = 0; round < 300 && !all([&](size_t i) { return players[i]->IsAccepted(); }); ++round)
        step();
    ASSERT_TRUE(all([&](size_t i) { return players[i]->IsAccepted(); })) << attack.server.Transcript();
    // What the server holds, not what its allocator keeps of what it freed
    // (the closed connections' pieces).
    const auto held = [&] {
        return std::atol(NetPeerProcess::ValueAfter(attack.server.Run("memory trim"), "memory ").c_str());
    };
    const long start = held();
    std::vector<uint8_t> packet(1024 * 1024 - 64, 0x5A);
    packet[0] = 210;
    for (auto& player : players)
        ASSERT_TRUE(player->SendRaw(packet));
    for (int round = 0; round < 600 && !all([&](size_t i) { return paths[i]->dropped > 0 || players[i]->IsClosed(); });
         ++round)
        step();
    // Six seconds of the server's clock, a step a frame.
    long most = 0;
    for (int round = 0; round < 15; ++round)
    {
        for (int i = 0; i < 20; ++i)
            step();
        most = std::max(most, held() - start);
    }
    const long after = held() - start;
    std::printf("incomplete fragments: 31 connections each sent all but the last fragment of 1 MiB; server memory "
                "%+ld KB at the most, %+ld KB six seconds on; %d connections closed\n",
                most, after, CountClosed(players));
    // Under the sanitizer its shadow of what is held, and its quarantine.
    EXPECT_LE(after, 12 * 1024 + QuarantineKilobytes());
    EXPECT_LE(most, 32 * 1024 + QuarantineKilobytes());
}

// A newcomer to a full buffer while what waits nears the pool: four players
// buffer 1,000 calls of 1 KB each for the players to come (the server's own,
// so not passed on) and leave. Then ten readers join, each announcing 1
// byte/s and taking what waits for it every twentieth round, so their
// replays last and their lanes may hold what a replay allows (1 MiB each);
// ten addresses each send 3,000 calls of 1 KB to two readers, together more
// than all connections may have waiting, until what waits nears it. The
// newcomer (the table's) connects and runs all 4,000 buffered calls.
void NewcomerToAFullBuffer(Attack& attack)
{
    struct Pool
    {
        std::vector<std::unique_ptr<HostilePlayer>> readers;
        std::vector<std::unique_ptr<HostilePlayer>> senders;
    };
    auto pool = std::make_shared<Pool>();
    auto fillers = JoinPlayers(attack, "127.0.16.", 4);
    ASSERT_EQ(fillers.size(), 4u);
    BitStream buffered;
    KilobyteCall(buffered, 4);
    for (size_t k = 0; k < fillers.size(); ++k)
    {
        for (int i = 0; i < 1000; ++i)
            fillers[k]->Call("Bytes", buffered);
        const int expected = 1000 * static_cast<int>(k + 1);
        for (int round = 0; round < 500 && BufferedCalls(attack.server) < expected; round += 10)
            fillers[k]->Exchange(10);
        ASSERT_EQ(BufferedCalls(attack.server), expected);
    }
    for (auto& filler : fillers)
        filler->Leave();
    for (int i = 1; i <= 10; ++i)
    {
        pool->readers.push_back(
            std::make_unique<HostilePlayer>(attack.server, attack.port, "127.0.17." + std::to_string(i)));
        pool->readers.back()->SetIncomingBandwidth(1);
        ASSERT_TRUE(pool->readers.back()->Join()) << attack.server.Transcript();
    }
    pool->senders = JoinPlayers(attack, "127.0.18.", 10);
    ASSERT_EQ(pool->senders.size(), 10u);
    std::vector<BitStream> calls(10);
    for (size_t i = 0; i < 10; ++i)
        CallForOne(calls[i], pool->readers[i]->GetPlayer(), 1024);
    // Until what waits for all connections nears 16 MiB.
    const auto waiting = [&] {
        const std::string peers = NetPeerProcess::ValueAfter(attack.server.Run("peers"), "peers ");
        return std::atol(peers.substr(peers.find(' ') + 1).c_str());
    };
    // Each round the senders are pumped twice, a server frame after each:
    // what the server's socket holds between its frames bounds what arrives.
    // At most 8 s of the server's clock: the readers are slow by design, and
    // the slow-reader rule may close them once it has watched them for ten.
    long most = 0;
    for (int round = 0; round < 200 && (round < 30 || most < 15L * 1024 * 1024); ++round)
    {
        for (int half = 0; half < 2; ++half)
        {
            for (size_t i = 0; i < 10; ++i)
            {
                for (int k = 0; k < 50 && round < 30 && !pool->senders[i]->IsClosed(); ++k)
                    pool->senders[i]->Call("Bytes", calls[(i + static_cast<size_t>(k % 2)) % 10]);
                pool->senders[i]->Pump();
                if (half == 0 && round % 20 == 19)
                    pool->readers[i]->Pump();
            }
            attack.server.Run("frames 1");
        }
        most = std::max(most, waiting());
    }
    std::printf("a newcomer to a full buffer: what waits for all connections: %s, %ld bytes at the most; %d readers "
                "closed (%s)\n",
                NetPeerProcess::ValueAfter(attack.server.Run("peers"), "peers ").c_str(), most,
                CountClosed(pool->readers), WhyClosed(attack.server, "127.0.17.").c_str());
    // What waits then stood at 15-16 MiB, or at times 10-11 MiB (measured
    // on a loaded machine, where it filled slower than the readers' lanes
    // took): at least half the pool, so the newcomer meets a pool that
    // others hold.
    EXPECT_GE(most, 8L * 1024 * 1024) << "what waits did not near the pool";
    attack.keep = pool;
    // The readers take what waits for them every twentieth round.
    attack.eachRound = [pool, round = 0]() mutable {
        const bool read = ++round % 20 == 0;
        for (size_t i = 0; i < pool->senders.size(); ++i)
        {
            pool->senders[i]->Pump();
            if (read)
                pool->readers[i]->Pump();
        }
    };
    attack.replayExpected = 4000;
    attack.socketFlooded = true;
}

// Readers that take just over 8 KiB a second each (9,000 bytes a second of
// the server's clock: they acknowledge only while within that), sixteen of
// them, beside a well-behaved engine that calls the others with 1,000
// bytes every frame and one that takes those calls. The calling engine is
// never closed, and the other runs every call it was sent.
void ReadersJustAboveTheRule(Attack& attack)
{
    NetPeerProcess receiver("honest receiver");
    ASSERT_TRUE(JoinEngine(receiver, attack.server, kServerHost, attack.port, "127.0.0.5")) << receiver.Transcript();
    NetPeerProcess caller("honest caller");
    ASSERT_TRUE(JoinEngine(caller, attack.server, kServerHost, attack.port, "127.0.0.9")) << caller.Transcript();
    auto readers = JoinPlayers(attack, "127.0.19.", 16);
    ASSERT_EQ(readers.size(), 16u);
    // A frame of the server's clock is 0.02 s: 180 bytes of it.
    std::vector<long> allowance(readers.size(), 0);
    std::vector<uint64_t> taken(readers.size());
    for (size_t i = 0; i < readers.size(); ++i)
        taken[i] = readers[i]->TakenBytes();
    std::string call = "rpc Bytes 1 3 b:";
    for (int i = 0; i < 1000; ++i)
        call += "5A";
    LineCounter ran(receiver, "log: [rpc] Bytes 1000 ");
    int sent = 0;
    for (int round = 0; round < 400 && !caller.Saw("[net] OnDisconnectedFromServer"); ++round)
    {
        sent += NetPeerProcess::ValueAfter(caller.Run(call), "sent ") == "1" ? 1 : 0;
        caller.Run("frames 1");
        attack.server.Run("frames 1");
        receiver.Run("frames 1");
        for (size_t i = 0; i < readers.size(); ++i)
        {
            allowance[i] += 180;
            if (allowance[i] <= 0)
                continue;
            readers[i]->Pump();
            allowance[i] -= static_cast<long>(readers[i]->TakenBytes() - taken[i]);
            taken[i] = readers[i]->TakenBytes();
        }
    }
    for (int round = 0; round < 200 && ran.Count() < sent; ++round)
    {
        attack.server.Run("frames 1");
        receiver.Run("frames 1");
    }
    int readersClosed = 0;
    for (auto& reader : readers)
        readersClosed += reader->IsClosed() ? 1 : 0;
    std::printf("readers just above the rule: the calling engine sent %d calls and was %s; the receiving engine ran "
                "%d of them; %d readers closed\n",
                sent, caller.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed", ran.Count(),
                readersClosed);
    EXPECT_FALSE(caller.Saw("[net] OnDisconnectedFromServer")) << "closed for what others did not read";
    EXPECT_EQ(ran.Count(), sent);
}

// Many addresses: 200 each connect, send 11 messages of no kind and leave;
// then 4,100 others send one each, more addresses than the server keeps
// windows of lines for; then the first 200 come again. What they cause
// stays within 100 lines a minute of the server's clock, and a line a
// minute counting the rest.
void LinesOfManyAddresses(Attack& attack)
{
    const long start = std::atol(NetPeerProcess::ValueAfter(attack.server.Run("time"), "time ").c_str());
    const size_t mark = attack.server.Transcript().size();
    ASSERT_TRUE(ConnectSendAndLeave(attack.server, attack.port, 0, 200, 11));
    ASSERT_TRUE(ConnectSendAndLeave(attack.server, attack.port, 200, 4100, 1));
    ASSERT_TRUE(ConnectSendAndLeave(attack.server, attack.port, 0, 200, 11));
    const long minutes =
        (std::atol(NetPeerProcess::ValueAfter(attack.server.Run("time"), "time ").c_str()) - start) / 60000;
    const int lines = EngineLogLines(attack.server, mark);
    std::printf("lines of many addresses: %d lines from 8,500 messages of 4,300 addresses in %ld minutes of the "
                "server's clock\n",
                lines, minutes + 1);
    EXPECT_LE(lines, 101 * (minutes + 1));
}

// A view the game puts in group 32, then 600 buffered calls on it from a
// player: the group is refused, and the calls write no line each.
void AViewInGroup32(Attack& attack)
{
    EXPECT_EQ(NetPeerProcess::ValueAfter(attack.server.Run("view-group 3 32"), "view-group "), "0");
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 5, false, kNoPlayer});
    call.WriteInt32(1);
    const uint8_t byte = 0x5A;
    call.WriteBits(&byte, 8);
    for (int i = 0; i < 600 && !player.IsClosed(); ++i)
    {
        player.Call("Bytes", call);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    player.Exchange(20);
    std::printf("a view put in group 32: %d lines \"groups are 0 to 31\", %d calls buffered\n",
                attack.server.Count("groups are 0 to 31"), BufferedCalls(attack.server));
}

// 2,000 calls of a remote method that throws, from one player: its lines
// stay within its address's budget.
void ThrowingCalls(Attack& attack)
{
    HostilePlayer player(attack.server, attack.port);
    ASSERT_TRUE(player.Join()) << attack.server.Transcript();
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 0, false, kNoPlayer});
    for (int i = 0; i < 2000 && !player.IsClosed(); ++i)
    {
        player.Call("Throws", call);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    player.Exchange(20);
    std::printf("throwing calls: %d lines of the exception\n", attack.server.Count("thrown by a remote call"));
}

// ---- Fifth round: what a player causes is that player's share everywhere.

// Sends a destruction of `viewID` as `player`.
void Destroy(HostilePlayer& player, const NetworkViewID& viewID)
{
    BitStream stream;
    WriteNetworkDestroyArgs(stream, viewID);
    player.Call(kRPCNetworkDestroy, stream);
}

// A well-behaved engine behind a path in front of the attacked server that
// holds each datagram `delayMs` each way.
struct FarEngine
{
    FarEngine(Attack& attack, int delayMs, std::vector<std::string> options)
        : path("127.0.0.8", static_cast<uint16_t>(attack.port), delayMs), engine("far player", std::move(options))
    {
    }
    bool Join(Attack& attack)
    {
        return path.IsOpen() &&
               JoinEngine(engine, attack.server, "127.0.0.8", path.Port(), "127.0.0.5", [&] { path.Pump(); });
    }
    // One frame of the engine, the path moved on either side.
    void Frame()
    {
        path.Pump();
        engine.Run("frames 1");
        path.Pump();
    }
    bool Closed() const { return engine.Saw("[net] OnDisconnectedFromServer"); }

    PathRelay path;
    NetPeerProcess engine;
};

// Its connect window is counted in its frames, which pass faster than the
// path's time here.
std::vector<std::string> SteppedFarOptions()
{
    return {"--connect-attempts", "300"};
}

// Destructions of views nobody holds: three addresses send Network.Destroy
// for view IDs of their own batches that no view holds, 100 a round each
// for 300 rounds, beside a well-behaved engine on a 100 ms path. Such a
// destruction is not passed on: the engine is sent none and is never closed
// for them, nor are their senders (an honest peer may meet a view just
// destroyed).
void DestructionsOfNoView(Attack& attack)
{
    FarEngine far(attack, 50, SteppedFarOptions());
    ASSERT_TRUE(far.Join(attack)) << far.engine.Transcript();
    auto senders = JoinPlayers(attack, "127.0.20.", 3);
    ASSERT_EQ(senders.size(), 3u);
    int sent = 0;
    int closedAt = -1;
    for (int round = 0; round < 400 && closedAt < 0; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 100 && round < 300 && !sender->IsClosed(); ++i, ++sent)
                Destroy(*sender, sender->OwnViewID(static_cast<size_t>(i % 50)));
            sender->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        far.Frame();
        closedAt = far.Closed() ? round : -1;
    }
    std::printf("destructions of no view: %d sent by 3 addresses; the far engine was %s (round %d: %s), and was "
                "sent destructions: %s; %d senders closed\n",
                sent, far.Closed() ? "closed" : "not closed", closedAt, WhyClosed(attack.server, "127.0.0.8").c_str(),
                far.engine.Saw("Couldn't perform remote Network.Destroy") ? "yes" : "no", CountClosed(senders));
    EXPECT_FALSE(far.Closed()) << "closed for others' destructions";
    EXPECT_FALSE(far.engine.Saw("Couldn't perform remote Network.Destroy")) << "sent destructions of no view";
    EXPECT_EQ(CountClosed(senders), 0) << "closed for destructions an honest peer may send";
}

// One object made and destroyed again and again: three addresses each
// instantiate the net-views prefab with two IDs of their own batch, destroy
// it and remove its buffered instantiation, 20 times a round each, beside a
// well-behaved engine on a 100 ms path. The engine is never closed for them,
// and once they stop it holds the clones the server holds.
void InstantiationsCycled(Attack& attack)
{
    FarEngine far(attack, 50, SteppedFarOptions());
    ASSERT_TRUE(far.Join(attack)) << far.engine.Transcript();
    auto senders = JoinPlayers(attack, "127.0.21.", 3);
    ASSERT_EQ(senders.size(), 3u);
    int cycles = 0;
    int closedAt = -1;
    for (int round = 0; round < 400 && closedAt < 0; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 20 && round < 300 && !sender->IsClosed(); ++i, ++cycles)
            {
                const size_t k = static_cast<size_t>(i) * 2;
                InstantiateAsset(*sender, 1, 255, {sender->OwnViewID(k), sender->OwnViewID(k + 1)});
                Destroy(*sender, sender->OwnViewID(k));
                BitStream remove;
                WriteRemoveRPCs(remove, RemoveRPCs{sender->GetPlayer(), NetworkViewID::Unassigned(), 0xFFFFFFFFu});
                sender->SendRaw(
                    std::vector<uint8_t>(remove.GetData(), remove.GetData() + remove.GetNumberOfBytesUsed()));
            }
            sender->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        far.Frame();
        closedAt = far.Closed() ? round : -1;
    }
    // Until what was sent has reached the engine (each idle round waits 5 ms
    // for the path's datagrams).
    for (int round = 0;
         round < 1000 && !far.Closed() && (round % 20 != 19 || Clones(far.engine) != Clones(attack.server)); ++round)
    {
        attack.server.Run("waited-frames 1 5");
        far.Frame();
    }
    const int serverClones = Clones(attack.server);
    const int farClones = Clones(far.engine);
    std::printf("instantiations cycled: %d cycles by 3 addresses; the far engine was %s (round %d: %s) and holds %d "
                "clones, the server %d; the far engine made %d; %d senders closed\n",
                cycles, far.Closed() ? "closed" : "not closed", closedAt, WhyClosed(attack.server, "127.0.0.8").c_str(),
                farClones, serverClones, far.engine.Count("log: [rpc] OnNetworkInstantiate NetPrefab(Clone)"),
                CountClosed(senders));
    EXPECT_FALSE(far.Closed()) << "closed for others' instantiations";
    EXPECT_EQ(farClones, serverClones);
}

// Large calls: six addresses send calls of 500 KB to a well-behaved engine
// on a 100 ms path, one every 40 rounds each, more than the path carries,
// while another engine calls it with 60 bytes now and then. A lane whose
// head does not fit the window passes its turn on, and a lane that was
// empty goes ahead of those with a backlog, so each small call waits only
// behind what ENet already holds for the engine: one large call at the
// most (the window takes a message larger than itself only when empty),
// two counting the one it finishes as the small call is sent. Held at the
// lane in turn until the window could take its head, a small call waited
// behind up to one large call of each origin.
void LargeCallsToAFarPlayer(Attack& attack)
{
    FarEngine far(attack, 50, SteppedFarOptions());
    ASSERT_TRUE(far.Join(attack)) << far.engine.Transcript();
    NetPeerProcess caller("caller");
    ASSERT_TRUE(JoinEngine(caller, attack.server, kServerHost, attack.port, "127.0.0.9")) << caller.Transcript();
    const NetworkPlayer target = OwnPlayer(far.engine);
    auto attackers = JoinPlayers(attack, "127.0.22.", 6);
    ASSERT_EQ(attackers.size(), 6u);
    BitStream call;
    CallForOne(call, target, 500000);
    LineCounter large(far.engine, "log: [rpc] Bytes 500000 ");
    int round = 0;
    int sent = 0;
    const auto step = [&] {
        for (auto& attacker : attackers)
        {
            if (round % 40 == 0 && !attacker->IsClosed())
            {
                attacker->Call("Bytes", call);
                ++sent;
            }
            attacker->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        far.Frame();
        caller.Run("frames 1");
        ++round;
    };
    for (int i = 0; i < 60; ++i)
        step();
    std::string small = "rpc Bytes 3 3 " + std::to_string(target) + " b:";
    for (int i = 0; i < 60; ++i)
        small += "5A";
    LineCounter ran(far.engine, "log: [rpc] Bytes 60 ");
    int arrived = 0;
    int mostAhead = 0;
    int slowest = 0;
    std::string aheads;
    for (int c = 0; c < 8 && !far.Closed(); ++c)
    {
        const int before = ran.Count();
        const int largeBefore = large.Count();
        caller.Run(small);
        int rounds = 0;
        for (; rounds < 2000 && ran.Count() == before && !far.Closed(); ++rounds)
            step();
        arrived += ran.Count() > before ? 1 : 0;
        mostAhead = std::max(mostAhead, large.Count() - largeBefore);
        aheads += " " + std::to_string(large.Count() - largeBefore);
        slowest = std::max(slowest, rounds);
        for (int i = 0; i < 20; ++i)
            step();
    }
    std::printf("large calls to a far player: %d calls of 500 KB sent by 6 addresses, %d ran on the far engine, "
                "which was %s; the other engine's 8 calls of 60 bytes: %d arrived, the slowest after %d rounds; "
                "large calls run before each:%s\n",
                sent, large.Count(), far.Closed() ? "closed" : "not closed", arrived, slowest, aheads.c_str());
    EXPECT_FALSE(far.Closed());
    EXPECT_EQ(arrived, 8);
    EXPECT_LE(mostAhead, 2) << "a small call held behind others' large ones";
}

// Announced fragments: 29 connections that finished the handshake each send
// the first fragment of a packet of 280,000 bytes and never the rest (a path
// in front of each drops them); then a well-behaved engine sends the server
// one call of 300 KB. What the server holds of unfinished packets is what
// arrived of them: the engine is not closed, and its call runs.
void AnnouncedFragments(Attack& attack)
{
    std::vector<std::unique_ptr<PathRelay>> paths;
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= 29; ++i)
    {
        paths.push_back(std::make_unique<PathRelay>(("127.0.23." + std::to_string(i)).c_str(),
                                                    static_cast<uint16_t>(attack.port), 0, &CarriesLaterFragment));
        ASSERT_TRUE(paths.back()->IsOpen());
        players.push_back(std::make_unique<HostilePlayer>(attack.server, attack.port));
        players.back()->SetTarget(paths.back()->GetAddress());
        ASSERT_TRUE(players.back()->StartConnect());
    }
    const auto step = [&] {
        for (size_t i = 0; i < players.size(); ++i)
        {
            players[i]->Pump();
            paths[i]->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        for (auto& path : paths)
            path->Pump();
    };
    const auto accepted = [&] {
        return std::all_of(players.begin(), players.end(), [](const auto& player) { return player->IsAccepted(); });
    };
    for (int round = 0; round < 300 && !accepted(); ++round)
        step();
    ASSERT_TRUE(accepted()) << attack.server.Transcript();
    std::vector<uint8_t> packet(280000, 0x5A);
    packet[0] = 210;
    for (auto& player : players)
        ASSERT_TRUE(player->SendRaw(packet));
    const auto started = [&] {
        for (size_t i = 0; i < players.size(); ++i)
            if (paths[i]->dropped == 0 && !players[i]->IsClosed())
                return false;
        return true;
    };
    for (int round = 0; round < 300 && !started(); ++round)
        step();
    NetPeerProcess honest("honest player");
    ASSERT_TRUE(JoinEngine(honest, attack.server, kServerHost, attack.port, "127.0.0.9")) << honest.Transcript();
    std::string call = "rpc Bytes 0 3 b:";
    for (int i = 0; i < 300000; ++i)
        call += "5A";
    ASSERT_EQ(NetPeerProcess::ValueAfter(honest.Run(call), "sent "), "1");
    LineCounter ran(attack.server, "log: [rpc] Bytes 300000 ");
    for (int round = 0; round < 600 && ran.Count() == 0 && !honest.Saw("[net] OnDisconnectedFromServer"); ++round)
    {
        honest.Run("frames 1");
        step();
    }
    std::printf("announced fragments: 29 connections each sent one fragment of 280,000 bytes (%d closed); the "
                "honest engine's call of 300 KB %s, and it was %s\n",
                CountClosed(players), ran.Count() > 0 ? "ran" : "did not run",
                honest.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed");
    EXPECT_FALSE(honest.Saw("[net] OnDisconnectedFromServer")) << "closed for others' fragments";
    EXPECT_EQ(ran.Count(), 1);
}

// A far reader that takes everything: a well-behaved engine on a 1,000 ms
// path (500 ms each way) reads every frame while ten addresses send it calls
// of 1 byte, 2 a round each (more than its lanes hold), for 14 seconds. The server runs on the
// machine's clock here, so the path's delay, ENet's round trips and the
// slow-reader rule's ten seconds are one time. The window, the turn and the
// rule count a message alike: a reader that takes all it is let take is
// never closed.
void AFarReaderTakingEverything(Attack& attack)
{
    FarEngine far(attack, 500, {"--real-clock", "--connect-attempts", "40", "--connect-interval", "500"});
    ASSERT_TRUE(far.Join(attack)) << far.engine.Transcript();
    const NetworkPlayer target = OwnPlayer(far.engine);
    auto senders = JoinPlayers(attack, "127.0.24.", 10);
    ASSERT_EQ(senders.size(), 10u);
    BitStream call;
    CallForOne(call, target, 1);
    LineCounter ran(far.engine, "log: [rpc] Bytes 1 5A");
    const auto now = [&] { return std::atol(NetPeerProcess::ValueAfter(attack.server.Run("time"), "time ").c_str()); };
    const long start = now();
    int sent = 0;
    for (int round = 0; round < 1000000 && !far.Closed() && now() - start < 14000; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 2 && !sender->IsClosed(); ++i, ++sent)
                sender->Call("Bytes", call);
            sender->Pump();
        }
        attack.server.Run("waited-frames 1 1");
        far.Frame();
    }
    std::printf("a far reader taking everything: %d calls of 1 byte sent by 10 addresses to an engine on a 1,000 ms "
                "path; it ran %d and was %s after %.1f s (%s); %d senders closed (%s)\n",
                sent, ran.Count(), far.Closed() ? "closed" : "not closed", static_cast<double>(now() - start) / 1000,
                WhyClosed(attack.server, "127.0.0.8").c_str(), CountClosed(senders),
                WhyClosed(attack.server, "127.0.24.1").c_str());
    EXPECT_FALSE(far.Closed()) << "closed as a slow reader while taking all it was let take";
    EXPECT_GT(ran.Count(), 0);
}

// The close line of a receiver others relay to: three addresses send calls
// of 1 KB to a player that announces 1 byte/s, 300 each, past what its lanes
// hold (a refused relay may cost a line); then the server's own calls to it
// pass its own bound and close it. Its close line is printed: the relays'
// lines are not its to pay for.
void TheCloseLineOfARelaysReceiver(Attack& attack)
{
    HostilePlayer reader(attack.server, attack.port, "127.0.25.1");
    reader.SetIncomingBandwidth(1);
    ASSERT_TRUE(reader.Join()) << attack.server.Transcript();
    auto senders = JoinPlayers(attack, "127.0.26.", 3);
    ASSERT_EQ(senders.size(), 3u);
    BitStream call;
    CallForOne(call, reader.GetPlayer(), 1024);
    for (int round = 0; round < 30; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 10; ++i)
                sender->Call("Bytes", call);
            sender->Pump();
        }
        reader.Exchange(1);
    }
    std::string own = "rpc Bytes 3 3 " + std::to_string(reader.GetPlayer()) + " b:";
    for (int i = 0; i < 1024; ++i)
        own += "5A";
    int calls = 0;
    for (; calls < 12000 && !reader.IsClosed(); ++calls)
    {
        attack.server.Run(own);
        if (calls % 100 == 99)
            reader.Exchange(1);
    }
    reader.Exchange(5);
    const std::string closeLine = "log: Closed the connection to 127.0.25.1:";
    std::printf("the close line of a relays' receiver: %d lines \"Couldn't relay RPC call\"; the receiver was %s after "
                "%d of the server's calls; %d close lines\n",
                attack.server.Count("log: Couldn't relay RPC call"), reader.IsClosed() ? "closed" : "not closed", calls,
                attack.server.Count(closeLine));
    EXPECT_TRUE(reader.IsClosed());
    EXPECT_EQ(attack.server.Count(closeLine), 1) << "its close line went unprinted";
}

struct AttackCase
{
    const char* name;
    std::function<void(Attack&)> attack;
    int clones; // at most, on the server
    int buffered; // at most, on the server
    int logLines; // at most, from the engine, while attacked
    long growthKb; // at most, the server's resident memory after the warm-up
    int connections = 4; // the players the server takes
    std::vector<std::string> serverOptions = {};
};

TEST(HostilePeer, TheServerKeepsItsMemoryObjectsSlotsAndLog)
{
    const AttackCase cases[] = {
        {"buffered calls across rejoins", BufferAcrossRejoins, 0, 1000, 10, 16 * 1024},
        {"instantiation with others' view IDs", InstantiateForeignViewIDs, 1, 1, 10, 32 * 1024},
        {"instantiation not finite and past the limit", InstantiateNonFiniteAndTooMany, 5, 5, 10, 32 * 1024},
        {"half-open connects", HalfOpenConnections, 0, 0, 10, 32 * 1024},
        {"one source's flood of connects", OneSourceFlood, 0, 0, 10, 32 * 1024},
        {"5,000 bad packets", BadPacketFlood, 0, 0, 60, 32 * 1024},
        {"instantiation naming one view ID twice", InstantiateOneIDTwice, 0, 0, 12, 32 * 1024},
        {"instantiations the server cannot make", InstantiateWhatCannotBeMade, 0, 0, 12, 32 * 1024},
        {"5,000 relays to a missing player", RelayToAMissingPlayer, 0, 0, 12, 32 * 1024},
        {"5,000 stray pongs", StrayPongs, 0, 0, 11, 32 * 1024},
        {"refusals that count toward closing", RefusalsThatCount, 0, 0, 36, 32 * 1024},
        {"states cut short", TruncatedStates, 1, 1, 12, 32 * 1024},
        // The closed reader's backlog is handed back (+0.1 MB here); under
        // the sanitizer, freed blocks wait in its quarantine.
        {"a slow reader", SlowReader, 0, 0, 10, 40 * 1024},
        {"connects from many sources", ManySourceConnects, 0, 0, 10, 32 * 1024},
        {"refused handshakes", RefusedHandshakes, 0, 0, 10, 32 * 1024},
        {"calls to the others", CallsToTheOthers, 0, 0, 12, 32 * 1024},
        // Its sender's calls run and go to every reader with room until its
        // own peer closes it: 10 MB pass through the server's allocator.
        {"slow readers of one player's calls", ManySlowReaders, 0, 0, 12, 32 * 1024 + QuarantineKilobytes(), 40},
        // Its address's ten lines and the line saying the rest go
        // unlogged, and each of the five connections' close line.
        {"instantiations of groups past 31", GroupsPast31, 0, 0, 16, 32 * 1024},
        {"lines of one address", LinesOfOneAddress, 0, 0, 12, 32 * 1024},
        // The fourth round's floods churn megabytes of small blocks: under the
        // sanitizer its quarantine holds freed ones.
        {"tiny calls to a far player", TinyCallsToAFarPlayer, 0, 0, 100, 32 * 1024 + QuarantineKilobytes(), 16},
        {"twelve addresses at one player", TwelveAddressesAtOnePlayer, 0, 0, 150, 32 * 1024 + QuarantineKilobytes(),
         24},
        // Each closed connection's line, within the budget all addresses share.
        {"incomplete fragments", IncompleteFragments, 0, 0, 101, 32 * 1024 + QuarantineKilobytes(), 40},
        {"a newcomer to a full buffer", NewcomerToAFullBuffer, 0, 4000, 150, 40 * 1024 + QuarantineKilobytes(), 32},
        // A call left out for a reader may be logged, within the budget all
        // addresses share: 100 lines a minute.
        {"readers just above the rule", ReadersJustAboveTheRule, 0, 0, 101, 32 * 1024 + QuarantineKilobytes(), 24},
        // Its own bound, in minutes of the server's clock.
        {"lines of many addresses", LinesOfManyAddresses, 0, 0, 100000, 32 * 1024 + QuarantineKilobytes(), 128},
        {"a view put in group 32", AViewInGroup32, 0, 600, 12, 32 * 1024},
        {"throwing calls", ThrowingCalls, 0, 0, 12, 32 * 1024 + QuarantineKilobytes()},
        // Each sender's lines about views it does not hold, within the
        // budget all addresses share.
        {"destructions of no view", DestructionsOfNoView, 0, 0, 101, 32 * 1024 + QuarantineKilobytes(), 8},
        {"instantiations cycled", InstantiationsCycled, 0, 0, 101, 32 * 1024 + QuarantineKilobytes(), 8},
        // The server paces a large call in its own seconds to a path timed in
        // the machine's: a stepped clock would run them apart.
        {"large calls to a far player",
         LargeCallsToAFarPlayer,
         0,
         0,
         101,
         32 * 1024 + QuarantineKilobytes(),
         12,
         {"--real-clock"}},
        {"announced fragments", AnnouncedFragments, 0, 0, 101, 32 * 1024 + QuarantineKilobytes(), 40},
        {"a far reader taking everything",
         AFarReaderTakingEverything,
         0,
         0,
         101,
         32 * 1024 + QuarantineKilobytes(),
         16,
         {"--real-clock"}},
        {"the close line of a relays' receiver", TheCloseLineOfARelaysReceiver, 0, 0, 101,
         32 * 1024 + QuarantineKilobytes(), 8},
    };
    // VELTO_ATTACK_ROW=TEXT runs only the rows whose name holds TEXT (by hand).
    const char* only = std::getenv("VELTO_ATTACK_ROW");
    for (const AttackCase& c : cases)
    {
        if (only != nullptr && std::strstr(c.name, only) == nullptr)
            continue;
        SCOPED_TRACE(c.name);
        NetPeerProcess server("server", c.serverOptions);
        ASSERT_TRUE(server.IsReady());
        const int port = StartServer(server, "server " + std::to_string(c.connections) + " 127.0.0.1");
        ASSERT_GT(port, 0) << server.Transcript();
        server.Run("send-groups 4294967295");
        server.Run("view-add 50 1");
        server.Run("move 50 1 2 3");
        const size_t mark = server.Transcript().size();
        Attack attack{server, port, {}, -1, -1, -1, {}, {}, {}, false};
        attack.warmKilobytes = ResidentKilobytes(server);
        c.attack(attack);
        if (testing::Test::HasFatalFailure())
            return;
        const int lines = EngineLogLines(server, mark);
        const long growth = ResidentKilobytes(server) - attack.warmKilobytes;
        std::printf("%s: %d engine log lines, resident memory %+ld KB\n", c.name, lines, growth);
        EXPECT_LE(Clones(server), c.clones) << server.Transcript().substr(mark, 20000);
        EXPECT_LE(BufferedCalls(server), c.buffered);
        EXPECT_LE(lines, c.logLines) << server.Transcript().substr(mark, 20000);
        EXPECT_LE(growth, c.growthKb);

        // A well-behaved engine connects within its attempts and gets the
        // view's state.
        NetPeerProcess newcomer("newcomer", attack.socketFlooded ? std::vector<std::string>{"--connect-attempts", "12",
                                                                                            "--connect-interval", "500"}
                                                                 : std::vector<std::string>{});
        ASSERT_TRUE(newcomer.IsReady());
        newcomer.Run("view-add 50 1");
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(NetPeerProcess::ValueAfter(
                      newcomer.Run("connect 127.0.0.1 " + std::to_string(port) + " " + kNewcomerHost), "connect "),
                  "0");
        // Its connect goes out and the server answers it.
        newcomer.Run("frames 1");
        server.Run("waited-frames 1 2");
        if (attack.whileConnecting)
            attack.whileConnecting();
        const std::string newcomerFrames = attack.socketFlooded ? "waited-frames 2 20" : "frames 2";
        bool settled = false;
        for (int round = 0; round < 300 && !settled; ++round)
        {
            if (attack.eachRound)
                attack.eachRound();
            // A flood's burst is read before the newcomer speaks, as a server
            // reading all the time would: in turn, the burst would meet every
            // datagram of the newcomer's at a full socket.
            if (attack.socketFlooded)
                server.Run("frames 1");
            newcomer.Run(newcomerFrames);
            server.Run(attack.socketFlooded ? "frames 1" : "frames 2");
            settled = newcomer.Saw("[net] OnConnectedToServer") || newcomer.Saw("[net] OnFailedToConnect");
        }
        EXPECT_TRUE(settled);
        EXPECT_TRUE(newcomer.Saw("[net] OnConnectedToServer")) << newcomer.Transcript() << "\nThe server:\n"
                                                               << server.Transcript();
        std::printf("%s: the newcomer connected in %.0f ms\n", c.name,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        // Its replay goes ahead of everything else sent to it, the view's
        // state among it.
        if (attack.replayExpected >= 0)
        {
            LineCounter ran(newcomer, "log: [rpc] Bytes 1024");
            StepUntil({&server, &newcomer}, 2000, [&] {
                if (attack.eachRound)
                    attack.eachRound();
                return ran.Count() >= attack.replayExpected || newcomer.Saw("[net] OnDisconnectedFromServer");
            });
            std::printf("%s: the newcomer ran %d of the %d buffered calls and was %s\n", c.name, ran.Count(),
                        attack.replayExpected,
                        newcomer.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed");
            EXPECT_EQ(ran.Count(), attack.replayExpected);
            EXPECT_FALSE(newcomer.Saw("[net] OnDisconnectedFromServer"));
        }
        EXPECT_TRUE(StepUntil({&server, &newcomer}, 100, [&] {
            return NetPeerProcess::ValueAfter(newcomer.Run("observed 50"), "observed ").rfind("pos 1 2 3 ", 0) == 0;
        })) << newcomer.Transcript();
        if (attack.replayLimit >= 0)
        {
            StepUntil({&server, &newcomer}, 50, [] { return false; });
            EXPECT_LE(newcomer.Count("log: [rpc] Bytes 1024"), attack.replayLimit);
        }
    }
}
} // namespace
