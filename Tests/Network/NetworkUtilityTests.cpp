// The device's interface addresses over injected and real interface lists,
// and the ping thread's entry run on the test's own thread over scripted
// sockets (and once over the machine's own ICMP socket).
#include "Runtime/Network/NetworkUtility.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Network/PingSocketScript.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The output hook takes a plain function with no context argument, so what it catches has to live
// in globals: CatchErrorLine appends to them and ErrorOutputCapture reads them back, both under
// this mutex.
std::mutex gErrorLinesMutex;
std::vector<std::string> gErrorLines;

void CatchErrorLine(const char* line)
{
    std::lock_guard<std::mutex> lock(gErrorLinesMutex);
    gErrorLines.push_back(line);
}

// Scope guard over the process-wide error hook. Only one may be alive at a time: a second would
// clear the first one's lines on construction and unhook the output for both on destruction.
class ErrorOutputCapture
{
public:
    ErrorOutputCapture()
    {
        gErrorLines.clear();
        SetNetworkErrorOutput(&CatchErrorLine);
    }
    ~ErrorOutputCapture() { SetNetworkErrorOutput(nullptr); }
    // Answers a copy taken under the lock, so a test can index the lines while the hook stays
    // installed.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(gErrorLinesMutex);
        return gErrorLines;
    }
};

// Cuts the first `count` fixed-size slots into strings. strnlen bounds each read, so an address
// filling its slot without a terminator would not run on into the next one.
std::vector<std::string> Slots(const char* buffer, int count)
{
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(buffer + i * kInterfaceAddressSlotSize,
                            strnlen(buffer + i * kInterfaceAddressSlotSize, kInterfaceAddressSlotSize));
    return result;
}

HostNetworkInterface Interface(const char* name, bool up, std::vector<std::array<uint8_t, 4>> addresses)
{
    HostNetworkInterface result;
    result.name = name;
    result.up = up;
    result.running = up;
    // Read before the move on the next line, which would leave `addresses` without its elements.
    result.hasAddress = !addresses.empty();
    result.ipv4Addresses = std::move(addresses);
    return result;
}

TEST(InterfaceAddresses, OnlyTheFirstTenIPv4AddressesOfUpInterfacesAndNeverLoopback)
{
    HostInterfaceList list;
    HostNetworkInterface loopback = Interface("lo", true, {{127, 0, 0, 1}});
    loopback.loopback = true;
    list.interfaces.push_back(loopback);
    // The address itself is an ordinary one, so only the interface being down can keep it out of
    // the result.
    list.interfaces.push_back(Interface("down0", false, {{10, 9, 9, 9}}));
    // An IPv6-only interface: an address, but none of IPv4.
    HostNetworkInterface six = Interface("six0", true, {});
    // Interface() derives this flag from the address list, which is empty here, so it has to be
    // set by hand.
    six.hasAddress = true;
    list.interfaces.push_back(six);
    HostNetworkInterface many = Interface("eth0", true, {});
    for (uint8_t i = 1; i <= 11; ++i)
        many.ipv4Addresses.push_back({192, 168, 1, i});
    // A loopback address on another interface is dropped as well, its slot reused.
    many.ipv4Addresses.insert(many.ipv4Addresses.begin() + 3, {127, 0, 0, 1});
    list.interfaces.push_back(many);

    // One guard byte past the documented size. The non-zero fill makes both missing padding and a
    // write beyond the end visible.
    char buffer[kInterfaceAddressBufferSize + 1];
    std::memset(buffer, 0x7F, sizeof(buffer));
    const int count = GetNetworkInterfaceAddresses(list, buffer);
    ASSERT_EQ(count, 10);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i)
        expected.push_back("192.168.1." + std::to_string(i));
    EXPECT_EQ(Slots(buffer, count), expected);
    EXPECT_EQ(buffer[15], 0) << "slots are zero padded";
    EXPECT_EQ(buffer[kInterfaceAddressBufferSize], 0x7F) << "nothing past the 160 bytes";

    // Only loopback up: none. A list that could not be read: none, and the error.
    HostInterfaceList onlyLoopback;
    onlyLoopback.interfaces.push_back(loopback);
    EXPECT_EQ(GetNetworkInterfaceAddresses(onlyLoopback, buffer), 0);
    ErrorOutputCapture errors;
    HostInterfaceList failed;
    // The list still holds addresses that would fill all ten slots, so a count of 0 has to come
    // from the error code.
    failed.interfaces.push_back(many);
    failed.error = ENOMEM;
    EXPECT_EQ(GetNetworkInterfaceAddresses(failed, buffer), 0);
    EXPECT_EQ(buffer[0], 0);
    ASSERT_EQ(errors.Lines().size(), 1u);
    EXPECT_EQ(errors.Lines()[0], std::string("Error getting interface addresses: ") + std::strerror(ENOMEM) + "\n");

    // The host's reader is the one the injected list replaces.
    SetHostInterfaceLister([list] { return list; });
    EXPECT_EQ(GetNetworkInterfaceAddresses(buffer), 10);
    // The lister is shared by the whole process; left in place it would feed this list to the next
    // test, which wants the machine's own.
    SetHostInterfaceLister(nullptr);
}

