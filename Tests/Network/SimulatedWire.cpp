// ENet's socket and time functions over the simulated wire (SimulatedWire.h).
// The program exports them, so ENet's library calls these in place of its
// own; the engine's calls of them bind here at link time.
#include "Tests/Network/SimulatedWire.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

namespace simulated_wire
{
namespace
{
struct Datagram
{
    double arrival = 0.0;
    uint64_t order = 0;
    ENetAddress from{};
    std::vector<uint8_t> bytes;
};

struct Later
{
    bool operator()(const std::unique_ptr<Datagram>& a, const std::unique_ptr<Datagram>& b) const
    {
        return a->arrival != b->arrival ? a->arrival > b->arrival : a->order > b->order;
    }
};

// Datagrams by arrival; their arrivals move when the link they wait on
// changes its rate.
struct Arriving : std::priority_queue<std::unique_ptr<Datagram>, std::vector<std::unique_ptr<Datagram>>, Later>
{
    void Reorder() { std::make_heap(c.begin(), c.end(), comp); }
};

// What the kernel counts a datagram at in a socket's receive buffer beside
// its data (its own bookkeeping: about this much for a small one on
// Linux's loopback).
constexpr size_t kSocketBookkeepingBytes = 768;

struct Socket
{
    int id = 0;
    ENetAddress address{};
    bool bound = false;
    Arriving arriving;
    // With the receive buffers modelled: what its owner asked the buffer to
    // hold, the datagrams that arrived and wait to be read, what they count
    // as, and those dropped at a full buffer.
    size_t receiveBuffer = 0;
    std::deque<std::unique_ptr<Datagram>> ready;
    size_t readyBytes = 0;
    uint64_t drops = 0;
};

// A datagram in a bottleneck's queue: when it leaves, its size, and the
// socket it goes to with the datagram itself (none: nobody takes it).
struct Queued
{
    double departure = 0.0;
    size_t bytes = 0;
    int socket = 0;
    Datagram* datagram = nullptr;
};

struct Link
{
    Path path;
    PathRecord record;
    // The bottleneck: when it is next free, and what waits in its queue.
    double busyUntil = 0.0;
    std::deque<Queued> queued;
    size_t queuedBytes = 0;
    // Datagrams still to be lost on purpose, the next ones sent.
    size_t loseNext = 0;
};

constexpr uint64_t kDigestStart = 0xcbf29ce484222325ULL;

struct Wire
{
    double now = 0.0;
    int64_t timeBaseMs = 0;
    std::mt19937_64 random{1};
    // The bytes the program's peers draw for their identities and
    // challenges: a stream of its own, so the wire's draws stay as they are.
    std::mt19937_64 randomBytes{1};
    uint64_t order = 0;
    int nextSocket = 1 << 20;
    uint16_t nextPort = 40000;
    // Hosts made since Reset: each host's connect IDs are drawn from its own.
    uint32_t hostsMade = 0;
    std::map<int, std::unique_ptr<Socket>> sockets;
    std::map<std::pair<uint32_t, uint32_t>, Link> links;
    std::function<void(const Seen&)> observer;
    uint64_t digest = kDigestStart;
    bool receiveBuffers = false;

    // FNV-1a over what a datagram sent is and when it went.
    void Mix(const void* data, size_t length)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < length; ++i)
            digest = (digest ^ bytes[i]) * 0x100000001b3ULL;
    }

    void Note(const ENetAddress& from, const ENetAddress& to, const std::vector<uint8_t>& bytes)
    {
        const int64_t ms = static_cast<int64_t>(std::floor(now * 1000.0));
        const uint64_t length = bytes.size();
        Mix(&ms, sizeof(ms));
        Mix(&from.host, sizeof(from.host));
        Mix(&from.port, sizeof(from.port));
        Mix(&to.host, sizeof(to.host));
        Mix(&to.port, sizeof(to.port));
        Mix(&length, sizeof(length));
        Mix(bytes.data(), bytes.size());
    }

