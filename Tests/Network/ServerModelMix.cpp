// The model search's kinds of messages and its mixes: drawn from a seed, each
// aimed at one of the server's thresholds (just under it, at it, just over
// it), and the named mixes every search runs first.
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Tests/Network/ServerModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <tuple>
#include <utility>

namespace server_model
{
const char* ReadingName(Reading reading)
{
    switch (reading)
    {
    case Reading::kPrompt: return "prompt";
    case Reading::kFloor: return "floor";
    case Reading::kAbove: return "above";
    case Reading::kBelow: return "below";
    case Reading::kSlow: return "slow";
    case Reading::kPulsing: return "pulsing";
    case Reading::kNever: return "never";
    }
    return "?";
}

std::vector<Kind> BuildKinds(const std::vector<std::string>& registeredCalls)
{
    std::vector<Kind> kinds;
    for (const std::string& call : registeredCalls)
    {
        Kind kind;
        kind.call = call;
        kind.identifier = kPacketRPC;
        if (call == kRPCNetworkInstantiate)
        {
            kind.name = call;
            kind.shape = Shape::kInstantiate;
            kind.normalPlay = true;
            kinds.push_back(kind);
        }
        else if (call == kRPCNetworkDestroy)
        {
            kind.name = call;
            kind.shape = Shape::kDestroy;
            kind.normalPlay = true;
            kinds.push_back(kind);
        }
        else if (call == kRPCRequestViewIDBatch)
        {
            kind.name = call;
            kind.shape = Shape::kRequestBatch;
            kind.normalPlay = true;
            kinds.push_back(kind);
        }
        else if (call == kRPCReceiveViewIDBatch)
        {
            kind.name = call;
            kind.shape = Shape::kServerOnlyCall;
            kinds.push_back(kind);
        }
        else
        {
            // Any other name is a script's: every mode, and the call for one
            // player the server passes on.
            kind.shape = Shape::kScriptCall;
            for (uint8_t mode = 0; mode < 8; ++mode)
            {
                if ((mode & kRPCModeTargetMask) == kRPCModeOnePlayer)
                {
                    for (bool relay : {false, true})
                    {
                        kind.mode = mode;
                        kind.relayToOne = relay;
                        kind.normalPlay = relay && !IsScriptRPCBuffered(mode);
                        kind.name = call + " mode " + std::to_string(mode) + (relay ? " to one" : "");
                        kinds.push_back(kind);
                    }
                    continue;
                }
                kind.mode = mode;
                kind.relayToOne = false;
                kind.normalPlay = true;
                kind.name = call + " mode " + std::to_string(mode);
                kinds.push_back(kind);
            }
        }
    }
    // Every first byte a packet can have: the engine's own by their shapes,
    // any other with bytes after it (a call frame's 11 is the calls above).
    for (int identifier = 0; identifier < 256; ++identifier)
    {
        if (identifier == kPacketRPC)
            continue;
        Kind kind;
        kind.identifier = static_cast<uint8_t>(identifier);
        kind.name = "packet " + std::to_string(identifier);
        switch (identifier)
        {
        case kPacketStateUpdate:
        case kPacketStateInitial:
            kind.shape = Shape::kState;
            kind.normalPlay = true;
            break;
        case kPacketRemoveRPCs:
            kind.shape = Shape::kRemoveCalls;
            kind.normalPlay = true;
            break;
        case kPacketClientInit: kind.shape = Shape::kClientInit; break;
        default: kind.shape = Shape::kRaw; break;
        }
        kinds.push_back(kind);
    }
    Kind announce;
    announce.name = "announced fragment";
    announce.shape = Shape::kAnnounce;
    kinds.push_back(announce);
    return kinds;
}

namespace
{
class Draw
{
public:
    explicit Draw(uint64_t seed) : m_Random(seed) {}
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_Random); }
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Random); }
    size_t Size(size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(m_Random); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    // Around `value`: just under it, at it, or just over it.
    double Around(double value)
    {
        switch (Pick(0, 2))
        {
        case 0: return value * Uniform(0.95, 0.995);
        case 1: return value;
        default: return value * Uniform(1.005, 1.05);
        }
    }
    std::mt19937_64& Random() { return m_Random; }

private:
    std::mt19937_64 m_Random;
};

std::vector<size_t> KindsOf(const std::vector<Kind>& kinds, Shape shape)
{
    std::vector<size_t> found;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].shape == shape)
            found.push_back(i);
    return found;
}

size_t FindKind(const std::vector<Kind>& kinds, Shape shape, uint8_t mode = 0, bool relayToOne = false)
{
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].shape == shape &&
            (shape != Shape::kScriptCall || (kinds[i].mode == mode && kinds[i].relayToOne == relayToOne)))
            return i;
    // The protocol lost a kind the mixes are made of.
    std::fprintf(stderr, "the server registers no kind of this shape\n");
    std::abort();
}

// An honest reader's rate: what the slowest capable reader takes.
double SlowestHonestRate(const Mix& mix)
{
    const double floor = static_cast<double>(mix.thresholds.floorBytesPerSecond);
    double slowest = 1e12;
    for (const PlayerPlan& p : mix.players)
        if (p.reading == Reading::kFloor || p.reading == Reading::kAbove)
            slowest = std::min(slowest, floor * p.readFactor);
    return std::min(slowest, floor);
}

void HonestPlay(Draw& draw, const Mix& mix, PlayerPlan& p, size_t players)
{
    // Normal play within a fair share of the slowest honest reader: every
    // honest player's calls and objects together stay under half of it.
    const double share = 0.5 * SlowestHonestRate(mix) / static_cast<double>(std::max<size_t>(players, 2));
    const size_t wire = mix.thresholds.wireOverheadBytes;
    p.callBytes = draw.Size(4, 48);
    // A call's frame: its name, header and tag beside its payload.
    const double callWire = static_cast<double>(p.callBytes + 40 + wire);
    p.callsPerSecond = std::min(draw.Uniform(0.5, 10.0), 0.6 * share / callWire);
    p.callBurst = draw.Chance(0.3) ? draw.Pick(2, 12) : 0;
    if (draw.Chance(0.5))
    {
        p.objectEvery = draw.Uniform(2.0, 6.0);
        p.statesPerSecond = std::min(draw.Uniform(1.0, 5.0), 0.3 * share / static_cast<double>(60 + wire));
    }
}
} // namespace

