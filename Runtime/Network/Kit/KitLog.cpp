/*
 * Sends kit log lines to one process-wide sink, with an optional gate in front of those about a
 * remote peer.
 */
#include "Runtime/Network/Kit/KitLog.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
void LogToCore(KitLogLevel level, const std::string& message)
{
    const uint32_t mode = level == KitLogLevel::kError ? kLogEngineError : kLogEngineInfo;
    LogMessageString(message, 0, __FILE__, __LINE__, mode, 0, 0);
}

KitLogSink gKitLogSink = &LogToCore;
KitLogGate gKitLogGate = nullptr;
} // namespace

void SetKitLogSink(KitLogSink sink)
{
    // Falling back here keeps the sink from ever being null, which is why KitLog and KitLogAbout
    // call it without a check.
    gKitLogSink = sink ? sink : &LogToCore;
}

void KitLog(KitLogLevel level, const std::string& message)
{
    gKitLogSink(level, message);
}

void SetKitLogGate(KitLogGate gate)
{
    gKitLogGate = gate;
}

void KitLogAbout(KitLogLevel level, const SystemAddress& about, const std::string& message)
{
    if (gKitLogGate == nullptr || gKitLogGate(level, about))
        gKitLogSink(level, message);
}
