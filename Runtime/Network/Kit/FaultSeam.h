/*
 * Turns four lists of faults into one enumeration and a table of names for each list, so that a
 * single list entry gives a fault its enumerator, its name and its description together. A test
 * hands a name to the scope object, which looks it up through the tables, writes the result to one
 * shared variable and puts the earlier value back when it ends. The networking code asks through
 * VELTO_FAULT, which compares that variable with one enumerator, so what a test writes steers the
 * next check that is reached. The variable is a plain one with no lock, so it has to be set while
 * no other thread is reading it.
 */
#pragma once
// Deliberate faults, for the tests that show their searches find each: points
// in the networking code that put a broken or an earlier behaviour back. They
// exist only in the test-only build of the networking libraries
// (VELTO_FAULT_SEAM, Tests/Network/CMakeLists.txt); in the engine's build a
// fault point is the constant false and nothing of this is compiled.
//
// A test puts one fault in at a time by its name (ScopedNetworkFault); the
// variable that holds it is the test program's own (Tests/Network/FaultSeam.cpp).

#if defined(VELTO_FAULT_SEAM)

#include <cstddef>
#include <string_view>

// Each fault, its name and what it puts back.
#define VELTO_NETWORK_FAULTS(X)                                                                                        \
    X(kOneQueue, "one-queue", "everything for a connection waits in one queue, in arrival order")                      \
    X(kNewestGivesWay, "newest-gives-way", "the newest holder of the pool gives way, not the one furthest over")       \
    X(kRelaysChargeReceiver, "relays-charge-receiver", "relays count toward their receiver's bound and share")         \
    X(kReplayAtOnce, "replay-at-once", "a replay is copied into the lanes whole at its start")                         \
    X(kDestructionFirst, "destruction-first", "a destruction passed on overtakes the calls naming its view")           \
    X(kEndWaitsForFloods, "end-waits-for-floods",                                                                      \
      "a destruction waits for every earlier call on its view, however far back in another origin's backlog")          \
    X(kKeptPastShare, "kept-past-share",                                                                               \
      "an instantiation is kept in its player's lanes however far past its share of the pool")                         \
    X(kDestructionsChargeReceivers, "destructions-charge-receivers",                                                   \
      "a destruction of a view the server does not hold is passed on, as the server's own send")                       \
    X(kInstantiationsChargeReceivers, "instantiations-charge-receivers",                                               \
      "an instantiation is passed on as the server's own send, never refused for its player's share")                  \
    X(kHeadOfLine, "head-of-line", "the turn stays on a lane whose head the window has no room for")                   \
    X(kReassemblyByAnnounced, "reassembly-by-announced",                                                               \
      "unfinished incoming packets count at their announced length, and the largest holder gives way")                 \
    X(kTwoUnits, "two-units", "the slow-reader rule counts a message at its data and 16 bytes, the window at 256")     \
    X(kRelayLinesChargeReceiver, "relay-lines-charge-receiver",                                                        \
      "a relay refused by its lane writes a line on its receiver's budget; close lines go through the budget")         \
    X(kReplayNeverEnds, "replay-never-ends", "a replay that has ended is never marked ended")                          \
    X(kWindowTenth, "window-tenth", "the window is a tenth of two round trips of what the connection takes")           \
    X(kOriginLosesLargestLane, "origin-loses-largest-lane",                                                            \
      "an origin over its share loses from its largest lane, not the one furthest behind its reader")                  \
    X(kLedgerLowOnClose, "ledger-low-on-close", "the pool's ledger runs low by each closed connection's window")       \
    X(kRequesterLeftOut, "requester-left-out", "the requester's own message is left out of its holding")               \
    X(kRoundTripAsSeconds, "round-trip-as-seconds", "the transport's round trips in milliseconds are read as seconds") \
    X(kThrottleIgnored, "throttle-ignored", "the transport's throttle is left out of the window")                      \
    X(kSparseNotFirst, "sparse-not-first", "a lane within its share waits its turn behind backlogged lanes")           \
    X(kIncomingInArrivalOrder, "incoming-in-arrival-order",                                                            \
      "incoming messages are taken in arrival order, not each connection's in turn")                                   \
    X(kReplayChargesReceiver, "replay-charges-receiver",                                                               \
      "a newcomer's replay of others' buffered calls counts toward its own bound")                                     \
    X(kStatesPileUp, "states-pile-up",                                                                                 \
      "an unreliable state waits beside a newer one of its view, ahead of every lane")                                 \
    X(kCopiesNotRead, "copies-not-read",                                                                               \
      "copies the transport sent again count for nothing in what a reader took, though it read them")                  \
    X(kDepartedStatesOwn, "departed-states-own",                                                                       \
      "a player's views' states are the server's own once it has left, ahead of the views' making")                    \
    X(kCapLinesUnbudgeted, "cap-lines-unbudgeted",                                                                     \
      "the buffer caps' lines are written outside their sender's budget, due again once the cap had room")             \
    X(kBatchLineUnbudgeted, "batch-line-unbudgeted",                                                                   \
      "a view-ID batch answer its requester's lane refuses writes its line outside every budget")                      \
    X(kBatchAnswerOwn, "batch-answer-own", "a view-ID batch answer is sent as the server's own, not its requester's")  \
    X(kAddressBufferUncapped, "address-buffer-uncapped",                                                               \
      "an address's buffered calls are capped only with all players'")                                                 \
    X(kDestroyAnyOwner, "destroy-any-owner", "a player's destruction of another player's view is taken")               \
    X(kCauseMislabelled, "cause-mislabelled",                                                                          \
      "a player's view's state passed on is labelled its receiver's doing, and its lanes hold it so")                  \
    X(kCreditRefilledOnEmpty, "credit-refilled-on-empty",                                                              \
      "a lane's credit is whole again whenever the lane empties, so pausing buys credit")                              \
    X(kIncomingBudgetPerMessage, "incoming-budget-per-message",                                                        \
      "the frame's budget for incoming messages is renewed with each message: a frame's handling has no end")          \
    X(kIncomingBoundNeverApplied, "incoming-bound-never-applied",                                                      \
      "the bound on incoming messages waiting to be handled is never applied")                                         \
    X(kLogWindowShared, "log-window-shared", "an address's window of log lines lasts as long as the shared window")    \
    X(kLanesWalkPerMessage, "lanes-walk-per-message",                                                                  \
      "the lanes look along every lane of a connection to find one by its origin or the next that may go")             \
    X(kBoundClosesMost, "bound-closes-most",                                                                           \
      "past the bound on incoming messages, whoever holds the most gives way, one large call's sender among floods")   \
    X(kSendFillsEveryWindow, "send-fills-every-window",                                                                \
      "each send looks at every connection's window for what may go, not its recipient's alone")                       \
    X(kOwnHoldersNeverLowered, "own-holders-never-lowered",                                                            \
      "an own lane that empties is still counted among the pool's holders")                                            \
    X(kLogEleventhLine, "log-eleventh-line",                                                                           \
      "an address's budget logs one line more, in place of the one saying the rest go unlogged")

