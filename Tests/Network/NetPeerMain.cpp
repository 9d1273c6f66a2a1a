// velto-netpeer --data DIR [--debug N] [--connect-attempts N] [--connect-interval MS]
//               [--timeout MS] [--home DIR]
// One engine, started as the managed test runner starts it (headless, OpenGL
// ES 2.0, stepped clock of 0.02 s), driven by line commands on stdin:
//   server CONNECTIONS BIND [PASSWORD]   prints "port N" (the port it bound)
//   connect HOST PORT BIND [PASSWORD]    prints "connect RESULT"
//   frames N                             runs N frames
//   waited-frames N MS                   the same, each frame first waiting up
//                                        to MS on the socket for an event
//   state                                prints "state role R own P players N batches B size S"
//   disconnect                           the manager's Disconnect(200, full reset)
//   quit
// Each command ends with "ok"; every log entry is printed as "log: TEXT".
// --timeout makes ENet give up on a silent peer after MS (and ping every MS/4).
#include "Classes/ShellServices.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
struct NetPeerOptions
{
    std::string data;
    std::string home;
    int debugLevel = 0;
    int connectAttempts = kDefaultConnectAttempts;
    int connectIntervalMs = kDefaultConnectAttemptIntervalMs;
    unsigned timeoutMs = 0;
};

bool ParseNetPeerOptions(int argc, char** argv, NetPeerOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            options.data = argv[++i];
        else if (std::strcmp(argv[i], "--home") == 0 && hasValue)
            options.home = argv[++i];
        else if (std::strcmp(argv[i], "--debug") == 0 && hasValue)
            options.debugLevel = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--connect-attempts") == 0 && hasValue)
            options.connectAttempts = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--connect-interval") == 0 && hasValue)
            options.connectIntervalMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0 && hasValue)
            options.timeoutMs = static_cast<unsigned>(std::atoi(argv[++i]));
        else
            return false;
    }
    return !options.data.empty();
}

void PrintLogEntry(const std::string& message, const std::string&, LogType)
{
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::printf("log: %s\n", line.c_str());
}

std::string gTemporaryHome;

ENetNetworkPeer* EnginePeer(NetworkManager& manager)
{
    return dynamic_cast<ENetNetworkPeer*>(&manager.GetPeer());
}

void ApplyPeerOptions(NetworkManager& manager, const NetPeerOptions& options)
{
    manager.SetDebugLevel(options.debugLevel);
    ConnectOptions connect;
    connect.attempts = options.connectAttempts;
    connect.attemptIntervalMs = options.connectIntervalMs;
    manager.SetConnectOptions(connect);
    if (options.timeoutMs > 0)
        if (ENetNetworkPeer* peer = EnginePeer(manager))
            peer->SetTransportTimeouts(options.timeoutMs / 4, 2, options.timeoutMs / 2, options.timeoutMs);
}

// Runs one command line; false at "quit".
bool RunCommand(ShellServices& shell, const NetPeerOptions& options, const std::string& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    NetworkManager* manager = GetNetworkManagerOrNull();
    if (verb == "quit")
        return false;
    if (!manager)
    {
        std::printf("error: no network manager\n");
        return true;
    }
    if (verb == "server")
    {
        int connections = 0;
        std::string bind, password;
        words >> connections >> bind >> password;
        ApplyPeerOptions(*manager, options);
        manager->GetPeer().SetIncomingPassword(password.data(), password.size());
        const int result = manager->InitializeServer(connections, 0, bind.c_str());
        std::printf("port %d\n", result == 0 ? static_cast<int>(manager->GetOwnPort()) : -1);
    }
    else if (verb == "connect")
    {
        std::string host, bind, password;
        int port = 0;
        words >> host >> port >> bind >> password;
        ApplyPeerOptions(*manager, options);
        manager->SetClientBindAddress(bind);
        std::printf("connect %d\n", manager->Connect(host.c_str(), static_cast<uint16_t>(port), password));
    }
    else if (verb == "frames" || verb == "waited-frames")
    {
        int frames = 0;
        unsigned waitMs = 0;
        words >> frames >> waitMs;
        for (int i = 0; i < frames; ++i)
        {
            if (verb == "waited-frames" && manager->GetPeer().IsActive())
                if (ENetNetworkPeer* peer = EnginePeer(*manager))
                    peer->Pump(waitMs);
            shell.GetController().RepaintDisplayLink();
            // A frame may replace the manager (never in these scenes).
            manager = GetNetworkManagerOrNull();
            if (!manager)
                break;
        }
    }
    else if (verb == "state")
    {
        const ViewIDBatchPool& pool = manager->GetBatchPool();
        std::printf("state role %d own %d players %d batches %d size %d\n", static_cast<int>(manager->GetRole()),
                    manager->GetOwnPlayer(), static_cast<int>(manager->GetPlayers().size()),
                    static_cast<int>(pool.GetReceivedBatches().size()), pool.GetBatchSize());
    }
    else if (verb == "disconnect")
    {
        manager->Disconnect(200, true);
    }
    else
    {
        std::printf("error: unknown command '%s'\n", verb.c_str());
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    SetMainThreadID();
    NetPeerOptions options;
    if (!ParseNetPeerOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: velto-netpeer --data DIR [--debug N] [--connect-attempts N] "
                             "[--connect-interval MS] [--timeout MS] [--home DIR]\n");
        return 2;
    }
    if (options.home.empty())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velto-netpeer-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return 1;
        options.home = gTemporaryHome = pattern;
    }
    SetPlayerHomeFolder(options.home);
    SetApplicationBundlePath(options.data);
    InstallPlayerHome();

    ShellServicesOptions shellOptions;
    shellOptions.data = std::filesystem::absolute(options.data).lexically_normal().string();
    shellOptions.gles = 2;
    shellOptions.clockStep = 0.02;
    ShellServices shell(shellOptions);
    shell.Install();
    // Exits with status 1 when the engine does not start.
    shell.GetController().StartVelto();
    SetScriptLogCallback(&PrintLogEntry, false);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line))
    {
        const bool more = RunCommand(shell, options, line);
        std::printf("ok\n");
        std::fflush(stdout);
        if (!more)
            break;
    }

    InstallPlayerShutdownHooks();
    ReleaseWebView();
    ReleaseFullScreenMovie();
    ShutdownKeyboard();
    shell.GetController().ApplicationWillTerminate();
    SetScriptLogCallback(nullptr, false);
    shell.Uninstall();
    if (!gTemporaryHome.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(gTemporaryHome, ignored);
    }
    return 0;
}
