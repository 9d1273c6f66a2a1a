// The server-level model search (ServerModel.h), the shipping ENet binding
// and ENet itself below the server on the simulated wire: the fixed mixes,
// then mixes drawn from a fixed set of seeds and from a set drawn from the
// commit, each checked against README's bounds table; and each deliberate
// fault of the server, put back through the test seam, found by the same
// search.
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Tests/Network/ServerModel.h"
#include "Tests/Network/ServerModelRecords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace
{
using namespace server_model;

#ifndef VELTO_COMMIT_SEED
#define VELTO_COMMIT_SEED 0
#endif

// Mixes a run searches beside the fixed ones: half from the fixed seeds, half
// from the commit's. VELTO_SERVER_MODEL_MIXES sets the count (a longer search
// by hand); VELTO_SERVER_MODEL_SEED runs that one seed alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr size_t kMixes = 2;
#else
constexpr bool kSanitized = false;
constexpr size_t kMixes = 30;
#endif

size_t MixCount(size_t plain)
{
    if (const char* text = std::getenv("VELTO_SERVER_MODEL_MIXES"))
        return static_cast<size_t>(std::strtoull(text, nullptr, 10));
    return plain;
}

// The first of the seeds drawn from the commit (printed with every run);
// VELTO_SERVER_MODEL_COMMIT_SEED runs another commit's set again.
uint64_t CommitSeed()
{
    if (const char* text = std::getenv("VELTO_SERVER_MODEL_COMMIT_SEED"))
        return std::strtoull(text, nullptr, 10);
    return static_cast<uint64_t>(VELTO_COMMIT_SEED) % 1000000007ULL + 1000000;
}

// A kept seed's mix drawn with every honest reader announcing no bandwidth.
constexpr const char* kSilent = "(silent readers)";

struct SearchResult
{
    size_t mixes = 0;
    // Mixes passed over (those that fail without the fault put in).
    size_t passed = 0;
    std::string failure;
    // The mix that failed: a fixed mix's name, or its seed (the count of
    // mixes run is its place in the order, not its seed).
    std::string mix;
};

// Which mixes a search runs: the fixed ones and a few drawn ones kept (and
// those kept for what the server once broke besides), and drawn ones.
struct Order
{
    bool kept = true;
    bool regressions = false;
    size_t drawn = 0;
    // VELTO_SERVER_MODEL_SEED runs that one seed alone in its place.
    bool oneSeed = true;
    // The fixed mixes and the seeds kept for what they find.
    bool fixed = true;
};

// The mixes a search runs, in order: the fixed ones, the kept ones, then
// `drawn` drawn ones, half from seed 1 on and half from the commit's seed on.
std::vector<std::pair<std::string, uint64_t>> SearchOrder(const Order& which)
{
    std::vector<std::pair<std::string, uint64_t>> order;
    if (const char* one = std::getenv("VELTO_SERVER_MODEL_SEED"))
    {
        if (which.oneSeed)
            order.emplace_back("", std::strtoull(one, nullptr, 10));
        return order;
    }
    if (!which.kept)
    {
        const uint64_t commit = CommitSeed();
        for (size_t i = 0; i < which.drawn; ++i)
            order.emplace_back("", i % 2 == 0 ? 1 + i / 2 : commit + i / 2);
        return order;
    }
    if (which.fixed)
        for (const Mix& mix : FixedMixes(ServerKinds()))
            if (!kSanitized || !mix.costly)
                order.emplace_back(mix.name, 0);
    // Drawn mixes kept for what they find beside the fixed ones, each the
    // first to find it: a destruction that overtakes a call on its view,
    // and one that waits behind another's flood of calls on its view (12);
    // a destruction of another player's view taken (15); a view-ID batch
    // answer sent as the server's own, and its line outside every budget
    // (30); the log's budget for all peers passed by the buffer caps' lines
    // (92); a round trip read in seconds (591); a replay counted toward its
    // newcomer's own bound (724); a departed player's view's state ahead of
    // the view's making, and incoming messages past their bound with nobody
    // closed (44); a window a tenth of what its reader takes in two round
    // trips, and copies a reader read again left out of what it took,
    // beside each of which a lane went ahead of a backlogged one past its
    // turns and credit (473). 8, 630, 10 and 341 find what a fixed mix or an earlier
    // seed finds first (labels, lines and lanes; 10 a round trip read in
    // seconds too); an address's window of log lines ended with the shared
    // window, its lines due again (3); incoming messages past a bound drawn
    // small with nobody closed, and an honest sender of one large call
    // closed beside floods at the incoming bound, whoever holds the most
    // giving way (40, drawn; the fixed mix of a 400 KB call beside floods
    // finds it first). 0 found the first of those until one message alone
    // no longer counted against its sender: its one message larger than the
    // whole bound now waits for its turn. The lanes looked along whole for
    // each message (401330, drawn: lanes at their cap to 26 players; 79
    // without bandwidths found it first until a lane whose heads are the
    // largest no longer went first in every round; it finds it with the
    // socket drained in passes too). The faults are searched in the plain
    // tree alone.
    if (which.fixed && !kSanitized)
    {
        for (const uint64_t seed : {12, 8, 15, 30, 92, 591, 724, 630, 10, 44, 341, 473, 3, 40, 0, 401330})
            order.emplace_back("", seed);
        // With every honest reader announcing no bandwidth: a reader at the
        // floor closed for the copies ENet sent again that it read (79); 9
        // and 12 find a round trip read in seconds and destructions that
        // overtake or wait behind floods, as earlier mixes do.
        for (const uint64_t seed : {9, 12, 79})
            order.emplace_back(kSilent, seed);
    }
    // Kept for what the server once broke: a device's announced bandwidth
    // taken for none, its window ENet's whole (74); a window judged by
    // ENet's smoothed round trip, far above the path's (79); a pulsing
    // reader's close judged without what waited in its lanes (297); a
    // device's bandwidth said again each frame, ENet's whole window let into
    // its link ahead of the pace, and a reader above the floor closed
    // (20906); a newcomer's replay, and an honest call, waiting on a piece
    // lost behind one whose time-out doubled, which ENet sends again only
    // when it looks at its time-outs once more (27902, 24124); an honest
    // reader ENet let go on its time-outs, its link losing what ENet sent
    // again and again (20150); a reader whose link dropped first copies, its
    // acknowledgement of a copy ENet sent again not taken to show what was
    // sent before that copy lost (20866); a pulsing reader's close judged
    // without the initial states its lanes held of views whose owner sent
    // no state (20697); a reader at the floor on a 1 s path closed as slow
    // while its resends outnumbered the records that follow them, the copies
    // it read again that found no record uncounted (92576). And for what the
    // search once misread: a reader ENet
    // let go on its time-outs as the ENet peer had it look at a piece's own
    // (25523); an instantiation refused for a lane to a player that had left
    // while the server still held its connection (28976); what a reader took
    // counted toward seconds before it, its handshake seconds long (28285);
    // copies of one large call counted as waiting together in the pool
    // although one was handed over before the others were queued (34154); a
    // lane whose heads were past a datagram judged against another's smaller
    // heads, which take the room not kept for it (51275); what a connection
    // held counted as waiting after the server closed it for its conduct,
    // its player's side having found it lost a moment before, so the
    // bound's share was cut among one holder too many (100322); a reader's
    // window held to what it took in a burst ten seconds before, its
    // calls judged as waiting with room (129412); an honest player's one
    // large call, which goes whole in its turn, counted as past a turn of
    // the lanes ahead of another's call (121793); an honest reader sending
    // one large call over an uplink as slow as the floor, its own upload
    // standing seconds ahead of its acknowledgements, judged by a rule that
    // promises to wait a round trip of a second at most (121416, 126688).
    // And a lane whose heads were the window's largest going first in every
    // round it began while lanes of an earlier round waited for the room
    // (54758, 127560: the second's window too small to keep the room for a
    // head); a failed send of a newcomer's first message logged outside
    // every budget (120436); the messages ENet handed up at once behind a
    // lost one of their channel, their commands seconds old, not counted as
    // moving (501104). And once the socket was drained at the frame's start,
    // the slow-reader rule's figures of the drain stamped with the time the
    // frame's handling ended: a pulsing reader on a 0.24 s path and a floor
    // reader on a 0.55 s path closed (118707, 119771), a reader on a 4 s
    // round trip not (111178). And slow readers that joined again, their
    // path's round trip taken from pieces that had waited behind the link's
    // queue, not from the handshake's messages before it filled, so judged
    // by a lag far longer than their path's and not closed (114084, 301608,
    // 306277). And a reader at the floor that built 781 buffered calls at
    // once over an uplink as slow as the floor, its own upload standing
    // seconds ahead of its acknowledgements, judged a reader at the floor
    // (305287). Misread by the search: a backlogged lane whose head was past
    // three eighths of a small window, for which the room is not kept,
    // judged against another's smaller heads, which take it (606402); an
    // instantiation's share of the pool counted over a connection the
    // server had closed in that frame, its player not yet aware (604795); an
    // instantiation judged surely let in though a receiver whose own side had
    // lost its connection, still held by the server, kept its lane full of
    // a large call (927614); a window held past what ENet let out as the
    // server read it lately, for a connection whose player had left (the
    // server still handing it messages): what ENet let out was not followed
    // once the player left (1141372).
    // And broken: a reader at the floor on a 1 s path closed as slow, the
    // copies of records that full records let go counted as read at once, in
    // the span before the one it read them in (80294; 607561 the same, too
    // long a mix to keep); a newcomer reading at a fifth of the floor through
    // a replay of hundreds of buffered calls, never catching up for six
    // seconds, not closed: what the replay still held was not counted as
    // waiting for it, only its window (900640); an honest reader on a 0.9 s
    // path losing 8 % closed as slow, its window of two pieces both sent
    // again, their copies and acknowledgements lost, the one datagram of
    // them counted lost not set aside before its last piece (926434); a
    // reader above the floor on a 1 s path closed as slow, the copies full
    // records let go counted a round trip after their record while a queue
    // ahead of it held them five seconds more (1106125).
    if (which.regressions && !kSanitized)
        for (const uint64_t seed :
             {74,     79,     297,    20906,  27902,  24124,  20150,  20866, 20697,  92576,  25523,  28976,   28285,
              34154,  51275,  100322, 129412, 121793, 121416, 126688, 54758, 127560, 120436, 501104, 118707,  119771,
              111178, 114084, 301608, 306277, 305287, 606402, 604795, 80294, 900640, 927614, 926434, 1106125, 1141372})
            order.emplace_back("", seed);
    const uint64_t commit = CommitSeed();
    for (size_t i = 0; i < which.drawn; ++i)
        order.emplace_back("", i % 2 == 0 ? 1 + i / 2 : commit + i / 2);
    return order;
}

Mix MixOf(const std::pair<std::string, uint64_t>& entry)
{
    const std::vector<Kind>& kinds = ServerKinds();
    if (entry.first == kSilent)
        return MakeMix(entry.second, kinds, true);
    if (!entry.first.empty())
        for (const Mix& mix : FixedMixes(kinds))
            if (mix.name == entry.first)
                return mix;
    return MakeMix(entry.second, kinds);
}

// Runs the mixes in order until one fails; `passOver`, asked of a mix that
// failed, leaves it out (the search goes on).
SearchResult Search(const Order& which, const std::function<bool(const Mix& mix)>& passOver = {})
{
    const std::vector<Kind>& kinds = ServerKinds();
    SearchResult result;
    const std::vector<std::pair<std::string, uint64_t>> order = SearchOrder(which);
    for (const auto& entry : order)
    {
        const Mix mix = MixOf(entry);
        ++result.mixes;
        const RunResult run = RunMix(mix, kinds);
        if (run.failure.empty())
            continue;
        if (passOver && passOver(mix))
        {
            ++result.passed;
            continue;
        }
        result.failure = run.failure + "\n" + mix.Describe(kinds);
        const std::string seed = "seed " + std::to_string(entry.second);
        result.mix = entry.first.empty() ? seed : entry.first == kSilent ? seed + " " + kSilent : entry.first;
        if (entry.first.empty() || entry.first == kSilent)
            result.failure += std::string(entry.first == kSilent ? "(VELTO_SERVER_MODEL_SILENT_READERS=1 " : "(") +
                              "VELTO_SERVER_MODEL_SEED=" + std::to_string(entry.second) + " runs this mix alone)\n";
        return result;
    }
    return result;
}

// Two halves, each short alone: the fixed and kept mixes, and the drawn ones.
void EveryMixOf(const Order& which, const char* what)
{
    const auto start = std::chrono::steady_clock::now();
    const SearchResult result = Search(which);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ search   ] %zu %s server mixes in %.1f s (commit seeds from %llu)\n", result.mixes, what, seconds,
                static_cast<unsigned long long>(CommitSeed()));
    EXPECT_TRUE(result.failure.empty()) << result.failure << "(VELTO_SERVER_MODEL_COMMIT_SEED=" << CommitSeed()
                                        << " runs this run's mixes again)\n";
}
} // namespace