    void Tell(const ENetAddress& from, const ENetAddress& to, const std::vector<uint8_t>& bytes, bool received)
    {
        if (!observer)
            return;
        Seen seen;
        seen.fromHost = from.host;
        seen.fromPort = from.port;
        seen.toHost = to.host;
        seen.toPort = to.port;
        seen.data = bytes.data();
        seen.length = bytes.size();
        seen.received = received;
        observer(seen);
    }

    Socket* Find(int socket)
    {
        auto found = sockets.find(socket);
        return found != sockets.end() ? found->second.get() : nullptr;
    }

    Socket* Bound(const ENetAddress& address)
    {
        Socket* any = nullptr;
        for (auto& [id, socket] : sockets)
        {
            if (!socket->bound || socket->address.port != address.port)
                continue;
            if (socket->address.host == address.host)
                return socket.get();
            if (socket->address.host == ENET_HOST_ANY)
                any = socket.get();
        }
        return any;
    }

    bool PortTaken(uint32_t host, uint16_t port)
    {
        for (auto& [id, socket] : sockets)
            if (socket->bound && socket->address.port == port &&
                (socket->address.host == host || socket->address.host == ENET_HOST_ANY || host == ENET_HOST_ANY))
                return true;
        return false;
    }

    double Draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

    // The datagrams that reached the socket by now join what waits to be
    // read, in the order they arrived, as the kernel takes them: one that
    // the buffer (twice what was asked, as Linux keeps) has no room for is
    // dropped.
    void Settle(Socket& socket)
    {
        while (!socket.arriving.empty() && socket.arriving.top()->arrival <= now)
        {
            std::unique_ptr<Datagram> datagram =
                std::move(const_cast<std::unique_ptr<Datagram>&>(socket.arriving.top()));
            socket.arriving.pop();
            const size_t cost = datagram->bytes.size() + kSocketBookkeepingBytes;
            if (socket.readyBytes + cost > 2 * socket.receiveBuffer)
            {
                ++socket.drops;
                continue;
            }
            socket.readyBytes += cost;
            socket.ready.push_back(std::move(datagram));
        }
    }

    // The next datagram to be read, taken from the socket (none: nothing
    // has arrived by now).
    std::unique_ptr<Datagram> Take(Socket& socket)
    {
        if (!receiveBuffers)
        {
            if (socket.arriving.empty() || socket.arriving.top()->arrival > now)
                return nullptr;
            std::unique_ptr<Datagram> datagram =
                std::move(const_cast<std::unique_ptr<Datagram>&>(socket.arriving.top()));
            socket.arriving.pop();
            return datagram;
        }
        Settle(socket);
        if (socket.ready.empty())
            return nullptr;
        std::unique_ptr<Datagram> datagram = std::move(socket.ready.front());
        socket.ready.pop_front();
        socket.readyBytes -= datagram->bytes.size() + kSocketBookkeepingBytes;
        return datagram;
    }

    bool Ready(Socket& socket)
    {
        if (!receiveBuffers)
            return !socket.arriving.empty() && socket.arriving.top()->arrival <= now;
        Settle(socket);
        return !socket.ready.empty();
    }
};

Wire& GetWire()
{
    static Wire wire;
    return wire;
}

int64_t ClockMs()
{
    return 1000000 + static_cast<int64_t>(std::floor(GetWire().now * 1000.0));
}
} // namespace

void Reset(uint64_t seed)
{
    Wire& wire = GetWire();
    wire.sockets.clear();
    wire.links.clear();
    wire.now = 0.0;
    wire.timeBaseMs = 0;
    wire.order = 0;
    wire.random.seed(seed);
    wire.randomBytes.seed(seed ^ 0x5eedb17e5ULL);
    wire.nextPort = 40000;
    wire.nextSocket = 1 << 20;
    wire.hostsMade = 0;
    wire.observer = nullptr;
    wire.digest = kDigestStart;
    wire.receiveBuffers = false;
}

