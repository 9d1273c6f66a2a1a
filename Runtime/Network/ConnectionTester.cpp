/*
 * Runs one connection test at a time against a tester server, over a network peer of its own.
 * Start opens the peer and begins connecting; Update, called repeatedly, drains the received
 * packets, sends the request once the connection is accepted and turns the answer into a status. A
 * positive test mode marks a running test, and End clears it and shuts the peer down. The status
 * outlives the test, so later Updates keep returning the last result until Start resets it.
 */
#include "Runtime/Network/ConnectionTester.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NATPlugins.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>

namespace
{
// The wait before a tester's peer closes after a result it must acknowledge.
constexpr unsigned kTesterLingerMs = 200;
} // namespace

ConnectionTester::ConnectionTester(NetworkManager& manager, const SystemAddress& tester)
    : m_Manager(manager), m_Peer(CreateNetworkPeer(GetClockSource())), m_TesterAddress(tester)
{
    m_Detection = new NATTypeDetectionClient(*m_Peer);
}

ConnectionTester::~ConnectionTester()
{
    // The detection client was built on the peer, so it goes first, while the peer still exists.
    delete m_Detection;
    DestroyNetworkPeer(m_Peer);
}

bool ConnectionTester::Start(int32_t mode)
{
    // Beside the manager's own peer: the tester sees the address it serves.
    char bind[16] = "";
    if (m_Manager.GetPeer().IsActive())
    {
        const SystemAddress own = m_Manager.GetPeer().GetOwnAddress();
        const uint8_t* octets = reinterpret_cast<const uint8_t*>(&own.binaryAddress);
        // Without a known own address the bind string stays empty. Four octets of three digits,
        // three dots and the terminator fill the 16 bytes exactly.
        if (own.binaryAddress != 0)
            std::snprintf(bind, sizeof(bind), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    }
    // A peer still active from an earlier test is reused instead of being started again.
    if (!m_Peer->IsActive() && !m_Peer->Startup(2, 2, bind, 0))
        return false;
    if (!m_Peer->Connect(m_TesterAddress, nullptr, 0))
    {
        m_Peer->Shutdown(0);
        return false;
    }
    // Set only once connecting has begun, so a failed Start leaves the previous status in place.
    // The mode must be positive, or Update treats the test as not running.
    m_TestMode = mode;
    m_Status = kUndetermined;
    m_StartTime = GetTimeSinceStartup();
    return true;
}

// Leaves the status alone; callers set it themselves. Clearing the mode is what ends Update's
// receive loop and disarms the timeout.
void ConnectionTester::End(unsigned waitMs)
{
    m_TestMode = 0;
    if (m_Peer->IsActive())
        m_Peer->Shutdown(waitMs);
}

void ConnectionTester::MarkReachable()
{
    m_Status = kReachedByTester;
    End(kTesterLingerMs);
}

int32_t ConnectionTester::Update()
{
    if (m_TestMode > 0 && GetTimeSinceStartup() - m_StartTime > kTimeoutSeconds)
    {
        LogMessageString("Timeout during connection test", 0, "Runtime/Network/ConnectionTester", 0, kLogEngineInfo, 0,
                         0);
        // Kept as the status: the frames after still report the failure.
        m_Status = kError;
        End(0);
        return kError;
    }
    if (!m_Peer->IsActive() || m_TestMode <= 0)
        return m_Status;

    const SystemAddress facilitator = m_Manager.GetFacilitatorAddress();
    while (m_TestMode > 0 && m_Peer->IsActive())
    {
        NetworkPacket* packet = m_Peer->Receive();
        if (!packet)
            break;
        // The detection client sees every packet first. When it returns false the packet goes no
        // further, but it must still be given back to the peer.
        if (!m_Detection->OnReceive(*packet))
        {
            m_Peer->DeallocatePacket(packet);
            continue;
        }
        const SystemAddress sender = packet->systemAddress;
        const std::string senderText = NetworkAddressToString(sender);
        const int identifier = packet->GetIdentifier();
        switch (identifier)
        {
        case kPacketConnectionAccepted:
            if (sender == facilitator)
                break;
            // Mode 1 asks for the type of the NAT; any other positive mode asks the tester to try
            // the manager's own port, not the port of this peer.
            if (m_TestMode == 1)
            {
                m_Manager.LogInfo(nullptr, "Starting NAT connection test\n");
                m_Detection->DetectNATType(m_TesterAddress);
            }
            else
            {
                BitStream request;
                WriteConnectionTestRequest(request, m_Manager.GetOwnPort());
                m_Peer->Send(request, PacketPriority::kHigh, PacketReliability::kReliable, 0, m_TesterAddress, false);
                m_Manager.LogInfo(nullptr, "Connection Tester requesting test on external IP and port %d",
                                  static_cast<int>(m_Manager.GetOwnPort()));
            }
            break;
        case kPacketConnectionAttemptFailed:
            if (sender == facilitator)
                m_Manager.LogError(nullptr, "ConnectionTester is unable to connect to the facilitator, test finished.");
            else
                m_Manager.LogInfo(nullptr, "Connection tester failed to connect to %s", senderText.c_str());
            m_Status = kError;
            End(0);
            break;
        case kPacketNoFreeIncomingConnections:
            m_Manager.LogError(nullptr, "The facilitator is not accepting new connections, test finished.");
            m_Status = kError;
            End(0);
            break;
        case kPacketDisconnectionNotification:
        case kPacketConnectionBanned:
            m_Status = kError;
            End(0);
            break;
        case kPacketConnectionLost:
            m_Manager.LogError(nullptr, "Connection Tester lost connection with facilitator.");
            m_Status = kError;
            End(0);
            break;
        case kPacketNATTypeDetectionResult:
        {
            // The code is the byte after the identifier. A packet of one byte gives -1 and ends as
            // kError, like an unknown code. The statuses do not follow the order of the codes (1
            // gives 7, 3 gives 5), so no offset can replace the table.
            const int code = packet->GetLength() > 1 ? packet->data[1] : -1;
            switch (code)
            {
            case 1: m_Status = 7; break;
            case 2: m_Status = 8; break;
            case 3: m_Status = 5; break;
            case 4: m_Status = 6; break;
            default:
                m_Status = kError;
                m_Manager.LogError(nullptr, "Connection Tester returned invalid NAT type.");
                break;
            }
            End(0);
            break;
        }
        case kPacketConnectionTestAnswer:
            // Only the tester's own answer counts; one from another sender is logged and the test
            // goes on.
            if (!(sender == m_TesterAddress))
            {
                m_Manager.LogInfo(nullptr, "ConnectionTester received invalid message type %d from %s", identifier,
                                  senderText.c_str());
                break;
            }
            m_Status = kAnsweredByTester;
            End(kTesterLingerMs);
            break;
        default:
            m_Manager.LogInfo(nullptr, "ConnectionTester received invalid message type %d from %s", identifier,
                              senderText.c_str());
            break;
        }
        // The breaks above leave only the switch, so handled and rejected packets alike are
        // released here. After End the loop condition fails and no further packet is read.
        m_Peer->DeallocatePacket(packet);
    }
    return m_Status;
}