TEST(ServerModel, EveryFixedAndKeptMixKeepsThePromisesToHonestPlayers)
{
    EveryMixOf(Order{true, false, 0, false}, "fixed and kept");
}

// Apart from the fixed and kept mixes, so that each entry stays short.
TEST(ServerModel, EveryMixOnceBrokenKeepsThePromisesToHonestPlayers)
{
    EveryMixOf(Order{true, true, 0, false, false}, "once broken");
}

TEST(ServerModel, EveryDrawnMixKeepsThePromisesToHonestPlayers)
{
    EveryMixOf(Order{false, false, MixCount(kMixes), true}, "drawn");
}

// A mix's run is its own and nothing else's: run again in the same process,
// after another mix, it carries the same datagrams at the same times and the
// server writes the same lines, so the reproduction a failure prints runs
// what failed.
TEST(ServerModel, AMixRunAgainAfterAnotherRunsAlike)
{
    const std::vector<Kind>& kinds = ServerKinds();
    std::vector<Mix> mixes;
    for (const Mix& mix : FixedMixes(kinds))
        if (mix.name == "a floor reader behind a short queue" || mix.name == "a long replay")
            mixes.push_back(mix);
    ASSERT_EQ(mixes.size(), 2u);
    std::vector<RunResult> first;
    for (const Mix& mix : mixes)
        first.push_back(RunMix(mix, kinds));
    // Two different mixes differ on the wire: the digest sees what moves.
    EXPECT_NE(first[0].wire, first[1].wire);
    for (size_t i = 0; i < mixes.size(); ++i)
    {
        const RunResult again = RunMix(mixes[i], kinds);
        EXPECT_EQ(again.failure, first[i].failure) << mixes[i].name;
        EXPECT_EQ(again.messages, first[i].messages) << mixes[i].name;
        EXPECT_EQ(again.frames, first[i].frames) << mixes[i].name;
        EXPECT_EQ(again.wire, first[i].wire) << mixes[i].name << ": the wire carried other datagrams";
        EXPECT_EQ(again.lines, first[i].lines) << mixes[i].name << ": the server wrote other lines";
    }
}

