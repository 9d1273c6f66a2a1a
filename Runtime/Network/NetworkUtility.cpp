/*
 * Lists the host's IPv4 addresses as text in fixed slots, and times one ICMP echo on a thread of
 * its own. The ping reads its target from a shared PingTime, gets a socket from the installed
 * factory or else the system one, sends a single request and waits for the matching reply. Each
 * way out of the thread releases the one reference it was given. System errors go to a replaceable
 * output, which is atomic because the ping thread may use it while another thread sets it.
 */
#include "Runtime/Network/NetworkUtility.h"

#include "Runtime/Utilities/LogAssert.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::atomic<NetworkErrorOutput> gNetworkErrorOutput{nullptr};
std::atomic<int32_t> gLivePingRecords{0};
// Guards gPingSocketFactory, since a std::function must not be copied while another thread assigns
// it.
std::mutex gPingSocketFactoryMutex;
PingSocketFactory gPingSocketFactory;

// "text: the system's description of `error`" to the error output.
void PrintSystemError(const char* text, int error)
{
    char line[256];
    std::snprintf(line, sizeof(line), "%s: %s\n", text, std::strerror(error));
    // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
    // call.
    if (NetworkErrorOutput output = gNetworkErrorOutput.load(std::memory_order_acquire))
        output(line);
    else
        std::fputs(line, stderr);
}

// Owns one descriptor, -1 while none is open. Each call copies errno at once, before another call
// can change it; the copied value means something only when the call reports failure.
class SystemPingSocket final : public PingSocket
{
public:
    ~SystemPingSocket() override
    {
        // Close leaves -1 behind, so a descriptor it has given back is not closed again here, when
        // its number may already belong to another thread's file.
        if (m_Socket >= 0)
            ::close(m_Socket);
    }

    bool Open(Kind& kind, int& error) override
    {
        kind = kDatagram;
        m_Socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        // Only a refused permission leads to the raw socket; any other error is reported as it
        // stands.
        if (m_Socket < 0 && (errno == EACCES || errno == EPERM))
        {
            // The kernel grants ping sockets only to the groups of
            // net.ipv4.ping_group_range; a privileged process still has raw ones.
            kind = kRaw;
            m_Socket = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        }
        error = errno;
        return m_Socket >= 0;
    }

    bool SetReceiveTimeout(int seconds, int& error) override
    {
        timeval timeout{};
        timeout.tv_sec = seconds;
        const bool ok = ::setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0;
        error = errno;
        return ok;
    }

    bool Connect(const std::string& address, int& error) override
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = 0;
        // inet_pton takes dotted decimal only, so a host name ends here without a lookup. It does
        // not set errno for malformed text, hence the explicit EINVAL.
        if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        {
            error = EINVAL;
            return false;
        }
        // Connecting sends nothing on such a socket; it fixes the destination so that send needs
        // no address.
        const bool ok = ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0;
        error = errno;
        return ok;
    }

    long Send(const uint8_t* data, size_t length, int& error) override
    {
        const long sent = ::send(m_Socket, data, length, 0);
        error = errno;
        return sent;
    }

    long Receive(uint8_t* buffer, size_t capacity, int& error) override
    {
        const long received = ::recv(m_Socket, buffer, capacity, 0);
        error = errno;
        return received;
    }

    bool Close(int& error) override
    {
        const bool ok = ::close(m_Socket) == 0;
        error = errno;
        // Forgotten even when close failed: Linux releases the descriptor either way, and a second
        // close could hit someone else's.
        m_Socket = -1;
        return ok;
    }

    uint64_t NowMs() override
    {
        // The steady clock keeps a change of the system time out of the measured round trip.
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

private:
    int m_Socket = -1;
};

std::unique_ptr<PingSocket> MakePingSocket()
{
    // Copied under the lock but called outside it, so a factory that itself calls
    // SetPingSocketFactory does not deadlock.
    PingSocketFactory factory;
    {
        std::lock_guard<std::mutex> lock(gPingSocketFactoryMutex);
        factory = gPingSocketFactory;
    }
    return factory ? factory() : std::make_unique<SystemPingSocket>();
}

// A raw socket's identifier: ours, never 0, so that another process's echo
// (or a kernel ping socket's) is told apart.
uint16_t RawEchoIdentifier()
{
    // Process 70000 gives 4464 (70000 - 65536); process 65536 would give 0 and gets 1 instead.
    const uint16_t identifier = static_cast<uint16_t>(::getpid() & 0xFFFF);
    return identifier != 0 ? identifier : 1;
}