// Faults of what lies below the core (the ENet binding, the windows as a
// real link fills): the tests on real ENet show each found, and so does the
// server-level search (the shipping binding on ENet over the simulated
// wire), by the mixes kept for each.
#define VELTO_NETWORK_TRANSPORT_FAULTS(X)                                                                              \
    X(kFiguresPerEvent, "figures-per-event",                                                                           \
      "ENet's figures are read by a walk of every connection's lists after every event")                               \
    X(kWindowByBytes, "window-by-bytes",                                                                               \
      "the window is at least its byte minimum, held to two round trips of what the reader takes only while a queue "  \
      "is seen at its link")                                                                                           \
    X(kTimeoutsAtTheOldest, "timeouts-at-the-oldest",                                                                  \
      "ENet looks at a peer's time-outs only once the oldest piece it sent is due")                                    \
    X(kBindingReassemblyByAnnounced, "binding-reassembly-by-announced",                                                \
      "the ENet binding reports an unfinished packet's announced length as what has arrived of it")                    \
    X(kPiecesFoundByWalk, "pieces-found-by-walk",                                                                      \
      "a piece's packet is found by a walk of its channel's list from both ends, however deep in it the packet waits") \
    X(kHandshakeUntimed, "handshake-untimed",                                                                          \
      "the handshake's messages are not timed: the path's round trip is the least of the pieces in windows alone")     \
    X(kRuleReadAtFrameEnd, "rule-read-at-frame-end",                                                                   \
      "the slow-reader rule stamps the figures of the frame's drain with the time the frame's handling ended")         \
    X(kSendPassPerEvent, "send-pass-per-event",                                                                        \
      "ENet's send pass runs after every event a service takes, walking every peer each time")                         \
    X(kResentSwept, "resent-swept",                                                                                    \
      "a connection's records of resent pieces are swept whole for expired ones whenever they are full")               \
    X(kAwaitedCopiesAtOnce, "awaited-copies-at-once",                                                                  \
      "the copies of a resent piece's record that full records let go count as read at once, not a round trip on")     \
    X(kServiceFillsEveryWindow, "service-fills-every-window",                                                          \
      "each service reads every connection's figures, ticks the lanes and fills every window")