// The oracle reads an address's or the shared budget from the lines' stamps,
// each up to 5 ms after the server's own reading: a line that close to a
// window's end may belong to either window, and either choice moves where the
// next window opens. Windows of 10 s, 3 lines each.
TEST(ServerModel, ALogBudgetIsReadFromTheLinesStamps)
{
    struct Case
    {
        const char* what;
        std::vector<double> times;
        size_t lines; // 0: the budget held
        double from;
    };
    const Case cases[] = {
        {"a line just short of the end may close the first window", {0, 9.998, 10.5, 11, 11.5}, 0, 0},
        {"a line just past the end may open the next window", {0, 1, 2, 10.002, 10.5, 11}, 0, 0},
        {"four lines well inside one window", {0, 1, 2, 3}, 4, 0},
        {"a fourth line further from the end than a stamp can lag", {0, 1, 2, 9.99}, 4, 0},
        {"the next window opening with the first line after the last ended", {0, 20, 21, 22, 23}, 4, 20},
        {"a line near the end that overfills whichever window it falls in", {0, 1, 2, 9.998, 10.5, 11, 11.5}, 4, 9.998},
        {"no lines", {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        const LogWindowExcess excess = ExcessLogWindow(c.times, 10, 3, 0.005);
        EXPECT_EQ(excess.lines, c.lines) << c.what;
        if (c.lines != 0)
        {
            EXPECT_DOUBLE_EQ(excess.from, c.from) << c.what;
        }
    }
}

// Each fixed mix on its own, with its outcome (VELTO_SERVER_MODEL_FIXED=1).
TEST(ServerModel, EachFixedMixByItself)
{
    if (!std::getenv("VELTO_SERVER_MODEL_FIXED"))
        GTEST_SKIP() << "by hand";
    const std::vector<Kind>& kinds = ServerKinds();
    const char* only = std::getenv("VELTO_SERVER_MODEL_ONLY");
    // VELTO_SERVER_MODEL_FAULT puts that fault in for these runs.
    const ScopedNetworkFault fault(std::getenv("VELTO_SERVER_MODEL_FAULT") ? std::getenv("VELTO_SERVER_MODEL_FAULT")
                                                                           : "");
    for (const Mix& mix : FixedMixes(kinds))
    {
        if (only && mix.name.find(only) == std::string::npos)
            continue;
        const auto start = std::chrono::steady_clock::now();
        const RunResult run = RunMix(mix, kinds);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ fixed    ] %s: %s (%.2f s, %zu messages)\n", mix.name.c_str(),
                    run.failure.empty() ? "held" : run.failure.c_str(), seconds, run.messages);
    }
}

