#pragma once
// Small host queries behind the device services: environment variables,
// network interfaces and the machine's names. The environment and interface
// readers can be replaced (tests install fixed ones; nullptr restores the host).

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct HostNetworkInterface
{
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false; // an IPv4 or IPv6 address is assigned
};

using HostEnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
using HostInterfaceLister = std::function<std::vector<HostNetworkInterface>()>;

void SetHostEnvironmentReader(HostEnvironmentReader reader);
void SetHostInterfaceLister(HostInterfaceLister lister);

// The variable's value; nullopt when it is unset.
std::optional<std::string> ReadHostEnvironment(const char* name);
// One entry per interface name (addresses of one interface are merged).
std::vector<HostNetworkInterface> ListHostNetworkInterfaces();

// uname's machine ("x86_64"); empty when uname fails.
std::string GetHostMachine();
// The host name; empty when it cannot be read.
std::string GetHostName();
// The first "model name" line of /proc/cpuinfo, else the machine.
std::string GetHostProcessorModel();
