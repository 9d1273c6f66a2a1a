#pragma once
// A datagram relay for the networking tests: it stands between a client and
// a server on loopback and drops, duplicates and swaps datagrams by a seeded
// schedule, since loopback alone never does. The client sends to the relay's
// address; the first sender that is not the server is taken as the client.

#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>
#include <random>
#include <vector>

struct RelaySchedule
{
    uint32_t seed = 1;
    int dropPercent = 0;
    int duplicatePercent = 0;
    int swapPercent = 0;
};

class DatagramRelay
{
public:
    DatagramRelay(const char* bindHost, const SystemAddress& server, const RelaySchedule& schedule);
    ~DatagramRelay();
    DatagramRelay(const DatagramRelay&) = delete;
    DatagramRelay& operator=(const DatagramRelay&) = delete;

    bool IsOpen() const { return m_Socket >= 0; }
    SystemAddress GetAddress() const { return m_Address; }
    // Forwards every datagram waiting now; a held one leaves after the next
    // of its direction, or after a few calls when none comes.
    void Pump();
    // A new schedule from the next datagram on (its seed is not taken again).
    void SetSchedule(const RelaySchedule& schedule) { m_Schedule = schedule; }

    // The server's datagrams of the next call leave in reverse order.
    bool reverseNextFromServer = false;

    int dropped = 0;
    int duplicated = 0;
    int swapped = 0;
    int forwarded = 0;

private:
    struct Held
    {
        bool present = false;
        int rounds = 0;
        std::vector<uint8_t> bytes;
    };
    void SendTo(const SystemAddress& target, const std::vector<uint8_t>& bytes);

    int m_Socket = -1;
    SystemAddress m_Address;
    SystemAddress m_Server;
    SystemAddress m_Client;
    bool m_HasClient = false;
    RelaySchedule m_Schedule;
    std::mt19937 m_Random;
    Held m_Held[2];
};
