/*
 * Passes UDP datagrams between one client and one server through a single socket, with loss,
 * duplication and swapping decided by a seeded generator. The constructor binds the socket and
 * records the address the client must send to; nothing moves until Pump is called. Pump tells the
 * direction by the sender's address and keeps one held datagram per direction from one call to the
 * next.
 */
#include "Tests/Network/DatagramRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{
// Counted at the end of each Pump, the one that took the datagram included: held in call 1, it
// leaves at the end of call 4 at the latest.
constexpr int kHeldRounds = 4;

sockaddr_in RelaySocketAddress(const SystemAddress& address)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address.binaryAddress;
    result.sin_port = htons(address.port);
    return result;
}
} // namespace

DatagramRelay::DatagramRelay(const char* bindHost, const SystemAddress& server, const RelaySchedule& schedule)
    : m_Server(server), m_Schedule(schedule), m_Random(schedule.seed)
{
    m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_Socket < 0)
        return;
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, bindHost, &bound.sin_addr);
    socklen_t length = sizeof(bound);
    // Port 0 lets the system pick a free one, and getsockname reads it back for GetAddress. On
    // failure m_Socket returns to -1, which Pump checks.
    if (bind(m_Socket, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 ||
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    {
        close(m_Socket);
        m_Socket = -1;
        return;
    }
    m_Address.binaryAddress = bound.sin_addr.s_addr;
    m_Address.port = ntohs(bound.sin_port);
}

DatagramRelay::~DatagramRelay()
{
    if (m_Socket >= 0)
        close(m_Socket);
}

void DatagramRelay::SendTo(const SystemAddress& target, const std::vector<uint8_t>& bytes)
{
    const sockaddr_in to = RelaySocketAddress(target);
    sendto(m_Socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ++forwarded;
}

void DatagramRelay::Pump()
{
    if (m_Socket < 0)
        return;
    std::vector<uint8_t> buffer(65536);
    std::vector<std::vector<uint8_t>> reversed;
    for (;;)
    {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t received = recvfrom(m_Socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0)
            break;
        SystemAddress sender;
        sender.binaryAddress = from.sin_addr.s_addr;
        sender.port = ntohs(from.sin_port);
        const bool fromServer = sender == m_Server;
        if (!fromServer && !m_HasClient)
        {
            m_Client = sender;
            m_HasClient = true;
        }
        if (!fromServer && !(sender == m_Client))
            continue;
        const SystemAddress target = fromServer ? m_Client : m_Server;
        // Nowhere to send it yet: it is discarded without counting in dropped.
        if (fromServer && !m_HasClient)
            continue;
        std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + received);
        Held& held = m_Held[fromServer ? 1 : 0];
        if (fromServer && reverseNextFromServer)
        {
            reversed.push_back(std::move(bytes));
            continue;
        }
        // One roll is matched against stacked ranges: with drop 10, duplicate 20 and swap 30,
        // rolls 0-9 drop, 10-29 duplicate, 30-59 hold and 60-99 forward. A swap roll while one is
        // already held forwards.
        const int roll = static_cast<int>(m_Random() % 100);
        if (roll < m_Schedule.dropPercent)
        {
            ++dropped;
            continue;
        }
        if (roll < m_Schedule.dropPercent + m_Schedule.duplicatePercent)
        {
            ++duplicated;
            SendTo(target, bytes);
            SendTo(target, bytes);
        }
        else if (roll < m_Schedule.dropPercent + m_Schedule.duplicatePercent + m_Schedule.swapPercent && !held.present)
        {
            held.present = true;
            held.rounds = 0;
            held.bytes = std::move(bytes);
            continue;
        }
        else
            SendTo(target, bytes);
        // Reached only once the newer datagram was sent, so the held one now follows it. A dropped
        // datagram does not release it.
        if (held.present)
        {
            ++swapped;
            SendTo(target, held.bytes);
            held.present = false;
        }
    }
    if (reverseNextFromServer && !reversed.empty())
    {
        reverseNextFromServer = false;
        // Datagrams 1, 2, 3 leave as 3, 2, 1 and add 2; a lone one adds 0.
        swapped += static_cast<int>(reversed.size()) - 1;
        for (auto each = reversed.rbegin(); each != reversed.rend(); ++each)
            SendTo(m_Client, *each);
    }
    // A held datagram waits a few rounds for one to overtake it, then goes.
    for (int direction = 0; direction < 2; ++direction)
    {
        Held& held = m_Held[direction];
        if (held.present && ++held.rounds >= kHeldRounds)
        {
            SendTo(direction == 1 ? m_Client : m_Server, held.bytes);
            held.present = false;
        }
    }
}
