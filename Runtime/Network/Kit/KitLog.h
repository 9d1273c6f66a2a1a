#pragma once
// Where the networking kit's own log lines go. By default the core's log; the
// engine's network manager routes them through its gated log functions and
// the stand-in servers print them.

#include "Runtime/Network/Kit/SystemAddress.h"

#include <string>

enum class KitLogLevel
{
    kError,
    kInfo,
    kDebug,
};

typedef void (*KitLogSink)(KitLogLevel level, const std::string& message);

// Whether one more line of `level` about the doing of the remote peer at
// `about` may be logged (the engine budgets such lines by address).
typedef bool (*KitLogGate)(KitLogLevel level, const SystemAddress& about);

// Null restores the core's log.
void SetKitLogSink(KitLogSink sink);
// Null lets every line through.
void SetKitLogGate(KitLogGate gate);
void KitLog(KitLogLevel level, const std::string& message);
// A line about what the remote peer at `about` did, through the gate.
void KitLogAbout(KitLogLevel level, const SystemAddress& about, const std::string& message);