Mix MakeMix(uint64_t seed, const std::vector<Kind>& kinds, bool silent)
{
    Draw draw(seed);
    Mix mix;
    mix.seed = seed;
    Thresholds& o = mix.thresholds;
    // The thresholds themselves vary.
    o.floorBytesPerSecond = draw.Size(8, 32) * 1024;
    o.slowReaderSpanSeconds = draw.Pick(4, 12);
    o.overheadBytes = draw.Size(64, 512);
    o.wireOverheadBytes = draw.Size(8, 48);
    o.quantumBytes = draw.Size(512, 4096);
    o.laneCapBytes = draw.Size(16, 128) * 1024;
    o.laneCapMessages = draw.Size(64, 512);
    o.replayLaneCapBytes = o.laneCapBytes * draw.Size(8, 16);
    o.replayLaneCapMessages = o.laneCapMessages * draw.Size(8, 16);
    o.minimumWindowBytes = std::max<size_t>(2 * o.floorBytesPerSecond, draw.Size(32, 96) * 1024);
    // At most what a reader at the floor takes in 12 seconds: what waits in
    // ENet ahead of a call to such a reader must drain within the mix.
    o.maximumWindowBytes = std::max(2 * o.minimumWindowBytes,
                                    std::min(o.minimumWindowBytes * draw.Size(2, 6), 12 * o.floorBytesPerSecond));
    o.poolBytes = draw.Size(1, 16) * 1024 * 1024;
    o.ownBoundBytes = draw.Size(256, 8192) * 1024;
    o.ownBoundMessages = draw.Size(2048, 16384);
    // Reassembly's bound and the rate of a packet that is arriving stay at
    // README's values: the kit holds them fixed.
    mix.frameRate = draw.Chance(0.5) ? 60 : draw.Uniform(25, 60);
    mix.sendRate = static_cast<float>(draw.Uniform(5, 15));
    mix.activeSeconds = draw.Uniform(8, 12);
    // Long enough for a reader at the floor to take a whole window twice over
    // (ENet sends some of it again as its round trip grows).
    mix.drainSeconds = std::max<double>(
        {12.0, o.slowReaderSpanSeconds + 6.0,
         2.0 * static_cast<double>(o.maximumWindowBytes) / static_cast<double>(o.floorBytesPerSecond) + 4.0});
    mix.sceneViews = draw.Pick(1, 3);
    mix.unreliableView = draw.Chance(0.8);

    const int count = draw.Chance(0.15) ? draw.Pick(16, 31) : draw.Pick(2, 10);
    mix.players.resize(static_cast<size_t>(count));
    const double floor = static_cast<double>(o.floorBytesPerSecond);
    bool anyHonestReader = false;
    for (int i = 0; i < count; ++i)
    {
        PlayerPlan& p = mix.players[static_cast<size_t>(i)];
        p.honest = draw.Chance(0.4);
        p.roundTrip = draw.Chance(0.3) ? draw.Uniform(0.3, 1.0) : draw.Uniform(0.0, 0.3);
        p.loss = draw.Chance(0.5) ? 0.0 : draw.Uniform(0.0, 0.1);
        const int reading = p.honest ? (draw.Chance(0.8) ? draw.Pick(0, 2) : draw.Pick(3, 6)) : draw.Pick(0, 6);
        p.reading = static_cast<Reading>(reading);
        switch (p.reading)
        {
        case Reading::kFloor: p.readFactor = draw.Uniform(1.0, 1.02); break;
        case Reading::kAbove: p.readFactor = draw.Uniform(1.02, 1.1); break;
        case Reading::kBelow: p.readFactor = draw.Uniform(0.98, 1.0); break;
        case Reading::kSlow: p.readFactor = draw.Uniform(0.2, 0.8); break;
        case Reading::kPulsing: p.pulsePeriod = o.slowReaderSpanSeconds + draw.Uniform(-2.0, 2.0); break;
        default: break;
        }
        if (draw.Chance(0.15))
            p.announcedBandwidth = static_cast<uint32_t>(draw.Size(4, 256) * 1024);
        p.uploadRate = p.honest ? draw.Uniform(floor, 1e6) : draw.Uniform(1e5, 3e6);
        p.joinAt = draw.Chance(0.3) ? draw.Uniform(0.5, 6.0) : 0.0;
        if (draw.Chance(0.2))
        {
            p.leaveAt = p.joinAt + draw.Uniform(1.0, 6.0);
            p.rejoinAt = p.leaveAt + draw.Uniform(0.1, 3.0);
        }
        anyHonestReader =
            anyHonestReader || (p.honest && (p.reading == Reading::kPrompt || p.reading == Reading::kFloor ||
                                             p.reading == Reading::kAbove));
    }
    if (!anyHonestReader)
    {
        PlayerPlan& p = mix.players.back();
        p.honest = true;
        p.reading = draw.Chance(0.5) ? Reading::kPrompt : Reading::kFloor;
        p.readFactor = draw.Uniform(1.0, 1.02);
    }
    // A builder fills the buffer for later players.
    if (draw.Chance(0.4))
        for (PlayerPlan& p : mix.players)
            if (p.honest && p.joinAt == 0.0)
            {
                p.buildCalls = draw.Chance(0.5) ? draw.Size(10, 200) : draw.Size(500, 900);
                p.buildBytes = draw.Size(8, std::min<size_t>(1000, 900 * 1024 / p.buildCalls));
                // Its uplink carries the build within two seconds: over a
                // slower one its own upload stands ahead of its
                // acknowledgements for seconds at its link's queue, a round
                // trip past any the slow-reader rule promises to wait for.
                p.uploadRate = std::max(
                    p.uploadRate, static_cast<double>(p.buildCalls * (p.buildBytes + 40 + o.wireOverheadBytes)) / 2.0);
                break;
            }
    for (PlayerPlan& p : mix.players)
    {
        if (p.honest)
        {
            HonestPlay(draw, mix, p, mix.players.size());
            continue;
        }
        // An attacker keeps doing one to three things of any kind.
        const int activities = draw.Pick(1, 3);
        for (int a = 0; a < activities; ++a)
        {
            Activity activity;
            const int family = draw.Pick(0, 9);
            switch (family)
            {
            case 0:
            case 1:
            case 2:
            {
                const std::vector<size_t> calls = KindsOf(kinds, Shape::kScriptCall);
                activity.kind = calls[draw.Size(0, calls.size() - 1)];
                break;
            }
            case 3:
                activity.kind = FindKind(kinds, Shape::kInstantiate);
                activity.cycle = draw.Chance(0.5);
                break;
            case 4:
                activity.kind = FindKind(kinds, Shape::kDestroy);
                activity.phantom = true;
                break;
            case 5:
            {
                const Shape shapes[] = {Shape::kRequestBatch, Shape::kServerOnlyCall, Shape::kState,
                                        Shape::kRemoveCalls, Shape::kClientInit};
                activity.kind = FindKind(kinds, shapes[draw.Pick(0, 4)]);
                break;
            }
            case 6:
            {
                const std::vector<size_t> raw = KindsOf(kinds, Shape::kRaw);
                activity.kind = raw[draw.Size(0, raw.size() - 1)];
                break;
            }
            case 7: activity.kind = FindKind(kinds, Shape::kAnnounce); break;
            default:
            {
                // Floods of calls passed on to others, of any size.
                activity.kind = FindKind(kinds, Shape::kScriptCall, draw.Chance(0.5) ? 1 : 2);
                break;
            }
            }
            const int rate = draw.Pick(0, 3);
            activity.perSecond = rate == 0   ? draw.Uniform(0.5, 5)
                                 : rate == 1 ? draw.Uniform(5, 60)
                                             : draw.Uniform(60, 600);
            activity.smallest = draw.Size(1, 64);
            activity.largest = draw.Chance(0.3) ? draw.Size(64, 300000) : draw.Size(activity.smallest, 2000);
            activity.largest = std::max(activity.largest, activity.smallest);
            if (kinds[activity.kind].shape == Shape::kAnnounce)
            {
                activity.perSecond = std::min(activity.perSecond, 2.0);
                activity.smallest = draw.Size(2, 64) * 1400;
                activity.largest = std::max(activity.smallest, draw.Size(2, 750) * 1400);
            }
            activity.burstChance = draw.Uniform(0, 0.05);
            activity.burst = draw.Pick(0, 200);
            activity.target = draw.Chance(0.4) ? draw.Pick(0, count - 1) : -1;
            activity.from = draw.Chance(0.3) ? draw.Uniform(0, 6) : 0.0;
            activity.until = draw.Chance(0.3) ? activity.from + draw.Uniform(1, 6) : 1e9;
            p.activities.push_back(activity);
        }
    }
    // Aimed at one threshold: just under it, at it, just over it.
    switch (draw.Pick(0, 8))
    {
    case 0:
    {
        mix.name = "lane cap";
        // A burst about the size of a lane, from a player that is not
        // honest (an honest one stays within its share).
        PlayerPlan& p = mix.players[draw.Size(0, mix.players.size() - 1)];
        p.honest = false;
        Activity burst;
        burst.kind = FindKind(kinds, Shape::kScriptCall, 1);
        burst.smallest = burst.largest = draw.Size(8, 600);
        const double message = static_cast<double>(burst.smallest + 40 + o.overheadBytes);
        burst.burst = static_cast<int>(std::min(draw.Around(static_cast<double>(o.laneCapBytes) / message),
                                                draw.Around(static_cast<double>(o.laneCapMessages))));
        burst.burstChance = 0.02;
        burst.perSecond = 0;
        p.activities.push_back(burst);
        break;
    }
    case 1:
        mix.name = "floor";
        for (PlayerPlan& p : mix.players)
            if (p.reading == Reading::kFloor || p.reading == Reading::kBelow)
                p.readFactor = draw.Chance(0.5) ? draw.Uniform(1.0, 1.02) : draw.Uniform(0.98, 1.0);
        break;
    case 2:
        mix.name = "span";
        for (PlayerPlan& p : mix.players)
            if (p.reading == Reading::kPulsing)
                p.pulsePeriod = draw.Around(o.slowReaderSpanSeconds);
        break;
    case 3:
    {
        mix.name = "turn";
        for (PlayerPlan& p : mix.players)
            for (Activity& a : p.activities)
                if (kinds[a.kind].shape == Shape::kScriptCall)
                    a.smallest = a.largest =
                        static_cast<size_t>(std::max(1.0, draw.Around(static_cast<double>(o.quantumBytes)) - 40.0 -
                                                              static_cast<double>(o.wireOverheadBytes)));
        break;
    }
    case 4:
    {
        mix.name = "window";
        // Readers whose two round trips of what they take come to about a
        // window's least or most.
        for (PlayerPlan& p : mix.players)
        {
            const double bound = draw.Chance(0.5) ? o.minimumWindowBytes : o.maximumWindowBytes;
            if (p.reading == Reading::kFloor || p.reading == Reading::kAbove)
                p.roundTrip = std::clamp(draw.Around(bound / (2.0 * floor * p.readFactor)), 0.0, 1.0);
        }
        break;
    }
    case 5:
        mix.name = "pool";
        o.poolBytes = static_cast<size_t>(draw.Around(1024.0 * 1024.0 * draw.Uniform(1, 3)));
        break;
    case 6:
        mix.name = "own bound";
        o.ownBoundBytes = static_cast<size_t>(draw.Uniform(64, 512) * 1024);
        o.ownBoundMessages = draw.Size(256, 2048);
        break;
    case 7:
    {
        mix.name = "reassembly";
        // Announced fragments about the bound, beside an honest large call.
        const size_t attackers = std::max<size_t>(1, mix.players.size() / 2);
        for (size_t i = 0; i < attackers && i < mix.players.size(); ++i)
        {
            PlayerPlan& p = mix.players[i];
            if (p.honest)
                continue;
            Activity announce;
            announce.kind = FindKind(kinds, Shape::kAnnounce);
            announce.perSecond = 0.5;
            announce.smallest = announce.largest = static_cast<size_t>(
                draw.Around(static_cast<double>(mix.thresholds.reassemblyBytes)) / static_cast<double>(attackers));
            p.activities.push_back(announce);
        }
        for (PlayerPlan& p : mix.players)
            if (p.honest && p.reading == Reading::kPrompt)
            {
                p.largeCall = draw.Size(100, 600) * 1000;
                p.largeAt = draw.Uniform(1, 5);
                // Its uplink carries the call within two seconds: over a
                // slower one its own upload stands ahead of its
                // acknowledgements for seconds at its link's queue, a round
                // trip past any the slow-reader rule promises to wait for.
                p.uploadRate = std::max(p.uploadRate, static_cast<double>(p.largeCall) / 2.0);
                break;
            }
        break;
    }
    default:
        mix.name = "overheads";
        o.overheadBytes = draw.Chance(0.5) ? 16 : 1024;
        o.wireOverheadBytes = draw.Chance(0.5) ? 4 : 96;
        break;
    }
    // An honest large call reaches a reader at the floor within the mix.
    for (const PlayerPlan& p : mix.players)
        if (p.honest && p.largeCall > 0)
            mix.drainSeconds =
                std::max(mix.drainSeconds, 1.5 * static_cast<double>(p.largeCall + 2 * o.maximumWindowBytes) /
                                                   static_cast<double>(o.floorBytesPerSecond) +
                                               4.0);
    // Incoming messages: now and then handling that costs the server's frame
    // (so a few messages a frame spend its time for them, one round of the
    // connections still within it), a smaller time, and a bound the floods
    // reach while every honest player stays well within its share of it.
    // Drawn apart too, so that a seed's mix is otherwise the same.
    Draw incoming(seed ^ 0x1C0A11D6ULL);
    const bool turn = incoming.Chance(0.3);
    const bool bound = incoming.Chance(0.3);
    if (turn && incoming.Chance(0.5))
        o.incomingSecondsPerFrame = incoming.Uniform(0.001, std::min(0.010, 0.5 / mix.frameRate));
    if (turn || bound)
        mix.handlingSeconds = incoming.Uniform(
            0.0001, std::max(0.0001, o.incomingSecondsPerFrame / (2.0 * static_cast<double>(count + 1))));
    if (bound)
    {
        size_t honestMost = 0;
        for (const PlayerPlan& p : mix.players)
            if (p.honest)
                honestMost =
                    std::max(honestMost, p.buildCalls * (p.buildBytes + 2 * 40) + p.largeCall +
                                             static_cast<size_t>(p.callBurst + 20) * (p.callBytes + 2 * 40) + 4096);
        o.incomingBytes = std::max(incoming.Size(16, 1024) * 1024, (mix.players.size() + 1) * honestMost);
    }
    // Now and then one honest large call beside floods that fill the bound on
    // incoming messages: the call alone is more than an equal share of the
    // bound, yet its sender holds little beside it, while each flood holds
    // about its share in small calls. The call arrives as the floods hold
    // the bound, its sender uploading it within a second or two. Drawn apart
    // too.
    Draw large(seed ^ 0x1A26E5E7ULL);
    constexpr size_t kMostPlayers = 31;
    if (large.Chance(0.12))
    {
        PlayerPlan* sender = nullptr;
        for (PlayerPlan& p : mix.players)
            if (p.honest && p.reading == Reading::kPrompt && p.joinAt == 0.0 && p.leaveAt > 1e8 && p.largeCall == 0)
            {
                sender = &p;
                break;
            }
        const size_t floods = std::min(kMostPlayers - std::min(kMostPlayers, mix.players.size()), large.Size(3, 8));
        if (sender != nullptr && floods >= 3)
        {
            mix.name += ", a large call beside floods";
            sender->largeCall = large.Size(100, 400) * 1000;
            sender->largeAt = large.Uniform(2.5, 5.0);
            sender->uploadRate =
                std::max(sender->uploadRate, static_cast<double>(sender->largeCall) / large.Uniform(0.5, 2.0));
            mix.activeSeconds = std::max(mix.activeSeconds, sender->largeAt + 4.0);
            mix.drainSeconds =
                std::max(mix.drainSeconds, 1.5 * static_cast<double>(sender->largeCall + 2 * o.maximumWindowBytes) /
                                                   static_cast<double>(o.floorBytesPerSecond) +
                                               4.0);
            // The rest of every honest player's stays within its share.
            size_t honestRest = 0;
            for (const PlayerPlan& p : mix.players)
                if (p.honest)
                    honestRest =
                        std::max(honestRest, p.buildCalls * (p.buildBytes + 2 * 40) +
                                                 static_cast<size_t>(p.callBurst + 20) * (p.callBytes + 2 * 40) + 4096);
            const size_t size = large.Size(100, 2000);
            for (size_t i = 0; i < floods; ++i)
            {
                PlayerPlan p;
                p.reading = Reading::kPrompt;
                p.roundTrip = large.Uniform(0.005, 0.05);
                p.uploadRate = 1e7;
                Activity calls;
                calls.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeServer);
                calls.perSecond = large.Uniform(400, 900);
                calls.smallest = calls.largest = size;
                calls.from = 0.5;
                p.activities.push_back(calls);
                mix.players.push_back(p);
            }
            o.incomingBytes =
                std::max(static_cast<size_t>(large.Uniform(1.2, 2.5) * static_cast<double>(sender->largeCall)),
                         (mix.players.size() + 1) * honestRest);
            // The server takes fewer messages a frame than the floods send,
            // a round of the connections still within its time for them.
            mix.handlingSeconds =
                std::max(mix.handlingSeconds, large.Uniform(0.5, 1.0) * o.incomingSecondsPerFrame /
                                                  (2.0 * static_cast<double>(mix.players.size() + 1)));
        }
    }
    // A share of the honest readers announce no bandwidth, as the engine's
    // default client does (ENet then lets out its whole window to them);
    // VELTO_SERVER_MODEL_SILENT_READERS=1 makes them all so. Drawn apart
    // from the mix's own draws, so that a seed's mix is otherwise the same.
    const bool allSilent = silent || (std::getenv("VELTO_SERVER_MODEL_SILENT_READERS") != nullptr &&
                                      std::string(std::getenv("VELTO_SERVER_MODEL_SILENT_READERS")) == "1");
    constexpr double kSilentShare = 0.25;
    Draw silence(seed ^ 0x5113A7C0FFEEULL);
    for (PlayerPlan& p : mix.players)
        if (p.honest && (allSilent || silence.Chance(kSilentShare)))
            p.announcesItsLink = false;
    // A share of the hostile players' destructions name what they see (the
    // scene's views, others' real ones) rather than IDs of their own
    // batches that no view holds. Drawn apart too.
    constexpr double kStrangersShare = 0.3;
    Draw strangers(seed ^ 0xDE57A0CE5ULL);
    for (PlayerPlan& p : mix.players)
        if (!p.honest)
            for (Activity& a : p.activities)
                if (a.phantom && kinds[a.kind].shape == Shape::kDestroy && strangers.Chance(kStrangersShare))
                    a.phantom = false;
    // In a share of mixes, the server's own views and honest players'
    // instantiations are of groups other than 0 (and so are calls on those
    // views), and the server's receiving from some honest players is
    // switched off for a group: their instantiations', a view's of the
    // server's, 0, or any. Drawn apart too.
    Draw groups(seed ^ 0x96A0C5ULL);
    if (groups.Chance(0.5))
    {
        for (int i = 0; i < mix.sceneViews + (mix.unreliableView ? 1 : 0); ++i)
            mix.sceneGroups.push_back(groups.Chance(0.6) ? groups.Pick(1, 31) : 0);
        for (PlayerPlan& p : mix.players)
        {
            if (!p.honest)
                continue;
            if (groups.Chance(0.7))
                p.group = groups.Pick(1, 31);
            if (groups.Chance(0.3))
            {
                const int pick = groups.Pick(0, 3);
                const int off = pick == 0   ? p.group
                                : pick == 1 ? mix.sceneGroups[groups.Size(0, mix.sceneGroups.size() - 1)]
                                : pick == 2 ? 0
                                            : groups.Pick(0, 31);
                p.receivedGroups &= ~(1u << off);
            }
        }
    }
    // The log's budgets: in a share of mixes, figures small and short enough
    // that an address's window ends, the shared budget renews and the number
    // held back is given within the mix; some of those aimed at one budget.
    // Drawn apart too.
    Draw logs(seed ^ 0x106B0D6E75ULL);
    if (logs.Chance(0.4))
    {
        o.logLinesPerAddress = logs.Pick(1, 10);
        o.logAddressSeconds = logs.Uniform(5, 30);
        o.logSharedLines = logs.Pick(5, 100);
        o.logSharedSeconds = logs.Uniform(5, 60);
        o.logReportSeconds = logs.Uniform(3, 20);
        const int aim = logs.Pick(0, 2);
        // Destructions of views of the sender's own batches that nobody
        // holds: a line each about the sender, never counted toward its close.
        // They come from players of their own, added after the mix's (which
        // their other doings may have closed early), as many as the server
        // takes.
        const auto talker = [&](int burst, double every) {
            PlayerPlan p;
            p.reading = Reading::kPrompt;
            p.roundTrip = logs.Uniform(0.01, 0.3);
            Activity a;
            a.kind = FindKind(kinds, Shape::kDestroy);
            a.phantom = true;
            a.burst = std::max(1, burst);
            a.burstEvery = every;
            a.from = logs.Uniform(0.5, 2.0);
            p.activities.push_back(a);
            return p;
        };
        const int budget = o.logLinesPerAddress;
        if (aim == 1 && mix.players.size() < kMostPlayers)
        {
            mix.name += ", log address";
            // One address's first line as it becomes a player opens its
            // window; bursts about a window apart (the first within it or
            // just past its end) bring it one line under its budget, to it,
            // or one or two over, with a trickle between them in some mixes;
            // sent long enough for a second window in most.
            PlayerPlan p = talker(budget + logs.Pick(-2, 1), logs.Around(o.logAddressSeconds));
            if (logs.Chance(0.5))
                p.activities.back().perSecond = logs.Uniform(0.2, 1.0);
            mix.players.push_back(p);
            mix.activeSeconds = std::max(mix.activeSeconds, std::min(30.0, 2.0 * o.logAddressSeconds + 3.0));
        }
        else if (aim == 2 && mix.players.size() + 2 <= kMostPlayers)
        {
            mix.name += ", log shared";
            // Several addresses each spend their own budget at once, about
            // once a shared window: together one or two lines under the
            // shared budget, at it, or just over.
            const size_t talkers = std::min(kMostPlayers - mix.players.size(), logs.Size(2, 8));
            o.logSharedLines = std::max(5, static_cast<int>(talkers) * (budget + 1) + logs.Pick(-2, 1));
            const double every = logs.Around(o.logSharedSeconds);
            for (size_t i = 0; i < talkers; ++i)
                mix.players.push_back(talker(budget + 1, every));
            mix.activeSeconds = std::max(mix.activeSeconds, std::min(30.0, 2.0 * o.logSharedSeconds + 3.0));
        }
    }
    // Records of resent pieces few enough that a lossy reader fills them
    // (a stream of its own: the other draws stay as they were).
    Draw resent(seed ^ 0x2E5E27ULL);
    if (resent.Chance(0.3))
        o.resentRecords = resent.Size(32, 1024);
    if (const char* drain = std::getenv("VELTO_SERVER_MODEL_DRAIN"))
        mix.drainSeconds = std::atof(drain);
    return mix;
}

