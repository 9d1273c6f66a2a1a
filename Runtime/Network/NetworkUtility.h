#pragma once
// Two services that talk to the operating system directly: this device's own
// IPv4 addresses (a host tells the master server its internal addresses),
// and one ICMP echo to an address on the ping thread, which measures the
// round trip.

#include "PlatformDependent/Linux/HostQueries.h"
#include "Runtime/Threads/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// ---- Error output
// Lines for the error output ("text: system error"); tests catch them.
// Null restores the process's standard error.
typedef void (*NetworkErrorOutput)(const char* line);
void SetNetworkErrorOutput(NetworkErrorOutput output);

// ---- Interface addresses
constexpr size_t kInterfaceAddressSlots = 10;
constexpr size_t kInterfaceAddressSlotSize = 16;
constexpr size_t kInterfaceAddressBufferSize = kInterfaceAddressSlots * kInterfaceAddressSlotSize;

// Writes the dotted IPv4 addresses of the interfaces that are up, one per
// 16-byte slot (zero padded), at most 10, never "127.0.0.1"; answers the
// count. A list that could not be read writes none.
int GetNetworkInterfaceAddresses(const HostInterfaceList& interfaces, char* buffer);
// The same over the host's list.
int GetNetworkInterfaceAddresses(char* buffer);

// ---- Ping
// One ping's record, shared by its holders (the queue, the ping thread, the
// caller that asked). Every field is read and written under the record's
// mutex; the holder that releases the last reference frees it.
class PingTime
{
public:
    // One reference, the creator's.
    explicit PingTime(const std::string& address);
    PingTime(const PingTime&) = delete;
    PingTime& operator=(const PingTime&) = delete;

    std::string GetAddress();
    int32_t GetTime();
    bool GetIsDone();
    void SetTime(int32_t time);
    void SetIsDone(bool done);
    void Retain();
    void Release();

    // Records not yet freed, in the whole process.
    static int32_t GetLiveCount();

private:
    ~PingTime();

    Mutex m_Mutex;
    int32_t m_Time = -1;
    bool m_Done = false;
    std::string m_Address;
    int32_t m_References = 1;
};

// What the ping thread needs of an ICMP socket. Failures answer false (or a
// negative count) with the system's error number in `error`.
class PingSocket
{
public:
    enum Kind
    {
        // The kernel's ping socket: it sets the request's identifier and
        // hands over only the replies to it, without their IP header.
        kDatagram,
        // A raw ICMP socket: every ICMP packet of the machine, IP header first.
        kRaw,
    };
    virtual ~PingSocket() = default;
    virtual bool Open(Kind& kind, int& error) = 0;
    virtual bool SetReceiveTimeout(int seconds, int& error) = 0;
    virtual bool Connect(const std::string& address, int& error) = 0;
    virtual long Send(const uint8_t* data, size_t length, int& error) = 0;
    virtual long Receive(uint8_t* buffer, size_t capacity, int& error) = 0;
    virtual bool Close(int& error) = 0;
    // Milliseconds of a steady clock.
    virtual uint64_t NowMs() = 0;
};

using PingSocketFactory = std::function<std::unique_ptr<PingSocket>()>;
// Tests install their own sockets; null restores the system's.
void SetPingSocketFactory(PingSocketFactory factory);

constexpr size_t kEchoRequestSize = 64;
// The RFC 1071 Internet checksum of `length` bytes, as its two bytes in
// network order form a big-endian value.
uint16_t InternetChecksum(const uint8_t* data, size_t length);
// Type 8, code 0, the identifier and sequence (network order), bytes 8 to
// 62 'X', byte 63 zero, and the checksum over all 64 bytes.
void BuildEchoRequest(uint8_t (&packet)[kEchoRequestSize], uint16_t identifier, uint16_t sequence);

// The ping thread's entry: `record` is a PingTime whose reference passes to
// the thread, which releases it when it ends.
void* PingThreadMain(void* record);