// Faults of the lanes' own work that the server's search does not see (a
// look at a few lanes more a frame, beside what moves): the lanes' count of
// their looks shows each (SendLanesTests.cpp).
#define VELTO_NETWORK_LANE_FAULTS(X)                                                                                   \
    X(kQuietLookEveryFrame, "quiet-look-every-frame",                                                                  \
      "a connection whose last look handed nothing out is looked at again each frame, though nothing changed")

// Faults of the bookkeeping: walks of every connection for a connect, a
// handshake or a close (the binding's and the core's), and of a view's
// queued messages for each that names it (the lanes'). The work-count tests
// find each by a count that grows with what is held (PeerWorkTests, and
// SendLanesTests for the lanes); the search's mixes hold too few connections
// for a walk of them to outgrow what moves.
#define VELTO_NETWORK_BOOKKEEPING_FAULTS(X)                                                                            \
    X(kConnectionsCounted, "connections-counted-by-walk",                                                              \
      "the connections are counted by a walk of all of them whenever a place is asked for")                            \
    X(kConnectionsFoundByWalk, "connections-found-by-walk",                                                            \
      "a connection is found by its address, and taken out when it goes, by a walk of all of them")                    \
    X(kOldestHandshakeByWalk, "oldest-handshake-by-walk",                                                              \
      "the handshake that gives way to a newer one is found by a walk of every connection")                            \
    X(kHandshakesSwept, "handshakes-swept",                                                                            \
      "every connection is looked at for an expired handshake window a few times a second")                            \
    X(kLinksFoundByWalk, "links-found-by-walk", "the core finds a closing connection by a walk of every link")         \
    X(kMarkersWalked, "markers-walked",                                                                                \
      "whether a message on a view must wait is found by a walk of every message on that view queued before it")

// The four lists share this one enumeration, so two entries with the same enumerator fail to
// compile even when they stand in different lists. That is why the binding's reassembly fault is
// kBindingReassemblyByAnnounced beside the first list's kReassemblyByAnnounced. The values follow
// the order of the lists (kOneQueue is 1, kNewestGivesWay is 2), and an entry put in the middle
// moves every later one, so a fault is to be kept or passed between programs by its name, not its
// number.
enum class NetworkFault
{
    // Being first makes it zero, so a variable of this type with static storage and no initialiser
    // starts with no fault put in.
    kNone,
// Keeps the first argument and drops the two strings: the entry for kOneQueue becomes
// "kOneQueue,". The comma has to come from here, because the lists put nothing between their
// entries; the one left after the last entry is allowed in an enumeration.
#define VELTO_NETWORK_FAULT_ENUMERATOR(fault, name, what) fault,
    // The lists can stand side by side because each entry brings its own comma. A further list
    // needs three things: a place here, a table below and a loop in NetworkFaultNamed. Without the
    // first its table does not compile; without the loop it compiles, but its names are answered
    // with kNone.
    VELTO_NETWORK_FAULTS(VELTO_NETWORK_FAULT_ENUMERATOR) VELTO_NETWORK_TRANSPORT_FAULTS(VELTO_NETWORK_FAULT_ENUMERATOR)
        VELTO_NETWORK_BOOKKEEPING_FAULTS(VELTO_NETWORK_FAULT_ENUMERATOR)
            VELTO_NETWORK_LANE_FAULTS(VELTO_NETWORK_FAULT_ENUMERATOR)
#undef VELTO_NETWORK_FAULT_ENUMERATOR
};

// The fault put in now; the test program defines it.
extern NetworkFault gNetworkFault;

// One row of the tables below, filled by position from a list entry, so the order of the fields
// has to match the order in VELTO_NETWORK_FAULT_ENTRY. In those rows the pointers refer to string
// literals, which last as long as the program, so nothing owns or frees them.
struct NetworkFaultEntry
{
    NetworkFault fault;
    // What NetworkFaultNamed compares with. It has the same type as the description after it, so
    // swapping the two would still compile, and the lookup would then match descriptions.
    const char* name;
    // Text for people; the lookup does not read it, so it can be reworded without changing which
    // fault a name finds.
    const char* what;
};