std::vector<Mix> FixedMixes(const std::vector<Kind>& kinds)
{
    std::vector<Mix> mixes;
    const auto base = [](const char* name) {
        Mix mix;
        mix.name = name;
        mix.seed = 0;
        mix.activeSeconds = 10;
        mix.drainSeconds = 14;
        return mix;
    };
    const auto honestReader = [](double roundTrip) {
        PlayerPlan p;
        p.honest = true;
        p.reading = Reading::kPrompt;
        p.roundTrip = roundTrip;
        p.callsPerSecond = 5;
        p.callBytes = 16;
        return p;
    };
    // Lanes too wide to bind before a small pool does.
    const auto wideLanes = [](Thresholds& o, size_t poolBytes) {
        o.poolBytes = poolBytes;
        o.laneCapBytes = 1024 * 1024;
        o.laneCapMessages = 8192;
        o.replayLaneCapBytes = 2 * 1024 * 1024;
        o.replayLaneCapMessages = 16384;
    };
    const auto attacker = [](double roundTrip) {
        PlayerPlan p;
        p.reading = Reading::kPrompt;
        p.roundTrip = roundTrip;
        p.uploadRate = 1e7;
        return p;
    };
    // Calls of `bytes` to one player, `perSecond` from `from` on.
    const auto callsTo = [&kinds](int target, double perSecond, size_t bytes, double from) {
        Activity calls;
        calls.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeOnePlayer, true);
        calls.target = target;
        calls.perSecond = perSecond;
        calls.smallest = calls.largest = bytes;
        calls.from = from;
        return calls;
    };

    // Destructions of views of the attacker's own batches that no view holds,
    // passed on to every player as the server's own.
    {
        Mix mix = base("destructions of views nobody holds");
        mix.thresholds.ownBoundBytes = 256 * 1024;
        mix.thresholds.ownBoundMessages = 2048;
        mix.players.push_back(honestReader(0.1));
        mix.players.push_back(honestReader(0.02));
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan p = attacker(0.01);
            Activity destroy;
            destroy.kind = FindKind(kinds, Shape::kDestroy);
            destroy.phantom = true;
            destroy.perSecond = 2000;
            p.activities.push_back(destroy);
            mix.players.push_back(p);
        }
        // The honest reader on the long path reads at a modest rate.
        mix.players[0].reading = Reading::kAbove;
        mix.players[0].readFactor = 4.0;
        mixes.push_back(mix);
    }
    // One object instantiated and destroyed over and over with the same IDs.
    {
        Mix mix = base("instantiations cycled");
        mix.thresholds.ownBoundBytes = 256 * 1024;
        mix.thresholds.ownBoundMessages = 2048;
        mix.players.push_back(honestReader(0.1));
        mix.players.push_back(honestReader(0.02));
        mix.players[0].reading = Reading::kAbove;
        mix.players[0].readFactor = 4.0;
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan p = attacker(0.01);
            Activity cycle;
            cycle.kind = FindKind(kinds, Shape::kInstantiate);
            cycle.cycle = true;
            cycle.perSecond = 600;
            p.activities.push_back(cycle);
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Large calls from six addresses to one reader on a 100 ms path: an
    // honest player's small calls to it must not wait behind them.
    {
        Mix mix = base("large calls");
        // Thousands of fragments a second: left out under the sanitizers.
        mix.costly = true;
        PlayerPlan reader = honestReader(0.1);
        reader.reading = Reading::kAbove;
        reader.readFactor = 12.0;
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.02));
        mix.players[1].callsPerSecond = 10;
        mix.players[1].callBytes = 20;
        // Now and then a burst: its lane has a backlog and waits its turn.
        mix.players[1].callBurst = 40;
        for (int i = 0; i < 6; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 4, 500000, 0.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Addresses flooding everyone with tiny calls, each reading what it is
    // sent just above the floor on a lossy path: ENet sends their lost and
    // late pieces again and they acknowledge the copies, so the server keeps
    // thousands of records of resent pieces for each.
    {
        Mix mix = base("a flood to all read just above the floor");
        // Tens of thousands of relays: left out under the sanitizers.
        mix.costly = true;
        mix.thresholds.resentRecords = 256;
        mix.players.push_back(honestReader(0.05));
        for (int i = 0; i < 8; ++i)
        {
            PlayerPlan p = attacker(0.05);
            p.reading = Reading::kAbove;
            p.readFactor = 1.05;
            p.loss = 0.05;
            Activity all;
            all.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeOthers, false);
            all.perSecond = 400;
            all.smallest = all.largest = 1;
            p.activities.push_back(all);
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Announced fragments from 29 addresses beside an honest 300 KB call.
    {
        Mix mix = base("announced fragments");
        mix.players.push_back(honestReader(0.02));
        PlayerPlan large = honestReader(0.02);
        large.largeCall = 300000;
        large.largeAt = 2.0;
        large.uploadRate = 2e6;
        mix.players.push_back(large);
        for (int i = 0; i < 29; ++i)
        {
            PlayerPlan p = attacker(0.01);
            Activity announce;
            announce.kind = FindKind(kinds, Shape::kAnnounce);
            announce.perSecond = 0.01;
            announce.smallest = announce.largest = 280000;
            p.activities.push_back(announce);
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // An honest engine's one call of 400 KB beside eight floods of small
    // calls to the server that pile up past the bound on incoming messages
    // (half as much again as the call), the server taking a round of the
    // connections or two a frame: the call alone is more than an equal share
    // of the bound, yet its sender holds little beside it, and the floods
    // give way.
    {
        Mix mix = base("a 400 KB call beside floods at the incoming bound");
        mix.players.push_back(honestReader(0.05));
        PlayerPlan large = honestReader(0.05);
        large.largeCall = 400000;
        large.largeAt = 3.0;
        large.uploadRate = 400000;
        mix.players.push_back(large);
        for (int i = 0; i < 8; ++i)
        {
            PlayerPlan p = attacker(0.005 + 0.005 * i);
            Activity calls;
            calls.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeServer);
            calls.perSecond = 450 + 50 * i;
            calls.smallest = calls.largest = 200;
            calls.from = 0.5;
            p.activities.push_back(calls);
            mix.players.push_back(p);
        }
        mix.thresholds.incomingBytes = 600000;
        mix.handlingSeconds = 0.35e-3;
        mix.drainSeconds = 30;
        mixes.push_back(mix);
    }
    // A reader on a 1 s path that takes everything at once, beside ten
    // addresses flooding it with tiny calls; and one on a 500 ms path that
    // announces a small bandwidth, which ENet lets out a small window a
    // round trip: each takes all it is handed, and neither is closed.
    {
        Mix mix = base("tiny calls to a far reader");
        // Tens of thousands of calls: left out under the sanitizers.
        mix.costly = true;
        mix.activeSeconds = 16;
        mix.drainSeconds = 14;
        PlayerPlan far = honestReader(1.0);
        far.callsPerSecond = 0;
        mix.players.push_back(far);
        mix.players.push_back(honestReader(0.02));
        PlayerPlan announcing = honestReader(0.5);
        announcing.announcedBandwidth = 4096;
        announcing.callsPerSecond = 0;
        mix.players.push_back(announcing);
        for (int i = 0; i < 12; ++i)
        {
            PlayerPlan p = attacker(0.01);
            // Once the far reader is a player.
            p.activities.push_back(callsTo(i < 10 ? 0 : 2, 400, 1, 4.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Tiny calls to the server from eight addresses beside twenty quiet
    // connections: each call's share of the frame's work is a few looks (it
    // goes nowhere), while a send pass looks at every connection ENet holds.
    const auto tinyCallsBesideQuiet = [&](const char* name, int quietCount) {
        Mix mix = base(name);
        mix.costly = true;
        mix.activeSeconds = 8;
        mix.players.push_back(honestReader(0.02));
        for (int i = 0; i < quietCount; ++i)
        {
            PlayerPlan quiet = honestReader(0.05);
            quiet.callsPerSecond = 0;
            mix.players.push_back(quiet);
        }
        for (int i = 0; i < 8; ++i)
        {
            PlayerPlan p = attacker(0.01);
            Activity calls;
            calls.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeServer);
            calls.perSecond = 400;
            calls.smallest = calls.largest = 1;
            calls.from = 2.0;
            p.activities.push_back(calls);
            mix.players.push_back(p);
        }
        return mix;
    };
    mixes.push_back(tinyCallsBesideQuiet("tiny calls to the server beside quiet connections", 20));
    // Relays to one reader whose lanes are full, each failed relay a line
    // against the reader, until its own close line is no longer printed. The
    // reader takes well below the floor while more than the floor waits for
    // it: the rule closes it.
    {
        Mix mix = base("relays to a full lane");
        mix.thresholds.minimumWindowBytes = 32 * 1024;
        mix.thresholds.slowReaderSpanSeconds = 6;
        PlayerPlan slow = honestReader(0.05);
        slow.reading = Reading::kSlow;
        slow.readFactor = 0.4;
        slow.callsPerSecond = 0;
        mix.players.push_back(slow);
        mix.players.push_back(honestReader(0.02));
        PlayerPlan reader = honestReader(0.02);
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        for (int i = 0; i < 4; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 200, 200, 3.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // A reader that announces a small bandwidth on a short path, flooded:
    // ENet's throttle lets it out less than its window a round trip, and
    // the server hands over no more than two round trips of that.
    {
        Mix mix = base("a throttled reader");
        PlayerPlan throttled = honestReader(0.05);
        throttled.announcedBandwidth = 8192;
        throttled.callsPerSecond = 0;
        mix.players.push_back(throttled);
        mix.players.push_back(honestReader(0.02));
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 300, 100, 2.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Two honest players upload a large call each to a server whose bound of
    // incoming packets not yet whole is 256 KiB: one 200 KB at 100 KB/s, one
    // 150 KB at 8 KB/s (below the floor). What they announce passes the
    // bound while both arrive, what has arrived stays within it throughout,
    // and neither is closed.
    {
        Mix mix = base("slow uploads of large calls");
        mix.thresholds.reassemblyBytes = 256 * 1024;
        for (const auto& [bytes, rate] : {std::pair<size_t, double>{200000, 100000}, {150000, 8000}})
        {
            PlayerPlan uploader = honestReader(0.05);
            uploader.largeCall = bytes;
            uploader.largeAt = 1.0;
            uploader.uploadRate = rate;
            mix.players.push_back(uploader);
        }
        mix.players.push_back(honestReader(0.02));
        mixes.push_back(mix);
    }
    // A reader at the floor that announces no bandwidth, on a 100 ms path
    // behind a 40 KiB queue (shorter than the window's byte minimum, longer
    // than two round trips of what it takes), beside three addresses
    // sending it more than it takes for a second, then again after a pause
    // in which its backlog and queue drain: once its queue has filled, its
    // window is what it takes in two round trips, and the queue never fills
    // again.
    {
        Mix mix = base("a floor reader behind a short queue");
        mix.activeSeconds = 12;
        PlayerPlan reader = honestReader(0.1);
        reader.reading = Reading::kFloor;
        reader.announcesItsLink = false;
        reader.callsPerSecond = 0;
        reader.queueBytes = 40 * 1024;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.02));
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan p = attacker(0.01);
            for (const double from : {1.0, 8.0})
            {
                p.activities.push_back(callsTo(0, 20, 1000, from));
                p.activities.back().until = from + 1.0;
            }
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Ten addresses keep their lanes to one reader full while an honest
    // player calls now and then: its call waits for the window's next room,
    // not for a turn of the ten.
    {
        Mix mix = base("an occasional call beside ten flooding addresses");
        // Tens of thousands of calls: left out under the sanitizers.
        mix.costly = true;
        PlayerPlan reader = honestReader(0.3);
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        PlayerPlan occasional = honestReader(0.05);
        occasional.callsPerSecond = 1;
        occasional.callBytes = 20;
        mix.players.push_back(occasional);
        for (int i = 0; i < 10; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 400, 100, 2.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // A sender that pauses and bursts, each burst within a lane's credit,
    // beside addresses that keep their lanes to the same reader full (from
    // before its first burst, so the reader's pace is known by then): the
    // bursts go ahead of the backlog only as far as the credit they earn
    // at their share of what the reader takes, and otherwise in turn.
    {
        Mix mix = base("bursts beside a backlog");
        PlayerPlan reader = honestReader(0.05);
        reader.callsPerSecond = 0;
        reader.reading = Reading::kAbove;
        reader.readFactor = 2.0;
        mix.players.push_back(reader);
        PlayerPlan bursts = attacker(0.01);
        Activity burst = callsTo(0, 0, 300, 2.0);
        burst.burst = 3;
        burst.burstEvery = 0.1;
        bursts.activities.push_back(burst);
        mix.players.push_back(bursts);
        for (int i = 0; i < 8; ++i)
        {
            PlayerPlan flood = attacker(0.01);
            flood.activities.push_back(callsTo(0, 100, 100, 0.5));
            mix.players.push_back(flood);
        }
        mixes.push_back(mix);
    }
    // A reader on a 400 ms path that takes whatever reaches it, with a
    // backlog from four addresses: its window grows to two round trips of
    // what it takes (up to its most and what ENet lets out).
    {
        Mix mix = base("a fast reader far away");
        // Seconds under a sanitizer: left out under the sanitizers.
        mix.costly = true;
        mix.thresholds.minimumWindowBytes = 32 * 1024;
        mix.thresholds.maximumWindowBytes = 128 * 1024;
        mix.activeSeconds = 20;
        PlayerPlan reader = honestReader(0.4);
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.05));
        for (int i = 0; i < 4; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 150, 1000, 4.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // A small pool filled by two addresses' calls to a reader that takes
    // them in pulses, while readers that take nothing are closed with full
    // windows and an honest newcomer joins: the holder furthest over its
    // share gives way, the pool holds no more than its bound, and the
    // newcomer stays.
    {
        Mix mix = base("a full pool");
        Thresholds& o = mix.thresholds;
        wideLanes(o, 1024 * 1024);
        o.maximumWindowBytes = 128 * 1024;
        o.slowReaderSpanSeconds = 6;
        mix.activeSeconds = 14;
        PlayerPlan pulsing = honestReader(0.1);
        pulsing.reading = Reading::kPulsing;
        pulsing.pulsePeriod = 4.0;
        pulsing.announcesItsLink = false;
        pulsing.callsPerSecond = 0;
        mix.players.push_back(pulsing);
        PlayerPlan caller = honestReader(0.05);
        caller.callsPerSecond = 2;
        mix.players.push_back(caller);
        for (int i = 0; i < 2; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, i == 0 ? 800 : 500, 300, 2.0));
            Activity all;
            all.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeOthers, false);
            all.perSecond = 20;
            all.smallest = all.largest = 400;
            all.from = 2.0;
            p.activities.push_back(all);
            mix.players.push_back(p);
        }
        for (int i = 0; i < 6; ++i)
        {
            PlayerPlan never;
            never.reading = Reading::kNever;
            never.roundTrip = 0.05;
            mix.players.push_back(never);
        }
        PlayerPlan newcomer = honestReader(0.05);
        newcomer.joinAt = 7.0;
        mix.players.push_back(newcomer);
        mixes.push_back(mix);
    }
    // Readers that take nothing are closed by the slow-reader rule with full
    // windows, then two addresses fill a small pool with calls to a reader
    // that takes a little: what the closed connections' windows held was
    // never the pool's, so the pool still holds no more than its bound.
    {
        Mix mix = base("a full pool after closes with full windows");
        Thresholds& o = mix.thresholds;
        wideLanes(o, 256 * 1024);
        o.minimumWindowBytes = 32 * 1024;
        o.maximumWindowBytes = 64 * 1024;
        o.slowReaderSpanSeconds = 4;
        PlayerPlan reader = honestReader(0.05);
        reader.reading = Reading::kAbove;
        reader.readFactor = 2.0;
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.05));
        for (int i = 0; i < 6; ++i)
        {
            PlayerPlan never;
            never.reading = Reading::kNever;
            never.roundTrip = 0.05;
            mix.players.push_back(never);
        }
        for (int i = 0; i < 2; ++i)
        {
            PlayerPlan p = attacker(0.01);
            if (i == 0)
            {
                Activity all;
                all.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeOthers, false);
                all.perSecond = 20;
                all.smallest = all.largest = 1000;
                all.from = 0.5;
                all.until = 2.5;
                p.activities.push_back(all);
            }
            Activity calls = callsTo(0, 300, 300, 2.0);
            calls.until = 10.0;
            p.activities.push_back(calls);
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Two addresses fill a small pool with calls to a reader that takes
    // them in a pulse later: one with many small calls, then the other with
    // large ones. When the second's next call would make it hold the most,
    // that call is refused; the first, holding less than the second with
    // its call counted, keeps all of its calls (a later one shows it).
    {
        Mix mix = base("a requester at the pool's bound");
        Thresholds& o = mix.thresholds;
        wideLanes(o, 256 * 1024);
        o.minimumWindowBytes = 16 * 1024;
        o.maximumWindowBytes = 64 * 1024;
        o.slowReaderSpanSeconds = 60;
        mix.unreliableView = false;
        mix.activeSeconds = 14;
        mix.drainSeconds = 16;
        PlayerPlan reader;
        reader.reading = Reading::kPulsing;
        reader.pulsePeriod = 10.0;
        reader.announcesItsLink = false;
        reader.roundTrip = 0.05;
        mix.players.push_back(reader);
        PlayerPlan many = attacker(0.01);
        Activity small = callsTo(0, 100, 1000, 1.0);
        small.until = 2.215;
        many.activities.push_back(small);
        Activity later = callsTo(0, 1, 100, 13.0);
        later.until = 13.5;
        many.activities.push_back(later);
        mix.players.push_back(many);
        PlayerPlan large = attacker(0.01);
        Activity calls = callsTo(0, 1, 80000, 3.0);
        calls.until = 7.5;
        large.activities.push_back(calls);
        mix.players.push_back(large);
        mixes.push_back(mix);
    }
    // A builder leaves 1,500 buffered calls; a newcomer takes them as its
    // replay, a window at a time, never past the server's own bound.
    {
        Mix mix = base("a long replay");
        mix.thresholds.ownBoundBytes = 256 * 1024;
        mix.thresholds.ownBoundMessages = 2048;
        PlayerPlan builder = honestReader(0.05);
        builder.buildCalls = 1500;
        builder.buildBytes = 400;
        mix.players.push_back(builder);
        PlayerPlan newcomer = honestReader(0.3);
        newcomer.joinAt = 4.0;
        mix.players.push_back(newcomer);
        mixes.push_back(mix);
    }
    // Instantiations cycled for readers that take nothing: what is kept can
    // never give way, so its player may not hold past its share of the pool
    // (a full lane to each such reader would fill it).
    {
        Mix mix = base("instantiations past the pool's share");
        mix.thresholds.poolBytes = 512 * 1024;
        mix.players.push_back(honestReader(0.05));
        mix.players.push_back(honestReader(0.02));
        PlayerPlan maker = attacker(0.01);
        Activity cycle;
        cycle.kind = FindKind(kinds, Shape::kInstantiate);
        cycle.cycle = true;
        cycle.perSecond = 600;
        cycle.from = 1.0;
        maker.activities.push_back(cycle);
        mix.players.push_back(maker);
        for (int i = 0; i < 10; ++i)
        {
            PlayerPlan never;
            never.reading = Reading::kNever;
            never.roundTrip = 0.05;
            mix.players.push_back(never);
        }
        mixes.push_back(mix);
    }
    // One address over its share of a small pool: an early lane to a reader
    // that takes a little above a low floor, far behind, and later a larger
    // lane to a prompt reader on a long path that takes less than it is
    // sent. It loses the newest calls of the lane furthest behind its
    // reader: its calls to the prompt reader are not lost while the other
    // lane has calls to lose.
    {
        Mix mix = base("an origin over its share with a prompt and a slow reader");
        Thresholds& o = mix.thresholds;
        wideLanes(o, 256 * 1024);
        o.minimumWindowBytes = 32 * 1024;
        o.maximumWindowBytes = 64 * 1024;
        o.floorBytesPerSecond = 1024;
        PlayerPlan prompt = honestReader(0.3);
        prompt.callsPerSecond = 0;
        mix.players.push_back(prompt);
        PlayerPlan slow = honestReader(0.05);
        slow.reading = Reading::kAbove;
        slow.readFactor = 2.0;
        slow.callsPerSecond = 0;
        mix.players.push_back(slow);
        PlayerPlan origin = attacker(0.01);
        Activity early = callsTo(1, 40, 2000, 1.0);
        early.until = 2.0;
        origin.activities.push_back(early);
        origin.activities.push_back(callsTo(0, 20, 4000, 1.0));
        Activity more = callsTo(0, 60, 4000, 5.0);
        more.until = 8.0;
        origin.activities.push_back(more);
        mix.players.push_back(origin);
        mixes.push_back(mix);
    }
    // Calls that wait for their view's making behind a far reader's full
    // window: twenty players' calls on another's new objects wait in their
    // lanes to the reader behind the objects' instantiations. Their
    // players' own queues fill and empty again and again as the reader
    // takes what waits; an instantiation every 1.5 s, well within its
    // player's share of the pool, is let in each time, however often the
    // others' queues emptied before.
    {
        Mix mix = base("calls waiting for their view's making");
        PlayerPlan far = honestReader(0.8);
        far.reading = Reading::kFloor;
        far.readFactor = 1.01;
        far.callsPerSecond = 0;
        mix.players.push_back(far);
        PlayerPlan maker = honestReader(0.02);
        maker.callsPerSecond = 0;
        maker.objectEvery = 1.5;
        mix.players.push_back(maker);
        for (int i = 0; i < 20; ++i)
        {
            PlayerPlan caller = honestReader(0.02);
            caller.callsPerSecond = 2;
            mix.players.push_back(caller);
        }
        for (int i = 0; i < 2; ++i)
        {
            PlayerPlan flood = attacker(0.01);
            flood.activities.push_back(callsTo(0, 20, 2000, 0.5));
            mix.players.push_back(flood);
        }
        mixes.push_back(mix);
    }
    // Calls of up to two datagrams each, hundreds a second from each of three
    // addresses on lossy paths, to one reader, the server's frames a third
    // of a second apart: each frame's drain takes pieces for dozens of
    // packets of a connection together, held behind those whose pieces were
    // lost, so each is found among the others in one look.
    {
        Mix mix = base("calls on lossy paths taken in slow frames");
        mix.costly = true;
        mix.frameRate = 3;
        PlayerPlan reader = honestReader(0.05);
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan uploader = attacker(0.055);
            uploader.reading = Reading::kFloor;
            uploader.loss = 0.1;
            Activity calls = callsTo(0, 700, 1837, 0.0);
            calls.smallest = 64;
            uploader.activities.push_back(calls);
            mix.players.push_back(uploader);
        }
        mixes.push_back(mix);
    }
    // A reader at eight times the floor that announces no bandwidth, behind
    // an 8 KiB queue on an 800 ms path, a server at 30 frames a second;
    // twenty players send it a 1,500-byte call a second each, five
    // addresses 200 calls of 1 KB a second each (far more than its link
    // carries), beside an honest caller (the link matrix's senders, as the
    // search's link checks read them).
    {
        Mix mix = base("a fast reader behind a short queue on a long path");
        mix.activeSeconds = 20;
        mix.frameRate = 30;
        PlayerPlan reader = honestReader(0.8);
        reader.reading = Reading::kAbove;
        reader.readFactor = 8.0;
        reader.callsPerSecond = 0;
        reader.announcesItsLink = false;
        reader.queueBytes = 8 * 1024;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.02));
        for (int i = 0; i < 20; ++i)
        {
            PlayerPlan p = honestReader(0.02);
            p.callsPerSecond = 0;
            p.activities.push_back(callsTo(0, 1, 1500, 1.0 + 0.05 * i));
            mix.players.push_back(p);
        }
        for (int i = 0; i < 5; ++i)
        {
            PlayerPlan p = attacker(0.02);
            p.activities.push_back(callsTo(0, 200, 1000, 1.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // A prompt reader on a lossy 1 s path, flooded by three addresses with
    // tiny calls (a thousand messages in flight to it, ENet
    // sending lost pieces again into the middle of them), beside an honest
    // caller; and an honest player on a lossy 800 ms path uploading 300
    // calls of 1,500 bytes a second (each in pieces: the server holds
    // hundreds of them behind each lost piece, and its copies arrive into
    // the middle of them).
    {
        Mix mix = base("tiny calls to a lossy reader on a long path");
        mix.activeSeconds = 14;
        // Each message counted with 16 bytes: thousands in a window.
        mix.thresholds.overheadBytes = 16;
        PlayerPlan reader = honestReader(1.0);
        reader.callsPerSecond = 0;
        reader.loss = 0.05;
        mix.players.push_back(reader);
        mix.players.push_back(honestReader(0.02));
        PlayerPlan uploader = honestReader(0.8);
        uploader.callsPerSecond = 0;
        uploader.loss = 0.1;
        uploader.uploadRate = 2e6;
        uploader.activities.push_back(callsTo(1, 300, 1500, 1.0));
        mix.players.push_back(uploader);
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan p = attacker(0.01);
            p.activities.push_back(callsTo(0, 400, 8, 1.0));
            mix.players.push_back(p);
        }
        mixes.push_back(mix);
    }
    // Tiny calls to the server as above, beside twenty-two quiet
    // connections, in frames of a fifteenth of a second and with one state a
    // second of each of the server's views: what the server sends of its own
    // moves little, so each call's share of the frame's work stays a few
    // looks beside the connections a send pass looks at.
    {
        Mix mix = tinyCallsBesideQuiet("tiny calls to the server beside more quiet connections", 22);
        mix.frameRate = 15;
        mix.sendRate = 1;
        mixes.push_back(mix);
    }
    // The calls on lossy paths above, to the server alone, on paths losing a
    // fifth each way, the server's frames half a second apart: each call
    // moves only its pieces and their acknowledgements, and more packets
    // wait behind lost pieces for each piece that arrives.
    {
        Mix mix = base("calls to the server on lossier paths taken in slower frames");
        mix.costly = true;
        mix.frameRate = 2;
        PlayerPlan reader = honestReader(0.05);
        reader.callsPerSecond = 0;
        mix.players.push_back(reader);
        for (int i = 0; i < 3; ++i)
        {
            PlayerPlan uploader = attacker(0.055);
            uploader.reading = Reading::kFloor;
            uploader.loss = 0.2;
            Activity calls;
            calls.kind = FindKind(kinds, Shape::kScriptCall, kRPCModeServer);
            calls.perSecond = 700;
            calls.smallest = 64;
            calls.largest = 1837;
            uploader.activities.push_back(calls);
            mix.players.push_back(uploader);
        }
        mixes.push_back(mix);
    }
    return mixes;
}

std::string Mix::Describe(const std::vector<Kind>& kinds) const
{
    std::ostringstream out;
    const Thresholds& o = thresholds;
    out << (name.empty() ? "mix" : name) << " (seed " << seed << "): lane " << o.laneCapBytes << " B/"
        << o.laneCapMessages << " (replay " << o.replayLaneCapBytes << "/" << o.replayLaneCapMessages << "), own "
        << o.ownBoundBytes << "/" << o.ownBoundMessages << ", pool " << o.poolBytes << ", overheads " << o.overheadBytes
        << "/" << o.wireOverheadBytes << ", window " << o.minimumWindowBytes << "-" << o.maximumWindowBytes << ", turn "
        << o.quantumBytes << ", floor " << o.floorBytesPerSecond << " over " << o.slowReaderSpanSeconds
        << " s, reassembly " << thresholds.reassemblyBytes << ", incoming " << o.incomingBytes << " B and "
        << o.incomingSecondsPerFrame * 1000.0 << " ms a frame (handling " << handlingSeconds * 1000.0 << " ms), log "
        << o.logLinesPerAddress << " lines an address in " << o.logAddressSeconds << " s, " << o.logSharedLines
        << " in " << o.logSharedSeconds << " s, held back told every " << o.logReportSeconds << " s, resent records "
        << o.resentRecords << "; " << frameRate << " frames/s, states " << sendRate << "/s, " << activeSeconds << "+"
        << drainSeconds << " s\n";
    for (size_t i = 0; i < players.size(); ++i)
    {
        const PlayerPlan& p = players[i];
        out << "  " << i << (p.honest ? " honest" : " hostile") << " reads " << ReadingName(p.reading);
        if (p.reading != Reading::kPrompt && p.reading != Reading::kNever)
            out << " x" << p.readFactor;
        if (p.reading == Reading::kPulsing)
            out << " every " << p.pulsePeriod << " s";
        out << " rtt " << p.roundTrip << " loss " << p.loss << " up " << p.uploadRate;
        if (p.announcedBandwidth)
            out << " announces " << p.announcedBandwidth;
        else if (!p.announcesItsLink)
            out << " announces nothing";
        out << " joins " << p.joinAt;
        if (p.leaveAt < 1e8)
            out << " leaves " << p.leaveAt << " rejoins " << p.rejoinAt;
        if (p.honest)
            out << "; calls " << p.callsPerSecond << "/s of " << p.callBytes << " B burst " << p.callBurst
                << ", object every " << p.objectEvery << " s, states " << p.statesPerSecond << "/s, builds "
                << p.buildCalls << " x " << p.buildBytes << " B, large " << p.largeCall << ", group " << p.group
                << (p.receivedGroups != 0xFFFFFFFFu ? " (received " + std::to_string(p.receivedGroups) + ")" : "");
        for (const Activity& a : p.activities)
            out << "; " << kinds[a.kind].name << (a.phantom ? " (phantom)" : "") << (a.cycle ? " (cycle)" : "") << " "
                << a.perSecond << "/s of " << a.smallest << "-" << a.largest << " burst " << a.burst << "@"
                << a.burstChance << (a.burstEvery > 0 ? " every " + std::to_string(a.burstEvery) + " s" : "") << " to "
                << a.target << " from " << a.from << " until " << a.until;
        out << "\n";
    }
    return out.str();
}
} // namespace server_model