// Drawn mixes one by one with their outcomes, by hand:
// VELTO_SERVER_MODEL_SURVEY=first:count.
TEST(ServerModel, EachDrawnMixByItself)
{
    const char* survey = std::getenv("VELTO_SERVER_MODEL_SURVEY");
    if (!survey)
        GTEST_SKIP() << "by hand";
    const std::vector<Kind>& kinds = ServerKinds();
    const ScopedNetworkFault fault(std::getenv("VELTO_SERVER_MODEL_FAULT") ? std::getenv("VELTO_SERVER_MODEL_FAULT")
                                                                           : "");
    char* rest = nullptr;
    const uint64_t first = std::strtoull(survey, &rest, 10);
    const uint64_t count = rest && *rest == ':' ? std::strtoull(rest + 1, nullptr, 10) : 1;
    for (uint64_t seed = first; seed < first + count; ++seed)
    {
        const Mix mix = MakeMix(seed, kinds);
        const auto start = std::chrono::steady_clock::now();
        const RunResult run = RunMix(mix, kinds);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ survey   ] %llu %s (%zu players, %.2f s, %zu messages): %s\n",
                    static_cast<unsigned long long>(seed), mix.name.c_str(), mix.players.size(), seconds, run.messages,
                    run.failure.empty() ? "held" : run.failure.c_str());
        // VELTO_SERVER_MODEL_DESCRIBE: what each failing mix is.
        if (!run.failure.empty() && std::getenv("VELTO_SERVER_MODEL_DESCRIBE") != nullptr)
            std::printf("%s", mix.Describe(kinds).c_str());
    }
}

