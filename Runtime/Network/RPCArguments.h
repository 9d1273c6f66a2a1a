#pragma once
// The arguments of a script's remote call, read from the call stream in the
// order and kinds of the method's parameters. Every tree compiles this part:
// the managed side only maps parameter types to kinds and turns the values
// read here into managed arguments.
//
// The stream is a peer's: every count and length is checked against the
// unread bits before it sizes anything, so no value takes more memory than
// the frame holds.

#include "Runtime/Network/Kit/NetworkIdentifiers.h"

#include <cstddef>
#include <cstdint>

class BitStream;
class TempBlockList;

enum class RPCParameterKind : uint8_t
{
    kBool,
    kInt,
    kFloat,
    kString,
    kByteArray,
    kNetworkPlayer,
    kNetworkViewID,
    kVector3,
    kQuaternion,
    // Reads nothing: the call's own time stamp, sender and view.
    kMessageInfo,
    kUnsupported,
};

// The bytes a value of the kind takes in the scratch blocks.
constexpr size_t kRPCArgumentBlockSize = 1024;

// One value read. `value` points into the scratch blocks at the value in the
// form a managed value type has it (bool one byte, int and float 4, a view
// ID 12, Vector3 12, Quaternion 16 as x, y, z, w, the message info 24); a
// string or byte array is `size` bytes there (UTF-8 text without a
// terminator; a string that could not be decoded has `value` null).
// Plain, so that a call's array of them costs nothing to set up: the reader
// fills every one it is given.
struct RPCArgument
{
    RPCParameterKind kind;
    void* value;
    size_t size;
};

struct RPCArgumentsResult
{
    // Every read succeeded.
    bool ok = true;
    // A parameter had a kind no value can be read for.
    bool mismatched = false;
};

// Reads `count` arguments of `kinds` into `out` (room for `count`). An
// unsupported kind marks the call mismatched and the walk goes on with the
// next parameter; a failed read clears ok and leaves the rest unread.
RPCArgumentsResult ReadRPCArguments(BitStream& stream, const RPCParameterKind* kinds, size_t count,
                                    const NetworkMessageInfo& info, TempBlockList& values, RPCArgument* out);
