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
} // namespace

void SetKitLogSink(KitLogSink sink)
{
    gKitLogSink = sink ? sink : &LogToCore;
}

void KitLog(KitLogLevel level, const std::string& message)
{
    gKitLogSink(level, message);
}
