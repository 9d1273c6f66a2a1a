#pragma once
// The server-level model search: a real NetworkManager acting as server, with
// the kit's policies (its send lanes, reassembly's bound, the log budget),
// over the simulated transport, beside simulated players. A mix says who the
// players are (how each reads, its path, when it comes and goes, what it
// sends from the protocol's kinds, at which size and rate) and where the
// server's thresholds lie; the oracle checks, in every mix, what README's
// bounds table promises, from the model's own records of what each player
// sent, what the server took and handed over, and what each reader took and
// when (never from the server's own ledger or options).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace server_model
{
// How a reader takes what reaches it.
enum class Reading
{
    // At once, whatever arrives.
    kPrompt,
    // At `readFactor` times the floor: at it (1.00 to 1.02), just above, just
    // below, or well below.
    kFloor,
    kAbove,
    kBelow,
    kSlow,
    // Slowly, with a second at a high rate once a period.
    kPulsing,
    kNever,
};
const char* ReadingName(Reading reading);

// What a message of the protocol looks like to a player that sends it.
enum class Shape
{
    // A call of a script method (any name the server registers that is not
    // one of its own built-in calls), in one mode.
    kScriptCall,
    kInstantiate,
    kDestroy,
    kRequestBatch,
    // A call only a server makes: a player sending it is refused.
    kServerOnlyCall,
    // 127 and 128 for the player's own object.
    kState,
    kRemoveCalls,
    kClientInit,
    // Any other first byte, with bytes after it.
    kRaw,
    // The transport's: the first fragment of a packet announcing a length,
    // and nothing more of it.
    kAnnounce,
};

struct Kind
{
    std::string name;
    Shape shape = Shape::kRaw;
    uint8_t identifier = 0;
    std::string call;
    // A script call's mode (target and buffered flag), and whether it asks
    // the server to pass it on to one player.
    uint8_t mode = 0;
    bool relayToOne = false;
    // Normal play uses it.
    bool normalPlay = false;
};

// The kinds a player can send, by construction from the protocol: a call for
// every name the server registers (its built-in calls by their shapes, any
// other as a script's call in every mode), and a packet for every first byte
// the server can be sent, plus the transport's announcing fragment.
std::vector<Kind> BuildKinds(const std::vector<std::string>& registeredCalls);

// One thing a player keeps doing over a span of the mix.
struct Activity
{
    size_t kind = 0;
    double perSecond = 0;
    double burstChance = 0;
    int burst = 0;
    // Argument bytes (a call's payload, a raw packet's length, an announced
    // length).
    size_t smallest = 8;
    size_t largest = 8;
    // A player index: the call's one target, or the one player whose views
    // its calls name; -1: any.
    int target = -1;
    double from = 0;
    double until = 1e9;
    // A burst every so many seconds besides (0: none).
    double burstEvery = 0;
    // Destructions of views of its own batches that no object holds;
    // instantiations that reuse one object's IDs each cycle.
    bool phantom = false;
    bool cycle = false;
};

struct PlayerPlan
{
    bool honest = false;
    Reading reading = Reading::kPrompt;
    double readFactor = 1.0;
    double pulsePeriod = 8.0;
    double roundTrip = 0.05;
    double loss = 0.0;
    double uploadRate = 1e6;
    uint32_t announcedBandwidth = 0;
    // A reader slower than the floor at times says what its link takes (at
    // the floor for one that pulses); one that does not leaves ENet's window
    // whole.
    bool announcesItsLink = true;
    // On the wire: the drop-tail queue ahead of its link (0: drawn).
    size_t queueBytes = 0;
    double joinAt = 0;
    double leaveAt = 1e9;
    double rejoinAt = 1e9;
    std::vector<Activity> activities;
    // Honest play: calls a second to the others (a few to one player, a few
    // buffered), objects made and unmade with their states, and a builder's
    // buffered calls sent at its start (for the server alone, kept for later
    // players).
    double callsPerSecond = 0;
    size_t callBytes = 16;
    int callBurst = 0;
    double objectEvery = 0;
    double statesPerSecond = 0;
    size_t buildCalls = 0;
    size_t buildBytes = 0;
    // One large call to all at `largeAt`.
    size_t largeCall = 0;
    double largeAt = -1;
    // The group its honest instantiations name, and the groups the server
    // takes its messages in (the server's receiving from it switched off
    // for the rest once it is a player).
    int group = 0;
    uint32_t receivedGroups = 0xFFFFFFFFu;
};

// Where the server's thresholds lie in the mix (README's values unless the
// mix moves them): the model's own, handed to the server when it is made.
struct Thresholds
{
    // A relay lane's cap, and a replay's.
    size_t laneCapBytes = 64 * 1024;
    size_t laneCapMessages = 256;
    size_t replayLaneCapBytes = 1024 * 1024;
    size_t replayLaneCapMessages = 4096;
    // What the server's own messages to one reader may hold.
    size_t ownBoundBytes = 8 * 1024 * 1024;
    size_t ownBoundMessages = 16384;
    size_t poolBytes = 16 * 1024 * 1024;
    // What a message costs beside its bytes: in the pool and window, and on
    // the wire.
    size_t overheadBytes = 256;
    size_t wireOverheadBytes = 16;
    size_t minimumWindowBytes = 64 * 1024;
    size_t maximumWindowBytes = 256 * 1024;
    // A lane's turn, and what a lane within its share sends first.
    size_t quantumBytes = 1536;
    size_t sparseBytes = 1536;
    // The slow-reader rule: the floor over the span.
    size_t floorBytesPerSecond = 16 * 1024;
    int slowReaderSpanSeconds = 10;
    // What arrived of incoming packets not yet whole, and the rate at which
    // one arriving is never dropped.
    size_t reassemblyBytes = 8 * 1024 * 1024;
    uint32_t minimumIncomingBandwidth = 16 * 1024;
    // Incoming messages waiting to be handled, for all connections, and the
    // time of each frame the server takes them in.
    size_t incomingBytes = 8 * 1024 * 1024;
    // The records a connection keeps of resent pieces its reader acknowledged.
    size_t resentRecords = 4096;
    double incomingSecondsPerFrame = 0.010;
    // The log's budgets: lines an address's doing may cause in a window from
    // its first, lines all addresses together may cause in a shared window,
    // and how often the number held back may be given.
    int logLinesPerAddress = 10;
    double logAddressSeconds = 600.0;
    int logSharedLines = 100;
    double logSharedSeconds = 60.0;
    double logReportSeconds = 60.0;
};

struct Mix
{
    uint64_t seed = 0;
    // A fixed mix's name; the threshold a random mix is aimed at.
    std::string name;
    Thresholds thresholds;
    double frameRate = 60;
    // What handling each message the server takes costs its frame, beside
    // its own readings of the clock.
    double handlingSeconds = 0;
    float sendRate = 15;
    double activeSeconds = 12;
    double drainSeconds = 14;
    // The server's own objects: reliable ones that stay put, and one whose
    // unreliable state changes every frame.
    int sceneViews = 2;
    bool unreliableView = true;
    // The groups of the server's own views, in turn (0 past the last).
    std::vector<int> sceneGroups;
    std::vector<PlayerPlan> players;
    // Slow to simulate (left out where a run costs many times more).
    bool costly = false;

    std::string Describe(const std::vector<Kind>& kinds) const;
};

// A mix drawn from `seed`.
// `silent`: every honest reader announces no bandwidth.
Mix MakeMix(uint64_t seed, const std::vector<Kind>& kinds, bool silent = false);
// The named mixes every search runs first.
std::vector<Mix> FixedMixes(const std::vector<Kind>& kinds);

struct RunResult
{
    // Empty when every promise held; else the first broken one, with when.
    std::string failure;
    // Figures of the run (for the report of a search).
    size_t messages = 0;
    size_t frames = 0;
    // Digests of every datagram the wire carried and of every line the
    // server wrote, with when: a mix run again gives the same ones.
    uint64_t wire = 0;
    uint64_t lines = 0;
};
RunResult RunMix(const Mix& mix, const std::vector<Kind>& kinds);

// The kinds of the server as it registers its calls (made once).
const std::vector<Kind>& ServerKinds();

// Starts the object model and the classes the model needs (once).
void StartModelWorld();
} // namespace server_model
