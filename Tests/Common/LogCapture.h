#pragma once
// Collects log entries through the script log callback while in scope.
#include "Runtime/Utilities/LogAssert.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        LogType type;
        // The stamp's time when the line was written (0 without one).
        double time = 0.0;
    };

    explicit LogCapture(bool anyThread = true)
    {
        Instance() = this;
        SetScriptLogCallback(&LogCapture::Callback, anyThread);
    }
    ~LogCapture()
    {
        SetScriptLogCallback(nullptr, false);
        Instance() = nullptr;
    }

    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    // How many entries hold `text` anywhere in their message.
    int Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int n = 0;
        for (const Entry& e : m_Entries)
            n += e.message.find(text) != std::string::npos;
        return n;
    }
    // Each entry from now on is stamped with what `stamp` returns.
    void SetStamp(std::function<double()> stamp)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stamp = std::move(stamp);
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries.size();
    }

private:
    static LogCapture*& Instance()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void Callback(const std::string& message, const std::string&, LogType type)
    {
        LogCapture* self = Instance();
        if (!self)
            return;
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Entries.push_back({message, type, self->m_Stamp ? self->m_Stamp() : 0.0});
    }

    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
    std::function<double()> m_Stamp;
};