constexpr uint64_t kPingTimeoutMs = 1000;
// A raw socket hands over the IP header (up to 60 bytes) before the ICMP bytes.
constexpr size_t kRawReceiveSize = 60 + kEchoRequestSize;
} // namespace

void SetNetworkErrorOutput(NetworkErrorOutput output)
{
    gNetworkErrorOutput.store(output, std::memory_order_release);
}

// ---- Interface addresses

int GetNetworkInterfaceAddresses(const HostInterfaceList& interfaces, char* buffer)
{
    // Clearing everything first leaves unused slots as empty strings, on the error return too.
    std::memset(buffer, 0, kInterfaceAddressBufferSize);
    if (interfaces.error != 0)
    {
        PrintSystemError("Error getting interface addresses", interfaces.error);
        return 0;
    }
    size_t count = 0;
    for (const HostNetworkInterface& entry : interfaces.interfaces)
    {
        if (!entry.up)
            continue;
        for (const std::array<uint8_t, 4>& address : entry.ipv4Addresses)
        {
            char* slot = buffer + count * kInterfaceAddressSlotSize;
            in_addr binary;
            // The four bytes are already in the network order s_addr expects, so they are copied
            // without swapping.
            std::memcpy(&binary.s_addr, address.data(), address.size());
            if (!::inet_ntop(AF_INET, &binary, slot, kInterfaceAddressSlotSize))
            {
                PrintConsole("%s: inet_ntop failed!\n", entry.name.c_str());
                std::memset(slot, 0, kInterfaceAddressSlotSize);
                continue;
            }
            // The loopback address says nothing to another machine.
            if (std::strcmp(slot, "127.0.0.1") == 0)
            {
                std::memset(slot, 0, kInterfaceAddressSlotSize);
                continue;
            }
            // Leaves as soon as the last slot is filled, before the next address could be written
            // past the buffer.
            if (++count == kInterfaceAddressSlots)
                return static_cast<int>(count);
        }
    }
    return static_cast<int>(count);
}

int GetNetworkInterfaceAddresses(char* buffer)
{
    return GetNetworkInterfaceAddresses(ListHostNetworkInterfaces(), buffer);
}

// ---- The ping record

PingTime::PingTime(const std::string& address) : m_Address(address)
{
    // Relaxed is enough: the counter orders no other data.
    gLivePingRecords.fetch_add(1, std::memory_order_relaxed);
}

PingTime::~PingTime()
{
    gLivePingRecords.fetch_sub(1, std::memory_order_relaxed);
}

int32_t PingTime::GetLiveCount()
{
    return gLivePingRecords.load(std::memory_order_relaxed);
}

std::string PingTime::GetAddress()
{
    MutexLocker lock(m_Mutex);
    return m_Address;
}

int32_t PingTime::GetTime()
{
    MutexLocker lock(m_Mutex);
    return m_Time;
}

bool PingTime::GetIsDone()
{
    MutexLocker lock(m_Mutex);
    return m_Done;
}

void PingTime::SetTime(int32_t time)
{
    MutexLocker lock(m_Mutex);
    m_Time = time;
}

void PingTime::SetIsDone(bool done)
{
    MutexLocker lock(m_Mutex);
    m_Done = done;
}

void PingTime::Retain()
{
    MutexLocker lock(m_Mutex);
    ++m_References;
}

void PingTime::Release()
{
    // Locked by hand because the mutex is a member: a MutexLocker would still hold it when delete
    // destroys it. Deciding under the lock lets exactly one releaser see zero.
    m_Mutex.Lock();
    const bool last = --m_References == 0;
    m_Mutex.Unlock();
    // Nobody else holds it: no one can lock the mutex any more.
    if (last)
        delete this;
}

// ---- The echo

void SetPingSocketFactory(PingSocketFactory factory)
{
    std::lock_guard<std::mutex> lock(gPingSocketFactoryMutex);
    gPingSocketFactory = std::move(factory);
}

