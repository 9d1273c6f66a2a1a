#pragma once
// A small HTTP/1.1 server for the web-request tests, on 127.0.0.1 with a port
// the system picks; with a certificate and key it speaks TLS. One connection
// at a time, each closed after its response. A response may come in parts:
// between two parts the server waits until the test opens the gate, so a test
// sees exactly what has arrived at each step; a response may end its wait
// when the client hangs up. The server counts connections that ended before
// their whole response was written as unanswered.

#include "Runtime/Utilities/NonCopyable.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct TestHTTPRequest
{
    std::string method;
    std::string target;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;

    bool HasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    std::string Header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct TestHTTPResponse
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    // The body in parts; the gate opens between parts.
    std::vector<std::string> parts;
    // Announce the whole body's length (else the end of the connection ends it).
    bool sendLength = true;
    // Announce this length instead of the body's (-1: the body's).
    long long announcedLength = -1;
    // A client that hangs up while this response waits at the gate ends the
    // wait, without taking an opening; otherwise the wait lasts until an
    // opening, which the gone client then uses up.
    bool endOnHangUp = false;

    static TestHTTPResponse Body(const std::string& body)
    {
        TestHTTPResponse response;
        response.parts.push_back(body);
        return response;
    }
};

class TestHTTPServer : private NonCopyable
{
public:
    typedef std::function<TestHTTPResponse(const TestHTTPRequest&)> Handler;

    // TLS when both files are given.
    explicit TestHTTPServer(const std::string& certificateFile = "", const std::string& keyFile = "");
    ~TestHTTPServer();

    bool IsRunning() const { return m_Port != 0; }
    int Port() const { return m_Port; }
    // "http://127.0.0.1:PORT" + path (https with TLS).
    std::string URL(const std::string& path) const;

    // Exact request target ("/file?x=1"); unknown targets get 404 Not Found.
    void Route(const std::string& target, Handler handler);
    void Route(const std::string& target, const TestHTTPResponse& response);

    // Lets the waiting response send its next part (or the next one to wait pass at once).
    void OpenGate();
    // The requests received so far.
    std::vector<TestHTTPRequest> Requests();
    // Requests received so far for exactly this target.
    int CountRequests(const std::string& target);
    // Connections that ended before their whole response was written.
    int CountUnanswered();
    // Wait until the count reaches `count`; false when `bound` real
    // milliseconds pass first (a failing test ends rather than hangs).
    bool WaitForRequests(const std::string& target, int count, int boundMilliseconds);
    bool WaitForUnanswered(int count, int boundMilliseconds);

private:
    void Serve();
    void ServeConnection(int fd);
    // Until the gate opens: true; false when stopping, or when the client hung
    // up and `fd` (-1: not watched) is watched.
    bool WaitAtGate(int fd);
    void NoteUnanswered();

    int m_Listen = -1;
    int m_Wake[2] = {-1, -1};
    int m_Port = 0;
    void* m_TLS = nullptr;
    std::thread m_Thread;

    std::mutex m_Mutex;
    // Wakes a connection waiting at the gate (an opening, or the stop).
    int m_GateWake[2] = {-1, -1};
    // Signalled on every request and every unanswered connection.
    std::condition_variable m_Seen;
    int m_GateOpenings = 0;
    int m_Unanswered = 0;
    bool m_Stopping = false;
    std::map<std::string, Handler> m_Routes;
    std::vector<TestHTTPRequest> m_Requests;
};

// Makes a self-signed certificate for 127.0.0.1 (and its key) with the openssl
// command; false when the command failed.
bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile);
