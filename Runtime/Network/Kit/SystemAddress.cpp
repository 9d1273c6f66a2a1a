/*
 * Converts IPv4 endpoints between the in-memory SystemAddress, printable text and two byte
 * layouts. The stream functions invert the address bytes and let BitStream order the port; the raw
 * functions copy memory as it stands. Each writer has a matching reader, so the two forms must not
 * be mixed.
 */
#include "Runtime/Network/Kit/SystemAddress.h"

#include "Runtime/Network/Kit/BitStream.h"

#include <cstring>

SystemAddress SystemAddress::FromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    const uint8_t octets[4] = {a, b, c, d};
    SystemAddress address;
    std::memcpy(&address.binaryAddress, octets, 4);
    address.port = port;
    return address;
}

std::string SystemAddressText(const SystemAddress& address)
{
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]) + ":" + std::to_string(address.port);
}

void WriteSystemAddress(BitStream& stream, const SystemAddress& address)
{
    uint8_t octets[4];
    std::memcpy(octets, &address.binaryAddress, 4);
    for (uint8_t& octet : octets)
        octet = static_cast<uint8_t>(~octet);
    stream.WriteBits(octets, 32);
    stream.WriteUInt16(address.port);
}

bool ReadSystemAddress(BitStream& stream, SystemAddress& address)
{
    // Checks all 48 bits up front, so a short stream leaves `address` untouched.
    if (stream.GetNumberOfUnreadBits() < 48)
        return false;
    uint8_t octets[4];
    uint16_t port;
    stream.ReadBits(octets, 32);
    stream.ReadUInt16(port);
    for (uint8_t& octet : octets)
        octet = static_cast<uint8_t>(~octet);
    std::memcpy(&address.binaryAddress, octets, 4);
    address.port = port;
    return true;
}

void WriteRawSystemAddress(uint8_t (&bytes)[kRawSystemAddressSize], const SystemAddress& address)
{
    std::memcpy(bytes, &address.binaryAddress, 4);
    std::memcpy(bytes + 4, &address.port, 2);
}

// `bytes` must point to at least kRawSystemAddressSize readable bytes; no length is checked.
SystemAddress ReadRawSystemAddress(const uint8_t* bytes)
{
    SystemAddress address;
    std::memcpy(&address.binaryAddress, bytes, 4);
    std::memcpy(&address.port, bytes + 4, 2);
    return address;
}