// Checks ranges and format only, since the interfaces depend on where the test runs; a machine
// with none passes with a count of 0.
TEST(InterfaceAddresses, TheMachinesOwnListNeverHoldsLoopback)
{
    char buffer[kInterfaceAddressBufferSize];
    const int count = GetNetworkInterfaceAddresses(buffer);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    for (const std::string& address : Slots(buffer, count))
    {
        EXPECT_NE(address, "127.0.0.1");
        in_addr parsed;
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    }
}

TEST(Ping, TheEchoRequestAndItsChecksum)
{
    // RFC 1071's own example.
    const uint8_t example[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The 16-bit words add up to 0x2DDF0, the carry folds back in as 0xDDF0 + 2 = 0xDDF2, and its
    // complement is 0x220D.
    EXPECT_EQ(InternetChecksum(example, sizeof(example)), 0x220D);
    const uint8_t odd[] = {0x01};
    EXPECT_EQ(InternetChecksum(odd, sizeof(odd)), 0xFEFF) << "an odd byte counts as the high half";

    uint8_t request[kEchoRequestSize];
    BuildEchoRequest(request, 0x1234, 0);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    // After the 8 header bytes come 55 'X' and a closing zero, which makes up the 64 bytes.
    for (size_t i = 8; i <= 62; ++i)
        EXPECT_EQ(request[i], 'X') << i;
    EXPECT_EQ(request[63], 0);
    EXPECT_EQ(InternetChecksum(request, sizeof(request)), 0) << "a packet with its checksum sums to zero";
}

// Builds a reply out of a request by overwriting the type byte. The checksum was computed for type
// 8 and is not redone, so type 0 packets carry one that does not match; a receive path that began
// to verify it would need it recomputed here.
std::vector<uint8_t> EchoReply(uint8_t type, uint16_t identifier, size_t ipHeader)
{
    uint8_t icmp[kEchoRequestSize];
    BuildEchoRequest(icmp, identifier, 0);
    icmp[0] = type;
    // A raw socket delivers the IP header in front of the ICMP bytes. Only its first byte is
    // filled in: version 4 and the length in 4-byte words, so 20 gives 0x45 and 24 gives 0x46. A
    // length of 0 yields the bare ICMP form used for datagram sockets.
    std::vector<uint8_t> bytes(ipHeader, 0);
    if (ipHeader)
        bytes[0] = static_cast<uint8_t>(0x40 | ipHeader / 4);
    bytes.insert(bytes.end(), icmp, icmp + sizeof(icmp));
    return bytes;
}

TEST(Ping, TheThreadsEntryOverScriptedSockets)
{
    // The identifier expected on raw sockets: the low 16 bits of the process id, with 1 standing
    // in for 0, as for a process id of 65536.
    const uint16_t ours = static_cast<uint16_t>(getpid() & 0xFFFF) ? static_cast<uint16_t>(getpid() & 0xFFFF) : 1;
    struct Case
    {
        const char* what;
        PingSocket::Kind kind;
        std::deque<PingScript::Receive> receives;
        uint64_t msPerCall;
        int32_t time; // -2: any time of 0 or more
        const char* errorLine;
    };
    // The 88-byte reply has a 24-byte IP header, so reading at a fixed offset of 20 would miss its
    // identifier. In the deadline case the fourth reply would match, so -1 shows the wait ended
    // before accepting it. The 26-byte case leaves 6 ICMP bytes, less than the 8-byte header,
    // although the identifier lies within them.
    const Case cases[] = {
        {"a reply", PingSocket::kDatagram, {{64, EchoReply(0, 0, 0)}}, 3, 3, nullptr},
        {"a time-out",
         PingSocket::kDatagram,
         {{-1, {}, EAGAIN}},
         3,
         -1,
         "Ping: Error receiving ICMP packet response. Possibly a timeout."},
        {"zero bytes", PingSocket::kDatagram, {{0, {}}}, 3, -1, nullptr},
        {"raw: own request, another's reply, then ours",
         PingSocket::kRaw,
         {{84, EchoReply(8, ours, 20)},
          {84, EchoReply(0, static_cast<uint16_t>(ours + 1), 20)},
          {88, EchoReply(0, ours, 24)}},
         3,
         -2,
         nullptr},
        {"raw: only another's reply",
         PingSocket::kRaw,
         {{84, EchoReply(0, static_cast<uint16_t>(ours + 1), 20)}, {-1, {}, EAGAIN}},
         3,
         -1,
         "Ping: Error receiving ICMP packet response. Possibly a timeout."},
        {"raw: others' echoes until the deadline",
         PingSocket::kRaw,
         {{84, EchoReply(8, ours, 20)},
          {84, EchoReply(8, ours, 20)},
          {84, EchoReply(8, ours, 20)},
          {84, EchoReply(0, ours, 20)}},
         400,
         -1,
         "Ping: Error receiving ICMP packet response. Possibly a timeout."},
        {"raw: too short to hold a reply",
         PingSocket::kRaw,
         {{26, EchoReply(0, ours, 20)}},
         3,
         -1,
         "Ping: Error receiving ICMP packet response. Possibly a timeout."},
    };
    const int32_t live = PingTime::GetLiveCount();
    for (const Case& c : cases)
    {
        PingScript script;
        script.kind = c.kind;
        script.receives = c.receives;
        script.msPerCall = c.msPerCall;
        ScopedPingScript scoped(script);
        ErrorOutputCapture errors;
        PingTime* record = new PingTime("10.1.2.3");
        // PingThreadMain releases one reference when it ends; this second one keeps the record
        // readable for the checks below.
        record->Retain();
        PingThreadMain(record);
        EXPECT_TRUE(record->GetIsDone()) << c.what;
        if (c.time == -2)
            EXPECT_GE(record->GetTime(), 0) << c.what;
        else
            EXPECT_EQ(record->GetTime(), c.time) << c.what;
        EXPECT_EQ(script.timeoutSeconds, 1) << c.what;
        EXPECT_EQ(script.connected, "10.1.2.3") << c.what;
        ASSERT_EQ(script.sent.size(), kEchoRequestSize) << c.what;
        EXPECT_EQ(script.sent[4] << 8 | script.sent[5], c.kind == PingSocket::kRaw ? ours : 0) << c.what;
        EXPECT_EQ(InternetChecksum(script.sent.data(), script.sent.size()), 0) << c.what;
        EXPECT_EQ(script.closes, 1) << c.what;
        const std::vector<std::string> lines = errors.Lines();
        if (c.errorLine)
        {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            // rfind limited to position 0 is a starts-with test, so text after the expected
            // beginning is accepted.
            EXPECT_EQ(lines[0].rfind(c.errorLine, 0), 0u) << c.what << ": " << lines[0];
        }
        else
        {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        EXPECT_EQ(PingTime::GetLiveCount(), live + 1) << c.what << ": the thread's reference is released";
        record->Release();
    }
    EXPECT_EQ(PingTime::GetLiveCount(), live);
}

TEST(Ping, FailuresBeforeTheEchoLeaveTheRecordNotDone)
{
    const int32_t live = PingTime::GetLiveCount();
    {
        LogCapture log;
        PingTime* record = new PingTime("");
        // Without a Retain the record is gone once this returns, so only the log and the live
        // count may be looked at.
        PingThreadMain(record);
        EXPECT_EQ(log.Count("No IP present in PingTime structure."), 1);
        EXPECT_EQ(PingTime::GetLiveCount(), live) << "its only reference released";
    }
    PingScript script;
    script.openError = EACCES;
    ScopedPingScript scoped(script);
    ErrorOutputCapture errors;
    PingTime* record = new PingTime("10.1.2.3");
    record->Retain();
    PingThreadMain(record);
    // A failed open differs from a time-out here: both leave the time at -1, but a ping that timed
    // out is marked done.
    EXPECT_FALSE(record->GetIsDone());
    EXPECT_EQ(record->GetTime(), -1);
    ASSERT_EQ(errors.Lines().size(), 1u);
    EXPECT_EQ(errors.Lines()[0], std::string("Ping: Error creating socket: ") + std::strerror(EACCES) + "\n");
    record->Release();
    EXPECT_EQ(PingTime::GetLiveCount(), live);
}

TEST(Ping, TheLoopbackAddressAnswersOverTheMachinesOwnSocket)
{
    // Whether an ICMP socket may be opened depends on the machine's permissions, so both kinds are
    // tried first and the test is skipped when neither is granted.
    int probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (probe < 0)
        probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0)
        GTEST_SKIP() << "this machine grants no ICMP socket (neither a ping socket for this group nor a raw one): "
                     << std::strerror(errno);
    close(probe);
    PingTime* record = new PingTime("127.0.0.1");
    record->Retain();
    PingThreadMain(record);
    EXPECT_TRUE(record->GetIsDone());
    EXPECT_GE(record->GetTime(), 0);
    record->Release();
}
} // namespace
