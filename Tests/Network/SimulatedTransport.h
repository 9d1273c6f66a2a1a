#pragma once
// A transport without sockets below the kit's PeerCore: the test opens its
// connections, reports their figures in the transport's own units (ENet's:
// round trip in milliseconds, a throttle over its scale, bytes), holds what
// the core hands it and lets the connection take it when the test says.

#include "Runtime/Network/Kit/PeerCore.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

class SimulatedTransport final : public PeerTransport
{
public:
    struct Connection
    {
        PeerCore::Link link = 0;
        SystemAddress address;
        Figures figures;
        // What the core handed over and the connection has not taken yet.
        std::deque<SendLanes::Message> handed;
        // Everything it took, in order.
        std::vector<SendLanes::Message> taken;
        bool dropped = false;
    };

    SimulatedTransport()
    {
        // ENet's figures for a connection that announces no limit.
        m_Defaults.roundTripMs = 100;
        m_Defaults.packetThrottle = 32;
        m_Defaults.packetThrottleScale = 32;
        m_Defaults.windowSize = 65536;
        m_Defaults.mtu = 1392;
    }

    Connection& Open(PeerCore& core, const SystemAddress& address)
    {
        m_Connections.push_back(std::make_unique<Connection>());
        Connection& connection = *m_Connections.back();
        connection.address = address;
        connection.figures = m_Defaults;
        connection.link = core.Open(&connection, address, NetworkGUID{address.binaryAddress}, 0);
        return connection;
    }

    // The connection takes up to `count` of what it was handed, oldest first.
    size_t Take(PeerCore& core, Connection& connection, size_t count = SIZE_MAX)
    {
        size_t took = 0;
        while (took < count && !connection.handed.empty())
        {
            SendLanes::Message message = std::move(connection.handed.front());
            connection.handed.pop_front();
            core.Released(connection.link, message.origin, message.data.size(), true);
            connection.taken.push_back(std::move(message));
            ++took;
        }
        return took;
    }

    bool Hand(Handle handle, uint64_t, const SendLanes::Message& message) override
    {
        static_cast<Connection*>(handle)->handed.push_back(message);
        return true;
    }
    void GetFigures(Handle handle, Figures& figures) const override
    {
        const auto* connection = static_cast<const Connection*>(handle);
        figures = connection->figures;
        // All it was handed is on the wire until the connection takes it.
        figures.progress = true;
        figures.unsentBytes = 0;
        figures.unacknowledgedBytes = 0;
        for (const SendLanes::Message& message : connection->handed)
            figures.unacknowledgedBytes += message.data.size();
    }
    void Drop(Handle handle) override { static_cast<Connection*>(handle)->dropped = true; }

private:
    Figures m_Defaults;
    std::vector<std::unique_ptr<Connection>> m_Connections;
};
