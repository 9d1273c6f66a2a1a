#pragma once
// A peer's IPv4 endpoint as the kit holds it: the address in network byte
// order (its bytes in memory are the dotted quad in order) and the port as a
// number.

#include <cstddef>
#include <cstdint>
#include <string>

class BitStream;

struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    static SystemAddress FromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
    bool IsUnassigned() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }
    friend bool operator==(const SystemAddress&, const SystemAddress&) = default;
};

inline constexpr SystemAddress kUnassignedSystemAddress{};

// "a.b.c.d:port", as the kit's log lines show an address.
std::string SystemAddressText(const SystemAddress& address);

// The kit's wire form: the four address bytes each inverted, then the port in
// network order (48 bits).
void WriteSystemAddress(BitStream& stream, const SystemAddress& address);
bool ReadSystemAddress(BitStream& stream, SystemAddress& address);

// The raw 6-byte form: the address bytes as held, then the port as held in
// memory (little-endian here).
constexpr size_t kRawSystemAddressSize = 6;
void WriteRawSystemAddress(uint8_t (&bytes)[kRawSystemAddressSize], const SystemAddress& address);
SystemAddress ReadRawSystemAddress(const uint8_t* bytes);

// `host` (a name or dotted quad) and `port` as an address; false when the
// name does not resolve.
bool ResolveSystemAddress(const char* host, uint16_t port, SystemAddress& address);