// Adds big-endian 16-bit words, folds the carries back in and inverts. FF FF 00 02 sums to
// 0x10001, folds to 0x0002 and yields 0xFFFD.
uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (i < length)
        sum += static_cast<uint32_t>(data[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t (&packet)[kEchoRequestSize], uint16_t identifier, uint16_t sequence)
{
    std::memset(packet, 0, sizeof(packet));
    packet[0] = 8;
    packet[1] = 0;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    std::memset(packet + 8, 'X', kEchoRequestSize - 9);
    packet[kEchoRequestSize - 1] = 0;
    // Bytes 2 and 3 must still be zero while the sum is taken. Running InternetChecksum over the
    // finished packet then gives 0.
    const uint16_t checksum = InternetChecksum(packet, sizeof(packet));
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
}

void* PingThreadMain(void* data)
{
    PingTime& record = *static_cast<PingTime*>(data);
    record.SetTime(-1);
    record.SetIsDone(false);
    const std::string address = record.GetAddress();
    if (address.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        record.Release();
        return nullptr;
    }

    std::unique_ptr<PingSocket> socket = MakePingSocket();
    int error = 0;
    PingSocket::Kind kind = PingSocket::kDatagram;
    if (!socket->Open(kind, error))
    {
        PrintSystemError("Ping: Error creating socket", error);
        record.Release();
        return nullptr;
    }
    if (!socket->SetReceiveTimeout(1, error))
    {
        PrintSystemError("Ping: Error setting socket options", error);
        // Closed only after the message is printed, because Close overwrites error.
        socket->Close(error);
        record.Release();
        return nullptr;
    }
    if (!socket->Connect(address, error))
    {
        PrintSystemError("Ping: Error during connect", error);
        socket->Close(error);
        record.Release();
        return nullptr;
    }

    const uint16_t identifier = kind == PingSocket::kRaw ? RawEchoIdentifier() : 0;
    const uint16_t sequence = 0;
    uint8_t request[kEchoRequestSize];
    BuildEchoRequest(request, identifier, sequence);
    // Taken before the send, so the result covers the whole round trip.
    const uint64_t start = socket->NowMs();
    if (socket->Send(request, sizeof(request), error) != static_cast<long>(sizeof(request)))
    {
        PrintSystemError("Ping: Error sending ICMP packet", error);
        socket->Close(error);
        record.Release();
        return nullptr;
    }

    int32_t result = -1;
    uint8_t reply[kRawReceiveSize];
    // Only a raw socket goes round again; on a datagram socket the first receive ends the loop,
    // whatever it brings. The result stays -1 unless a reply is accepted.
    for (;;)
    {
        const long received =
            socket->Receive(reply, kind == PingSocket::kRaw ? sizeof(reply) : kEchoRequestSize, error);
        if (received < 0)
        {
            PrintSystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.", error);
            break;
        }
        if (received == 0)
        {
            // Nothing arrived: a failed receive, so that whoever waits learns it.
            PrintConsole("Ping: Nothing to receive\n");
            break;
        }
        if (kind == PingSocket::kDatagram)
        {
            result = static_cast<int32_t>(socket->NowMs() - start);
            break;
        }
        // A raw socket sees every echo of the machine, its own request too:
        // only the reply to ours counts.
        const size_t headerSize = static_cast<size_t>(reply[0] & 0x0F) * 4;
        // The low four bits of the first byte count 32-bit words: 0x45 gives 5 * 4 = 20 bytes. The
        // eight bytes beyond hold the ICMP fields read below, so a shorter packet is passed over.
        if (headerSize >= 20 && static_cast<size_t>(received) >= headerSize + 8)
        {
            const uint8_t* icmp = reply + headerSize;
            const uint16_t replyIdentifier = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
            const uint16_t replySequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
            // Type 0 is an echo reply; our own request, seen on a raw socket, has type 8 and does
            // not match.
            if (icmp[0] == 0 && replyIdentifier == identifier && replySequence == sequence)
            {
                result = static_cast<int32_t>(socket->NowMs() - start);
                break;
            }
        }
        // Unrelated packets restart the socket's receive timeout each time, so a busy machine
        // could keep the loop alive without this limit measured from the start.
        if (socket->NowMs() - start >= kPingTimeoutMs)
        {
            PrintSystemError("Ping: Error receiving ICMP packet response. Possibly a timeout.", ETIMEDOUT);
            break;
        }
    }

    if (!socket->Close(error))
        PrintSystemError("Ping: Error closing socket", error);
    // The time is stored before the done flag, so a holder that sees done reads the final result.
    // The record must not be touched after the release, which may free it.
    record.SetTime(result);
    record.SetIsDone(true);
    record.Release();
    return nullptr;
}
