/*
 * Answers questions about the host from the C library, the kernel and /proc. Environment and
 * interface lookups go through a replaceable function when one is installed and otherwise ask the
 * process itself. The processor model is parsed from text passed in, so the parsing does not
 * depend on the machine it runs on. Failures come back as empty values or an error number, not as
 * exceptions thrown here.
 */
#include "PlatformDependent/Linux/HostQueries.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
// Guards both replaceable functions below; an empty one means the real host is asked.
std::mutex gReaderMutex;
HostEnvironmentReader gEnvironmentReader;
HostInterfaceLister gInterfaceLister;

std::optional<std::string> ReadProcessEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer. A
    // variable set to nothing gives an empty string, not nullopt.
    return std::string(value);
}

// The system lists one entry per address, so an interface with an IPv4 and an IPv6 address appears
// at least twice. Entries are merged by name, in order of first appearance.
HostInterfaceList ListProcessInterfaces()
{
    HostInterfaceList list;
    std::vector<HostNetworkInterface>& result = list.interfaces;
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0)
    {
        list.error = errno;
        return list;
    }
    for (ifaddrs* entry = entries; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_name)
            continue;
        // Looked up afresh for every entry, since push_back may move the elements and leave an
        // older pointer dangling.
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
        // Flags are only ever raised: one entry that has the flag is enough.
        found->up = found->up || (entry->ifa_flags & IFF_UP) != 0;
        found->running = found->running || (entry->ifa_flags & IFF_RUNNING) != 0;
        found->loopback = found->loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            found->hasAddress = true;
        // An entry without an address (a link with none assigned) is not read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
        {
            const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            std::array<uint8_t, 4> bytes;
            std::memcpy(bytes.data(), &address->sin_addr.s_addr, bytes.size());
            found->ipv4Addresses.push_back(bytes);
        }
    }
    freeifaddrs(entries);
    return list;
}

// The value of the first line whose key (the text before the colon, without
// the spaces and tabs that align it) is `key` and whose value is not empty.
std::optional<std::string_view> CpuInfoValue(std::string_view cpuinfo, std::string_view key)
{
    while (!cpuinfo.empty())
    {
        const std::string_view::size_type end = cpuinfo.find('\n');
        const std::string_view line = cpuinfo.substr(0, end);
        // Moves past this line before it is examined, so every continue below still makes
        // progress; a last line without a newline empties the text.
        cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);

        const std::string_view::size_type colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // Cuts the padding after the key: "model name\t: X" gives the key "model name" and the
        // value "X".
        std::string_view name = line.substr(0, colon);
        const std::string_view::size_type nameEnd = name.find_last_not_of(" \t");
        name = nameEnd == std::string_view::npos ? std::string_view() : name.substr(0, nameEnd + 1);
        if (name != key)
            continue;
        // A matching key with a blank value does not end the search; a later line may carry one.
        const std::string_view::size_type start = line.find_first_not_of(" \t", colon + 1);
        if (start != std::string_view::npos)
            return line.substr(start);
    }
    return std::nullopt;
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
    // The function is copied under the lock and called after it is released, so it may itself
    // install another reader without deadlock.
    HostEnvironmentReader reader;
    {
        std::lock_guard<std::mutex> lock(gReaderMutex);
        reader = gEnvironmentReader;
    }
    return reader ? reader(name) : ReadProcessEnvironment(name);
}

HostInterfaceList ListHostNetworkInterfaces()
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
    // Zero-filled, with the last byte withheld from the call, so the name is terminated even if it
    // fills the buffer.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return name;
}

std::string ProcessorModelFromCpuInfo(std::string_view cpuinfo, std::string_view machine)
{
    // Keys compare exactly: every kernel also lists "processor" (lower case)
    // with the core's number.
    for (std::string_view key : {"model name", "Processor"})
    {
        // The key order decides, not the line order: "model name" wins even when a "Processor"
        // line comes first.
        if (const std::optional<std::string_view> value = CpuInfoValue(cpuinfo, key))
            return std::string(*value);
    }
    return std::string(machine);
}

std::string GetHostProcessorModel()
{
    std::ifstream file("/proc/cpuinfo");
    // Read to the end as a stream, because files in /proc report no useful size. If opening fails
    // the text is empty and the machine name is the result.
    const std::string cpuinfo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ProcessorModelFromCpuInfo(cpuinfo, GetHostMachine());
}
