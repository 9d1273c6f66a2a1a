#pragma once
// Small host queries behind the device services: environment variables,
// network interfaces and the machine's names. The environment and interface
// readers can be replaced (tests install fixed ones; nullptr restores the host).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HostNetworkInterface
{
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false; // an IPv4 or IPv6 address is assigned
    // The IPv4 addresses, in network byte order, in the order the system lists them.
    std::vector<std::array<uint8_t, 4>> ipv4Addresses;
};

struct HostInterfaceList
{
    std::vector<HostNetworkInterface> interfaces;
    // The system's error when the list could not be read (0: read).
    int error = 0;
};

using HostEnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
using HostInterfaceLister = std::function<HostInterfaceList()>;

void SetHostEnvironmentReader(HostEnvironmentReader reader);
void SetHostInterfaceLister(HostInterfaceLister lister);

// The variable's value; nullopt when it is unset.
std::optional<std::string> ReadHostEnvironment(const char* name);
// One entry per interface name (addresses of one interface are merged).
HostInterfaceList ListHostNetworkInterfaces();

// uname's machine ("x86_64"); empty when uname fails.
std::string GetHostMachine();
// The host name; empty when it cannot be read.
std::string GetHostName();
// The processor's model in the text of /proc/cpuinfo: the value of the first
// "model name" line that has one (x86, and ARM kernels that give it), else of
// the first "Processor" line (32-bit ARM kernels); else (64-bit ARM kernels
// give only part numbers, or the file could not be read) the machine.
std::string ProcessorModelFromCpuInfo(std::string_view cpuinfo, std::string_view machine);
// ProcessorModelFromCpuInfo over this host's /proc/cpuinfo and machine.
std::string GetHostProcessorModel();