// Every fault of the seam, put back on its own, is found by the search: the
// fixed mixes first, then the drawn ones. A mix finds a fault when it fails
// with the fault put back and holds without it (one that fails either way
// proves nothing of the fault, and is passed over). One test a fault, each
// in a process of its own.
void PrintTo(const NetworkFaultEntry& entry, std::ostream* out)
{
    *out << entry.name;
}

// A fault's test by its name (one-queue: OneQueue).
std::string FaultTestName(const testing::TestParamInfo<NetworkFaultEntry>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = info.param.name; *c != '\0'; ++c)
    {
        if (*c != '-')
            name += upper ? static_cast<char>(std::toupper(*c)) : *c;
        upper = *c == '-';
    }
    return name;
}

class TheSearchFinds : public testing::TestWithParam<NetworkFaultEntry>
{
};

TEST_P(TheSearchFinds, TheFaultPutBack)
{
    // What the faults prove does not change under a sanitizer, where the
    // search would take many minutes; the mixes run there all the same.
    if (kSanitized)
        GTEST_SKIP() << "the plain tree finds the faults";
    const NetworkFaultEntry& entry = GetParam();
    const auto failsUnbroken = [&](const Mix& mix) {
        const ScopedNetworkFault none("");
        return !RunMix(mix, ServerKinds()).failure.empty();
    };
    const ScopedNetworkFault fault(entry.name);
    const auto start = std::chrono::steady_clock::now();
    // Beside the fixed and kept mixes, drawn ones only when asked for.
    const SearchResult result = Search(Order{true, false, MixCount(0), true}, failsUnbroken);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.failure.empty())
        std::printf("[ search   ] %s: not found in %zu mixes (%zu passed over; %.1f s)\n", entry.name, result.mixes,
                    result.passed, seconds);
    else
        std::printf("[ search   ] %s: found by mix %zu, %s (%zu passed over; %.1f s): %s\n", entry.name, result.mixes,
                    result.mix.c_str(), result.passed, seconds,
                    result.failure.substr(0, result.failure.find('\n')).c_str());
    EXPECT_FALSE(result.failure.empty()) << entry.what << ": not found in " << result.mixes << " mixes";
}

