#include "PlatformDependent/Linux/HostQueries.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
std::mutex gReaderMutex;
HostEnvironmentReader gEnvironmentReader;
HostInterfaceLister gInterfaceLister;

std::optional<std::string> ReadProcessEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::vector<HostNetworkInterface> ListProcessInterfaces()
{
    std::vector<HostNetworkInterface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_name)
            continue;
        HostNetworkInterface* found = nullptr;
        for (HostNetworkInterface& known : result)
            if (known.name == entry->ifa_name)
                found = &known;
        if (!found)
        {
            result.push_back(HostNetworkInterface{});
            found = &result.back();
            found->name = entry->ifa_name;
        }
        found->up = found->up || (entry->ifa_flags & IFF_UP) != 0;
        found->running = found->running || (entry->ifa_flags & IFF_RUNNING) != 0;
        found->loopback = found->loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            found->hasAddress = true;
    }
    freeifaddrs(list);
    return result;
}
} // namespace

void SetHostEnvironmentReader(HostEnvironmentReader reader)
{
    std::lock_guard<std::mutex> lock(gReaderMutex);
    gEnvironmentReader = std::move(reader);
}

void SetHostInterfaceLister(HostInterfaceLister lister)
{
    std::lock_guard<std::mutex> lock(gReaderMutex);
    gInterfaceLister = std::move(lister);
}

std::optional<std::string> ReadHostEnvironment(const char* name)
{
    HostEnvironmentReader reader;
    {
        std::lock_guard<std::mutex> lock(gReaderMutex);
        reader = gEnvironmentReader;
    }
    return reader ? reader(name) : ReadProcessEnvironment(name);
}

std::vector<HostNetworkInterface> ListHostNetworkInterfaces()
{
    HostInterfaceLister lister;
    {
        std::lock_guard<std::mutex> lock(gReaderMutex);
        lister = gInterfaceLister;
    }
    return lister ? lister() : ListProcessInterfaces();
}

std::string GetHostMachine()
{
    utsname names{};
    if (uname(&names) != 0)
        return std::string();
    return names.machine;
}

std::string GetHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return name;
}

std::string GetHostProcessorModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
    {
        if (line.rfind("model name", 0) != 0)
            continue;
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string::size_type start = line.find_first_not_of(" \t", colon + 1);
        if (start != std::string::npos)
            return line.substr(start);
    }
    return GetHostMachine();
}
