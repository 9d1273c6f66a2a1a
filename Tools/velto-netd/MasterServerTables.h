#pragma once
// The stand-in master server's tables, without sockets: one table per game
// type, one row per registered host. Requests arrive as whole packets from a
// sender; each answer is the packets to send back to that sender.
//
// A reply row carries 13 cells: the server's own four (row identifier, owner
// address, owner port, updates received), the eight host columns in order,
// then the row identifier as text.

#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// What one host, however it floods, may keep in the tables; far above what a
// real game reaches (an engine keeps one row for the server it registers).
// A game type's rows stay within what one reply carries to an engine, which
// lists at most 1,000 hosts; with cells at their caps that reply is well
// within the kit's largest packet. A registration past a cap is dropped
// without an answer.
constexpr size_t kMaxRowsPerHost = 16;
constexpr size_t kMaxRowsPerGameType = 500;
constexpr size_t kMaxGameTypes = 1000;
constexpr size_t kMaxGameTypeBytes = 128;
// A text cell's bytes (game name, comment) and a binary cell's (the address
// block: an engine sends at most 10 addresses of 16 bytes).
constexpr size_t kMaxTextCellBytes = 512;
constexpr size_t kMaxBinaryCellBytes = 256;

// The host row's columns as a registering host sends them, in order.
extern const DatabaseColumn kMasterServerHostColumns[8];

// What the stand-in does to a host-list reply, so that clients meet replies
// another server might send.
enum class HostListMalformation
{
    kNone,
    kAddressBlockOf20, // the first row's address block gains 4 bytes
    kNoGameName, // the first row has no game name
    kTruncated, // the reply loses its last 3 bytes
};

class MasterServerTables
{
public:
    // Requests must carry `password` when it is not empty (else 80).
    explicit MasterServerTables(std::string password = {}) : m_Password(std::move(password)) {}

    std::vector<std::vector<uint8_t>> Handle(const uint8_t* data, size_t length, const SystemAddress& sender);
    // A host that left: its rows go with it.
    void RemoveRowsOf(const SystemAddress& owner);
    size_t RowCount(const std::string& gameType) const;
    // Every table's rows that `owner` registered.
    size_t RowsOf(const SystemAddress& owner) const;
    // The next host-list replies, one each, in order; later ones are whole.
    void SetMalformations(std::deque<HostListMalformation> malformations)
    {
        m_Malformations = std::move(malformations);
    }

private:
    struct Row
    {
        SystemAddress owner;
        uint32_t updates = 0;
        DatabaseCell cells[8];
    };
    std::vector<std::vector<uint8_t>> Update(const DatabaseUpdateRow& request, const SystemAddress& sender);
    std::vector<uint8_t> Query(const DatabaseQueryTable& request);

    std::string m_Password;
    std::map<std::string, std::map<uint32_t, Row>> m_Tables;
    uint32_t m_NextIdentifier = 1;
    std::deque<HostListMalformation> m_Malformations;
};
