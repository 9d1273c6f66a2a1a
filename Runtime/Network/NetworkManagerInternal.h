#pragma once
// What the network manager's files share and nothing outside them includes:
// the source its log lines name and the formatting of their text.

#include <cstdarg>
#include <cstdio>
#include <string>

// The source every manager log line names.
inline constexpr char kNetworkManagerSource[] = "Runtime/Network/NetworkManager";

inline std::string NetworkFormat(const char* format, va_list args)
{
    char buffer[10240];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}
