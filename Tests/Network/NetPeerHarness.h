#pragma once
// The harness of the engine tests: velto-netpeer processes driven by line
// commands over pipes, stepped in turn in loops bounded by frame counts.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef VELTO_NETPEER_PATH
#error "VELTO_NETPEER_PATH names the velto-netpeer program"
#endif
#ifndef VELTO_NET_VIEWS_FOLDER
#error "VELTO_NET_VIEWS_FOLDER names the net-views player folder"
#endif

// The program the environment variable names (the sanitized builds), else
// the one built beside the tests.
inline std::string HarnessProgram(const char* variable, const char* built)
{
    const char* named = std::getenv(variable);
    return named && *named ? named : built;
}

// Starts `arguments` (the program first) with its standard input and output
// on pipes: the pid (-1 when no pipe could be made), the write end of its
// input and the read end of its output.
inline pid_t StartPiped(std::vector<std::string> arguments, int& input, int& output)
{
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    return pid;
}

class NetPeerProcess
{
public:
    explicit NetPeerProcess(const std::string& name, std::vector<std::string> extra = {}) : m_Name(name)
    {
        std::vector<std::string> arguments = {HarnessProgram("VELTO_NETPEER", VELTO_NETPEER_PATH),
                                              "--data",
                                              VELTO_NET_VIEWS_FOLDER,
                                              "--connect-attempts",
                                              "4",
                                              "--connect-interval",
                                              "100"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // An engine that dies (a sanitizer's report ends it) fails the case
        // through its closed pipes rather than ending the test program.
        std::signal(SIGPIPE, SIG_IGN);
        int input = -1;
        int output = -1;
        m_Pid = StartPiped(std::move(arguments), input, output);
        if (m_Pid < 0)
            return;
        m_In = fdopen(input, "w");
        m_Out = fdopen(output, "r");
        m_Ready = ReadUntil("ready");
    }

    ~NetPeerProcess() { Quit(); }

    // Ends the engine through the player's terminate path; what it prints
    // until it exits joins the transcript.
    void Quit()
    {
        if (m_In)
        {
            std::fputs("quit\n", m_In);
            std::fclose(m_In);
            m_In = nullptr;
        }
        if (m_Out)
        {
            while (ReadLine())
                m_Transcript += m_Line + "\n";
            std::fclose(m_Out);
            m_Out = nullptr;
        }
        if (m_Pid > 0)
            waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

    bool IsReady() const { return m_Ready; }
    pid_t Pid() const { return m_Pid; }

    // Sends a command and collects its lines up to "ok".
    std::vector<std::string> Run(const std::string& command)
    {
        Start(command);
        return Finish();
    }
    // Sends a command without waiting for it: Finish collects its lines (the
    // process runs it meanwhile).
    void Start(const std::string& command)
    {
        if (!m_In)
            return;
        std::fprintf(m_In, "%s\n", command.c_str());
        std::fflush(m_In);
    }
    std::vector<std::string> Finish()
    {
        std::vector<std::string> lines;
        if (!m_In)
            return lines;
        while (ReadLine() && m_Line != "ok")
        {
            lines.push_back(m_Line);
            m_Transcript += m_Line + "\n";
        }
        return lines;
    }

    // The value after `prefix` on the command's line that starts with it.
    static std::string ValueAfter(const std::vector<std::string>& lines, const std::string& prefix)
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        return {};
    }

    bool Saw(const std::string& text) const { return m_Transcript.find(text) != std::string::npos; }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (size_t at = m_Transcript.find(text); at != std::string::npos; at = m_Transcript.find(text, at + 1))
            ++n;
        return n;
    }
    const std::string& Transcript() const { return m_Transcript; }
    const std::string& Name() const { return m_Name; }

    // Ends the process at once, as a crash would.
    void Kill()
    {
        if (m_Pid <= 0)
            return;
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        if (m_In)
            std::fclose(m_In);
        m_In = nullptr;
        if (m_Out)
            std::fclose(m_Out);
        m_Out = nullptr;
    }

private:
    bool ReadLine()
    {
        char buffer[4096];
        if (!m_Out || !std::fgets(buffer, sizeof(buffer), m_Out))
            return false;
        m_Line = buffer;
        while (!m_Line.empty() && (m_Line.back() == '\n' || m_Line.back() == '\r'))
            m_Line.pop_back();
        return true;
    }
    bool ReadUntil(const std::string& line)
    {
        while (ReadLine())
        {
            if (m_Line == line)
                return true;
            m_Transcript += m_Line + "\n";
        }
        return false;
    }

    std::string m_Name;
    pid_t m_Pid = -1;
    FILE* m_In = nullptr;
    FILE* m_Out = nullptr;
    std::string m_Line;
    std::string m_Transcript;
    bool m_Ready = false;
};

// Steps the peers a few frames each, in turn, until `done` or `rounds` run out.
template <class Done>
bool StepUntil(std::vector<NetPeerProcess*> peers, int rounds, Done done)
{
    for (int round = 0; round < rounds; ++round)
    {
        if (done())
            return true;
        for (NetPeerProcess* peer : peers)
            peer->Run("frames 2");
    }
    return done();
}

inline int StartServer(NetPeerProcess& server, const std::string& command)
{
    const std::string port = NetPeerProcess::ValueAfter(server.Run(command), "port ");
    return port.empty() ? -1 : std::atoi(port.c_str());
}