// Makes a row of an entry: kTwoUnits becomes {NetworkFault::kTwoUnits, "two-units", "the
// slow-reader rule ..."} and a comma. Commas inside a string do not split a macro's arguments, and
// neighbouring literals with no comma between them join into one, which is how a long description
// can run over several lines in a list.
#define VELTO_NETWORK_FAULT_ENTRY(fault, name, what) {NetworkFault::fault, name, what},
// The array takes its length from the list, so a new entry needs no change here. Being inline, it
// is one and the same array in every source file that includes this header.
inline constexpr NetworkFaultEntry kNetworkFaults[] = {VELTO_NETWORK_FAULTS(VELTO_NETWORK_FAULT_ENTRY)};
// Kept apart from the first table, so a caller can walk the faults below the core without those of
// the core, or the other way round.
inline constexpr NetworkFaultEntry kTransportFaults[] = {VELTO_NETWORK_TRANSPORT_FAULTS(VELTO_NETWORK_FAULT_ENTRY)};
inline constexpr NetworkFaultEntry kBookkeepingFaults[] = {VELTO_NETWORK_BOOKKEEPING_FAULTS(VELTO_NETWORK_FAULT_ENTRY)};
// A list must keep at least one entry, since standard C++ has no array of length zero. Taking the
// last fault out of a list means taking out its table and its loop as well.
inline constexpr NetworkFaultEntry kLaneFaults[] = {VELTO_NETWORK_LANE_FAULTS(VELTO_NETWORK_FAULT_ENTRY)};
#undef VELTO_NETWORK_FAULT_ENTRY

// The fault of that name; kNone for a name no fault has.
inline NetworkFault NetworkFaultNamed(std::string_view name)
{
    // The comparison is of the whole text and minds case, so "one" does not find "one-queue". The
    // first match wins, in the order of the four loops. The compiler refuses a repeated enumerator
    // but not a repeated name, so names have to be kept unique across all the lists; a later
    // duplicate could never be found.
    for (const NetworkFaultEntry& entry : kNetworkFaults)
        if (name == entry.name)
            return entry.fault;
    // Reached only when no name in the first table matched: "window-by-bytes" is compared with
    // every entry there before it is found here.
    for (const NetworkFaultEntry& entry : kTransportFaults)
        if (name == entry.name)
            return entry.fault;
    for (const NetworkFaultEntry& entry : kBookkeepingFaults)
        if (name == entry.name)
            return entry.fault;
    for (const NetworkFaultEntry& entry : kLaneFaults)
        if (name == entry.name)
            return entry.fault;
    // An empty name ends here too, as no entry has one. A misspelt name therefore looks just like
    // no fault, and the test would run the ordinary behaviour; a caller that takes names from
    // outside can compare the result with kNone to tell.
    return NetworkFault::kNone;
}

// Puts the named fault in for its lifetime (an unknown name puts none in).
class ScopedNetworkFault
{
public:
    // The earlier value is saved by the initialiser, before the body overwrites it. The name is
    // read only during construction, so it may come from a temporary string. The object needs a
    // name of its own: an unnamed one is destroyed at the end of its statement, and the fault goes
    // with it.
    explicit ScopedNetworkFault(std::string_view name) : m_Previous(gNetworkFault)
    {
        // This replaces whatever was put in before, also when the name is unknown: inside a scope
        // holding "one-queue", an inner scope with an unknown name runs with no fault at all until
        // it ends.
        gNetworkFault = NetworkFaultNamed(name);
    }
    // Puts back the saved value rather than kNone, so scopes can nest. With "head-of-line" inside
    // "two-units", the inner end brings back kTwoUnits and the outer end what was there before
    // both. This relies on scopes ending in the reverse of their order of creation, as local
    // variables do, also when a test returns early.
    ~ScopedNetworkFault() { gNetworkFault = m_Previous; }
    // A copy would restore the same saved value a second time, perhaps over a fault put in since.
    // Declaring this also keeps the compiler from supplying a move.
    ScopedNetworkFault(const ScopedNetworkFault&) = delete;
    // Assignment would overwrite the saved value, and the fault this object had replaced could not
    // be put back.
    ScopedNetworkFault& operator=(const ScopedNetworkFault&) = delete;

private:
    // The variable's value when this object was made, which in a nested scope is the outer scope's
    // fault and not kNone.
    NetworkFault m_Previous;
};

// Takes the bare enumerator, as in VELTO_FAULT(kHeadOfLine); one that is in no list does not
// compile. The variable is read afresh at each use, so a fault counts from the next check on. The
// outer brackets let a "!" before the macro apply to the whole comparison.
#define VELTO_FAULT(fault) (gNetworkFault == NetworkFault::fault)

#else

// The argument is dropped, since NetworkFault does not exist in this build; a misspelt enumerator
// thus shows only when the test-only build is compiled. The code behind a fault point is still
// parsed and must compile here, unless the preprocessor leaves it out. As the check is a constant
// only in this build, it cannot be the condition of an "if constexpr". The standard headers above
// are not included here either, so a file that uses std::string_view has to include it itself.
#define VELTO_FAULT(fault) false

#endif
