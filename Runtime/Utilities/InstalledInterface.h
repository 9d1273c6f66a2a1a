#pragma once
// The one implementation of an interface that a later subsystem (or a test)
// installs, answering a default until then. Installing null restores the
// default. Reads are atomic, so other threads may call through an
// implementation installed at start-up.

#include <atomic>

template <class Interface>
class InstalledInterface
{
public:
    typedef Interface& (*DefaultGetter)();

    constexpr InstalledInterface() : m_GetDefault(&DoNothingDefault) {}
    explicit constexpr InstalledInterface(DefaultGetter getDefault) : m_GetDefault(getDefault) {}

    void Install(Interface* implementation) { m_Installed.store(implementation, std::memory_order_release); }

    Interface& Get() const
    {
        Interface* installed = m_Installed.load(std::memory_order_acquire);
        return installed != nullptr ? *installed : m_GetDefault();
    }

private:
    // The interface's own methods are the defaults: they do nothing.
    static Interface& DoNothingDefault()
    {
        static Interface instance;
        return instance;
    }

    std::atomic<Interface*> m_Installed{nullptr};
    DefaultGetter m_GetDefault;
};
