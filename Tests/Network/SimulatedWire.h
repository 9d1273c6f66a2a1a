#pragma once
// A network below ENet, inside the program: ENet's shared library calls its
// socket and time functions through its own symbols, and a program that
// defines and exports them (SimulatedWire.cpp) takes them over. Datagrams
// cross simulated paths on a clock the program moves: nothing touches a
// real socket or waits, and ENet's own retransmissions, time-outs and
// throttle run on that clock. A program links this file only when all of
// its ENet hosts are to run on the wire.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace simulated_wire
{
// One direction between two hosts (addresses as ENet holds them, in network
// order).
struct Path
{
    // Propagation, and up to this much more at random (datagrams may then
    // overtake one another).
    double oneWaySeconds = 0.0;
    double jitterSeconds = 0.0;
    // The chance that a datagram is lost on the way.
    double loss = 0.0;
    // A bottleneck: its rate (0: none) and the drop-tail queue ahead of it.
    double bytesPerSecond = 0.0;
    size_t queueBytes = 64 * 1024;
};

// What crossed a path (in wire bytes: a datagram and its IP and UDP headers).
struct PathRecord
{
    uint64_t datagrams = 0;
    uint64_t bytes = 0;
    uint64_t lost = 0;
    uint64_t dropped = 0;
    // The most its bottleneck's queue held (wire bytes), a datagram joining it
    // counted.
    size_t mostQueued = 0;
};

// What a datagram costs on a link beside its payload.
constexpr size_t kHeaderBytes = 28;

// Forgets every socket, path and datagram; the clock starts at 0 and the
// random draws from `seed`.
void Reset(uint64_t seed);
// The wire's clock, in seconds; ENet reads it in milliseconds.
double Now();
void Advance(double seconds);
// Paths not set are instant and lossless.
void SetPath(uint32_t fromHost, uint32_t toHost, const Path& path);
PathRecord GetRecord(uint32_t fromHost, uint32_t toHost);
// The next `datagrams` sent on that path are lost.
void LoseNext(uint32_t fromHost, uint32_t toHost, size_t datagrams);
// Datagrams on their way, queued or in flight, to any socket, or waiting
// there to be read.
size_t CountInFlight();
// From now until Reset: each socket's receive buffer holds what its owner
// asked of it (ENet's option), twice that as Linux keeps, each datagram
// counted with the kernel's bookkeeping; what arrives at a full one is
// dropped. Otherwise a socket holds whatever arrives.
void ModelReceiveBuffers(bool modelled);
// Datagrams dropped at the full receive buffer of the socket bound there.
uint64_t CountReceiveBufferDrops(uint32_t host, uint16_t port);
// Sockets open on the wire (none: the program's ENet is not on it).
size_t CountSockets();
// A digest of every datagram sent since Reset: when, between which addresses,
// and its bytes. Two runs that behave alike on the wire have the same one.
uint64_t Digest();
// A datagram as a socket sends it (`received` false: whatever then becomes
// of it) or as a socket takes it (true). Addresses as ENet holds them.
struct Seen
{
    uint32_t fromHost = 0;
    uint16_t fromPort = 0;
    uint32_t toHost = 0;
    uint16_t toPort = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool received = false;
};
// Told of every datagram sent and taken until Reset (none: nobody is told).
void SetObserver(std::function<void(const Seen&)> observer);

// The address a socket bound to no host answers from.
constexpr uint32_t kLoopbackHost = 0x0100007Fu; // 127.0.0.1 in network order
} // namespace simulated_wire
