#pragma once
// File modes that bind this thread even when the tests run as root: while a
// FileModesBind lives, the thread's effective capabilities lack the two that
// pass over file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a file of
// mode 0 cannot be opened, as for any other user; they are put back after.
// Capabilities belong to each thread: other threads keep theirs, and a thread
// started meanwhile takes the reduced set. Without root it changes nothing.
#include "Runtime/Utilities/NonCopyable.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

class FileModesBind : private NonCopyable
{
public:
    FileModesBind()
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        m_Saved = ::syscall(SYS_capget, &header, m_Data) == 0;
        if (!m_Saved)
            return;
        __user_cap_data_struct reduced[2] = {m_Data[0], m_Data[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header, reduced);
    }
    ~FileModesBind()
    {
        if (!m_Saved)
            return;
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_Data);
    }

    // Whether a file of mode 0 at PATH is refused here (the tests that need it
    // skip where it is not, such as a file system that ignores modes).
    static bool RefusesModeZero(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return true;
        ::close(fd);
        return false;
    }

    // Whether a new file can be made in the folder at PATH here (the tests
    // that need a folder refusing one skip where it does not).
    static bool TakesNewFiles(const std::string& path)
    {
        const std::string probe = path + "/.takes-new-files";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }

private:
    __user_cap_data_struct m_Data[2] = {};
    bool m_Saved = false;
};
