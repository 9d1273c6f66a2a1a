#pragma once
// A test of this device's reachability or NAT type against the connection
// tester server, on a peer of its own. The manager runs its update every
// frame and keeps the status it returns.

#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>

class NATTypeDetectionClient;
class NetworkManager;
class NetworkPeer;

class ConnectionTester
{
public:
    // Status values.
    static constexpr int32_t kError = -2;
    static constexpr int32_t kUndetermined = -1;
    static constexpr int32_t kReachedByTester = 2;
    static constexpr int32_t kAnsweredByTester = 3;
    // Seconds of the engine clock a test may run.
    static constexpr double kTimeoutSeconds = 10.0;

    ConnectionTester(NetworkManager& manager, const SystemAddress& tester);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Starts the peer and connects to the tester; mode 1 tests the NAT type,
    // any other positive mode reachability. False when the peer cannot start
    // or connect.
    bool Start(int32_t mode);
    int32_t Update();
    void MarkReachable();

    int32_t GetStatus() const { return m_Status; }
    int32_t GetTestMode() const { return m_TestMode; }
    NetworkPeer& GetPeer() { return *m_Peer; }

private:
    // The test stops and the peer shuts down after `waitMs`.
    void End(unsigned waitMs);

    NetworkManager& m_Manager;
    int32_t m_Status = kUndetermined;
    int32_t m_TestMode = 0;
    NetworkPeer* m_Peer = nullptr;
    NATTypeDetectionClient* m_Detection = nullptr;
    SystemAddress m_TesterAddress;
    double m_StartTime = 0.0;
};
