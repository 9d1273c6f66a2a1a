// The test-only internal calls of VeltoTesting.LinkTestCalls
// (Tests/Managed/Support/LinkTestCalls.cs): the last link the engine was
// asked to open, and a fixed list of network interfaces in place of the
// host's, so that reachability is the test's choice.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "PlatformDependent/Linux/HostQueries.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <vector>

namespace
{
MonoString* LastOpenedLink()
{
    return mono_string_new(mono_domain_get(), GetLastOpenedURL().c_str());
}

// One interface that is up with an address (reachable), or none at all.
void SetNetworkUp(MonoBoolean up)
{
    const bool isUp = up != 0;
    SetHostInterfaceLister([isUp] {
        HostInterfaceList list;
        if (isUp)
        {
            HostNetworkInterface wired;
            wired.name = "eth-test";
            wired.up = true;
            wired.running = true;
            wired.hasAddress = true;
            wired.ipv4Addresses.push_back({10, 0, 0, 2});
            list.interfaces.push_back(wired);
        }
        return list;
    });
}
} // namespace

void ResetLinkTestCalls()
{
    SetHostInterfaceLister(nullptr);
}

void RegisterLinkTestCalls()
{
    mono_add_internal_call("VeltoTesting.LinkTestCalls::LastOpenedLink",
                           reinterpret_cast<const void*>(&LastOpenedLink));
    mono_add_internal_call("VeltoTesting.LinkTestCalls::SetNetworkUp", reinterpret_cast<const void*>(&SetNetworkUp));
}
