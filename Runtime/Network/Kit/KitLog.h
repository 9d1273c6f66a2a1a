#pragma once
// Where the networking kit's own log lines go. By default the core's log; the
// engine's network manager routes them through its gated log functions and
// the stand-in servers print them.

#include <string>

enum class KitLogLevel
{
    kError,
    kInfo,
    kDebug,
};

typedef void (*KitLogSink)(KitLogLevel level, const std::string& message);

// Null restores the core's log.
void SetKitLogSink(KitLogSink sink);
void KitLog(KitLogLevel level, const std::string& message);
