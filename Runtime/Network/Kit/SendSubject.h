#pragma once
// What a message a peer sends is about, for the order each receiver sees
// across the senders' lanes (SendLanes): the views it makes (an
// instantiation), names (a call) or ends (a destruction), each by its key
// (NetworkViewID::Key); or an unreliable state of a view, which a newer one
// still waiting for the same receiver makes worthless (the receiver drops an
// older state once it has a newer).

#include <cstdint>
#include <vector>

struct SendSubject
{
    enum class Role : uint8_t
    {
        kNone,
        kMakes,
        kNames,
        kEnds,
        kUpdates,
    };
    Role role = Role::kNone;
    std::vector<uint64_t> views;

    bool empty() const { return role == Role::kNone || views.empty(); }
};