void ModelReceiveBuffers(bool modelled)
{
    GetWire().receiveBuffers = modelled;
}

uint64_t CountReceiveBufferDrops(uint32_t host, uint16_t port)
{
    ENetAddress address{};
    address.host = host;
    address.port = port;
    const Socket* socket = GetWire().Bound(address);
    return socket != nullptr ? socket->drops : 0;
}

void SetObserver(std::function<void(const Seen&)> observer)
{
    GetWire().observer = std::move(observer);
}

double Now()
{
    return GetWire().now;
}

void Advance(double seconds)
{
    if (seconds > 0.0)
        GetWire().now += seconds;
}

void SetPath(uint32_t fromHost, uint32_t toHost, const Path& path)
{
    Wire& wire = GetWire();
    Link& link = wire.links[{fromHost, toHost}];
    const double before = link.path.bytesPerSecond;
    link.path = path;
    if (before <= 0.0 || before == path.bytesPerSecond)
        return;
    // A bottleneck that changes its rate serves what waits in its queue at
    // the new one from now on: the datagram it is sending has what is left
    // of it to go, and those behind it follow at the new rate.
    double at = wire.now;
    double was = wire.now;
    std::vector<Socket*> moved;
    for (Queued& each : link.queued)
    {
        if (each.departure <= wire.now)
            continue;
        const double left = std::min(static_cast<double>(each.bytes), (each.departure - was) * before);
        was = each.departure;
        const double departure = path.bytesPerSecond > 0.0 ? at + left / path.bytesPerSecond : at;
        // A socket closed since has let its datagrams go.
        if (Socket* target = each.datagram != nullptr ? wire.Find(each.socket) : nullptr)
        {
            each.datagram->arrival += departure - each.departure;
            if (std::find(moved.begin(), moved.end(), target) == moved.end())
                moved.push_back(target);
        }
        at = each.departure = departure;
    }
    link.busyUntil = std::max(wire.now, at);
    for (Socket* socket : moved)
        socket->arriving.Reorder();
}

void LoseNext(uint32_t fromHost, uint32_t toHost, size_t datagrams)
{
    GetWire().links[{fromHost, toHost}].loseNext = datagrams;
}

PathRecord GetRecord(uint32_t fromHost, uint32_t toHost)
{
    Wire& wire = GetWire();
    auto found = wire.links.find({fromHost, toHost});
    return found != wire.links.end() ? found->second.record : PathRecord{};
}

uint64_t Digest()
{
    return GetWire().digest;
}

size_t CountSockets()
{
    return GetWire().sockets.size();
}

size_t CountInFlight()
{
    size_t count = 0;
    for (auto& [id, socket] : GetWire().sockets)
        count += socket->arriving.size() + socket->ready.size();
    return count;
}
} // namespace simulated_wire

using simulated_wire::GetWire;
using simulated_wire::Socket;
using simulated_wire::Wire;

namespace
{
typedef ENetHost* (*HostCreate)(const ENetAddress*, size_t, size_t, enet_uint32, enet_uint32);
HostCreate RealHostCreate()
{
    static HostCreate real = reinterpret_cast<HostCreate>(dlsym(RTLD_NEXT, "enet_host_create"));
    return real;
}
} // namespace