INSTANTIATE_TEST_SUITE_P(ServerModel, TheSearchFinds, testing::ValuesIn(kNetworkFaults), FaultTestName);

// The faults of what lies below the core (the ENet binding, the window as a
// real link fills) are found by the mixes kept for each. A mix that fails
// without the fault is passed over, as above.
class TheSearchFindsBelowTheCore : public testing::TestWithParam<NetworkFaultEntry>
{
};

TEST_P(TheSearchFindsBelowTheCore, TheFaultPutBack)
{
    if (kSanitized)
        GTEST_SKIP() << "the plain tree finds the faults";
    const std::vector<Kind>& kinds = ServerKinds();
    const NetworkFaultEntry& entry = GetParam();
    // Kept for what they find: ENet's lists walked after every event (a
    // full lane's relays: every event walks the windows that wait); a
    // binding that reports what its unfinished packets announce (slow
    // uploads of large calls: a slow sender is closed while what arrived is
    // far within the bound); the window back at its byte minimum whenever
    // no queue is seen at the reader's link (a floor reader's short queue
    // filled again once it drained; drawn seed 19, a reader at 27 KB/s
    // behind a 49 KiB queue);
    // a peer's time-outs looked at only once its oldest piece is due (drawn
    // seeds 20453, 27910, 22109 and 400135: an honest reader left with
    // nothing behind pieces whose copies were lost, and closed as slow;
    // 400135 since the lanes' rounds no longer let one lane go first in
    // each; 201219, a reader on a 1.9 s round trip left so and not closed as
    // slow, though it took far less than the floor); a piece's
    // packet found by a walk of its channel's list (drawn seed 29243: pieces
    // sent again into the middle of hundreds of messages held behind a lost
    // one, until the drain took a frame's pieces together; 81316: calls of
    // up to 194 KB from players on lossy paths, each packet a piece arrived
    // for sought by a walk of its own; and, once the rule read its figures
    // as of the drain, the fixed mix of calls on lossy paths taken in slow
    // frames, its calls twice as many once each message ENet hands up
    // counts as moving; first the fixed mix of calls to the server on
    // lossier paths taken in slower frames, whose seconds pass the bound by
    // nearly twice where the first passed it by a hair); ENet's send pass
    // after every event (the fixed mixes of tiny calls to the server beside
    // quiet connections: each event's looks a few, the pass's as many as the
    // connections; the one beside more of them, in shorter frames and with
    // fewer of the server's states, passes the bound by more; a far
    // reader's tiny calls, relayed, count enough as moving to hide it); the
    // slow-reader rule's figures of
    // the frame's drain stamped with the frame's end (drawn seeds 118707,
    // 119771 and 111178: honest readers closed, a slow one not); the path's
    // round trip taken from the windows' pieces alone, the handshake's
    // messages untimed (drawn seeds 301608, 114084 and 306277: slow readers
    // that joined again, not closed); a connection's records of resent pieces swept whole when full
    // (lossy readers acknowledging copies: a flood to all read just above the
    // floor, and drawn seed 60010, lanes at their cap to readers on lossy
    // paths beside few records); the copies of records that full records
    // let go counted as read at once (drawn seed 80294: a reader at the
    // floor on a 1 s path, 92 records drawn, closed as slow for copies
    // counted in the span before the one it read them in); each service
    // filling every window and
    // reading every connection's figures (the first fixed mix: a
    // connection's window looked at more than once a frame and once for
    // each thing of it that moved).
    std::vector<Mix> mixes;
    const auto fixed = [&](const std::string& name) {
        for (const Mix& mix : FixedMixes(kinds))
            if (mix.name == name)
                mixes.push_back(mix);
    };
    const std::string name = entry.name;
    if (name == "figures-per-event")
        fixed("relays to a full lane");
    else if (name == "binding-reassembly-by-announced")
        fixed("slow uploads of large calls");
    else if (name == "timeouts-at-the-oldest")
        for (const uint64_t seed : {20453, 27910, 22109, 70010, 400135, 201219})
            mixes.push_back(MakeMix(seed, kinds));
    else if (name == "pieces-found-by-walk")
    {
        fixed("calls to the server on lossier paths taken in slower frames");
        for (const uint64_t seed : {29243, 81316})
            mixes.push_back(MakeMix(seed, kinds));
        fixed("calls on lossy paths taken in slow frames");
    }
    else if (name == "send-pass-per-event")
    {
        fixed("tiny calls to the server beside more quiet connections");
        fixed("tiny calls to the server beside quiet connections");
    }
    else if (name == "rule-read-at-frame-end")
        for (const uint64_t seed : {118707, 119771, 111178})
            mixes.push_back(MakeMix(seed, kinds));
    else if (name == "handshake-untimed")
        for (const uint64_t seed : {301608, 114084, 306277})
            mixes.push_back(MakeMix(seed, kinds));
    else if (name == "resent-swept")
    {
        fixed("a flood to all read just above the floor");
        mixes.push_back(MakeMix(60010, kinds));
    }
    else if (name == "awaited-copies-at-once")
        mixes.push_back(MakeMix(80294, kinds));
    else if (name == "service-fills-every-window")
        fixed("destructions of views nobody holds");
    else if (name == "window-by-bytes")
    {
        fixed("a floor reader behind a short queue");
        mixes.push_back(MakeMix(19, kinds));
    }
    ASSERT_FALSE(mixes.empty()) << entry.name << " has no mix kept for it";
    std::string found;
    size_t passed = 0;
    for (const Mix& mix : mixes)
    {
        {
            const ScopedNetworkFault none("");
            if (!RunMix(mix, kinds).failure.empty())
            {
                ++passed;
                continue;
            }
        }
        const ScopedNetworkFault fault(entry.name);
        const RunResult run = RunMix(mix, kinds);
        if (!run.failure.empty())
        {
            found = mix.name + ": " + run.failure;
            break;
        }
    }
    std::printf("[ below    ] %s: %s (%zu passed over)\n", entry.name,
                found.empty() ? "not found" : found.substr(0, 300).c_str(), passed);
    EXPECT_FALSE(found.empty()) << entry.what << ": not found in " << mixes.size() << " mixes";
}

INSTANTIATE_TEST_SUITE_P(ServerModel, TheSearchFindsBelowTheCore, testing::ValuesIn(kTransportFaults), FaultTestName);
