#pragma once
// A component that records the network messages scripts receive ("name
// argument"), for the tests that run without the managed runtime. Every
// fixture of the test program declares it (DeclareNetworkTestClasses): the
// class registry is built once per process.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"

#include <cstdint>
#include <string>
#include <vector>

class NetworkMessageProbe : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(NetworkMessageProbe, Velto::Component, 190, false)
public:
    NetworkMessageProbe(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    static void PostInitializeClass();

    void FailedToConnectToMasterServer(int32_t error) { Record("OnFailedToConnectToMasterServer", error); }
    void DisconnectedFromMasterServer(int32_t reason) { Record("OnDisconnectedFromMasterServer", reason); }
    void MasterServerEvent(int32_t event) { Record("OnMasterServerEvent", event); }

    // What every probe heard, in order; the test empties it.
    static std::vector<std::string>& Heard();

private:
    static void Record(const char* message, int32_t argument);
};

void DeclareNetworkTestClasses();