extern "C"
{
    // ENet draws its connect IDs from a seed of the clock's second and the
    // host's address in memory: both differ from run to run, and so would
    // every connect on the wire. A host on the wire draws from a seed of the
    // order it was made in since Reset instead.
    enet_uint32 enet_host_random_seed(void)
    {
        return 0x5eed0000u + GetWire().hostsMade;
    }

    ENetHost* enet_host_create(const ENetAddress* address, size_t peerCount, size_t channelLimit,
                               enet_uint32 incomingBandwidth, enet_uint32 outgoingBandwidth)
    {
        ENetHost* host = RealHostCreate()(address, peerCount, channelLimit, incomingBandwidth, outgoingBandwidth);
        if (host != nullptr)
        {
            host->randomSeed = enet_host_random_seed();
            ++GetWire().hostsMade;
        }
        return host;
    }

    // The peers' identities and handshake challenges: drawn from the system
    // they would differ from run to run (and an identity's decimal form in
    // length, with every message that carries it). The program's draws come
    // from the wire's stream since Reset.
    int RAND_bytes(unsigned char* bytes, int count)
    {
        Wire& wire = GetWire();
        for (int i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(wire.randomBytes() >> 56);
        return 1;
    }

    ENetSocket enet_socket_create(ENetSocketType type)
    {
        if (type != ENET_SOCKET_TYPE_DATAGRAM)
            return ENET_SOCKET_NULL;
        Wire& wire = GetWire();
        const int id = wire.nextSocket++;
        wire.sockets[id] = std::make_unique<Socket>();
        wire.sockets[id]->id = id;
        return id;
    }

    int enet_socket_bind(ENetSocket socket, const ENetAddress* address)
    {
        Wire& wire = GetWire();
        Socket* own = wire.Find(socket);
        if (own == nullptr || own->bound)
            return -1;
        ENetAddress wanted{};
        if (address != nullptr)
            wanted = *address;
        if (wanted.port == 0)
        {
            do
                wanted.port = wire.nextPort++;
            while (wire.PortTaken(wanted.host, wanted.port));
        }
        else if (wire.PortTaken(wanted.host, wanted.port))
            return -1;
        own->address = wanted;
        own->bound = true;
        return 0;
    }

    int enet_socket_get_address(ENetSocket socket, ENetAddress* address)
    {
        Socket* own = GetWire().Find(socket);
        if (own == nullptr || address == nullptr)
            return -1;
        *address = own->address;
        return 0;
    }

    int enet_socket_listen(ENetSocket, int)
    {
        return -1;
    }

    ENetSocket enet_socket_accept(ENetSocket, ENetAddress*)
    {
        return ENET_SOCKET_NULL;
    }

    int enet_socket_connect(ENetSocket, const ENetAddress*)
    {
        return -1;
    }

    int enet_socket_set_option(ENetSocket socket, ENetSocketOption option, int value)
    {
        if (Socket* own = GetWire().Find(socket); own != nullptr && option == ENET_SOCKOPT_RCVBUF && value > 0)
            own->receiveBuffer = static_cast<size_t>(value);
        return 0;
    }

    int enet_socket_get_option(ENetSocket, ENetSocketOption, int* value)
    {
        if (value != nullptr)
            *value = 0;
        return 0;
    }

    int enet_socket_shutdown(ENetSocket, ENetSocketShutdown)
    {
        return 0;
    }

    void enet_socket_destroy(ENetSocket socket)
    {
        GetWire().sockets.erase(socket);
    }

    int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers, size_t bufferCount)
    {
        Wire& wire = GetWire();
        Socket* own = wire.Find(socket);
        if (own == nullptr || address == nullptr)
            return -1;
        auto datagram = std::make_unique<simulated_wire::Datagram>();
        for (size_t i = 0; i < bufferCount; ++i)
        {
            const auto* first = static_cast<const uint8_t*>(buffers[i].data);
            datagram->bytes.insert(datagram->bytes.end(), first, first + buffers[i].dataLength);
        }
        const int length = static_cast<int>(datagram->bytes.size());
        datagram->from = own->address;
        if (datagram->from.host == ENET_HOST_ANY)
            datagram->from.host = simulated_wire::kLoopbackHost;
        wire.Tell(datagram->from, *address, datagram->bytes, false);
        wire.Note(datagram->from, *address, datagram->bytes);
        simulated_wire::Link& link = wire.links[{datagram->from.host, address->host}];
        const simulated_wire::Path& path = link.path;
        const size_t wireBytes = datagram->bytes.size() + simulated_wire::kHeaderBytes;
        ++link.record.datagrams;
        link.record.bytes += wireBytes;
        // Lost on the way, before the bottleneck: the link at the path's end
        // carries what reaches it.
        if (link.loseNext > 0 || (path.loss > 0.0 && wire.Draw() < path.loss))
        {
            link.loseNext -= std::min<size_t>(link.loseNext, 1);
            ++link.record.lost;
            return length;
        }
        double departure = wire.now;
        if (path.bytesPerSecond > 0.0)
        {
            while (!link.queued.empty() && link.queued.front().departure <= wire.now)
            {
                link.queuedBytes -= link.queued.front().bytes;
                link.queued.pop_front();
            }
            // Drop-tail: what does not fit the queue ahead of the bottleneck is
            // gone, as the sender's socket never learns.
            if (link.queuedBytes + wireBytes > path.queueBytes)
            {
                ++link.record.dropped;
                return length;
            }
            departure = std::max(wire.now, link.busyUntil) + static_cast<double>(wireBytes) / path.bytesPerSecond;
            link.busyUntil = departure;
            link.queued.push_back({departure, wireBytes, 0, nullptr});
            link.queuedBytes += wireBytes;
            link.record.mostQueued = std::max(link.record.mostQueued, link.queuedBytes);
        }
        Socket* target = wire.Bound(*address);
        if (target == nullptr)
            return length;
        if (path.bytesPerSecond > 0.0)
        {
            link.queued.back().socket = target->id;
            link.queued.back().datagram = datagram.get();
        }
        datagram->arrival =
            departure + path.oneWaySeconds + (path.jitterSeconds > 0.0 ? wire.Draw() * path.jitterSeconds : 0.0);
        datagram->order = ++wire.order;
        target->arriving.push(std::move(datagram));
        return length;
    }

    int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount)
    {
        Wire& wire = GetWire();
        Socket* own = wire.Find(socket);
        std::unique_ptr<simulated_wire::Datagram> datagram = own != nullptr ? wire.Take(*own) : nullptr;
        if (datagram == nullptr)
            return 0;
        size_t room = 0;
        for (size_t i = 0; i < bufferCount; ++i)
            room += buffers[i].dataLength;
        // A datagram longer than the buffers is an error, as the system reports
        // a cut one to ENet.
        if (datagram->bytes.size() > room)
            return -1;
        size_t at = 0;
        for (size_t i = 0; i < bufferCount && at < datagram->bytes.size(); ++i)
        {
            const size_t take = std::min(buffers[i].dataLength, datagram->bytes.size() - at);
            std::memcpy(buffers[i].data, datagram->bytes.data() + at, take);
            at += take;
        }
        if (address != nullptr)
            *address = datagram->from;
        ENetAddress to = own->address;
        if (to.host == ENET_HOST_ANY)
            to.host = simulated_wire::kLoopbackHost;
        wire.Tell(datagram->from, to, datagram->bytes, true);
        return static_cast<int>(datagram->bytes.size());
    }

    int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32)
    {
        // Nothing waits: the program moves the clock. A datagram due now is
        // ready; otherwise nothing is, at once.
        Wire& wire = GetWire();
        Socket* own = wire.Find(socket);
        const bool ready = own != nullptr && wire.Ready(*own);
        if (condition != nullptr)
            *condition = ((*condition & ENET_SOCKET_WAIT_RECEIVE) != 0 && ready) ? ENET_SOCKET_WAIT_RECEIVE
                                                                                 : ENET_SOCKET_WAIT_NONE;
        return 0;
    }

    int enet_socketset_select(ENetSocket, ENetSocketSet*, ENetSocketSet*, enet_uint32)
    {
        return 0;
    }

    enet_uint32 enet_time_get(void)
    {
        // Far from 0, which ENet takes for "never" in places.
        return static_cast<enet_uint32>(simulated_wire::ClockMs() - GetWire().timeBaseMs);
    }

    void enet_time_set(enet_uint32 newTimeBase)
    {
        GetWire().timeBaseMs = simulated_wire::ClockMs() - static_cast<int64_t>(newTimeBase);
    }
}
