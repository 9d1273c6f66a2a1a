#pragma once
// HTTP(S) connections over libcurl's multi interface, owned by the main
// thread: the phone's URL connection as the web requests expect it. A
// connection reports to its delegate (response, data, finished, failed) from
// the main thread's run loop; nothing here blocks unless asked to wait.
//
// Only http and https are spoken, redirects included (followed, as the
// phone's transport does). Server certificates are verified against the
// system's certificate authorities or the configured CA file. A user name and
// password go out only when the server asks for authentication; the method is
// negotiated with the server.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct URLRequest
{
    // Without user information: that goes into user and password.
    std::string url;
    std::string user;
    std::string password;
    // POST with the body; otherwise GET.
    bool post = false;
    std::vector<uint8_t> body;
    // Sent as they stand (a later entry for the same name replaces an
    // earlier one). Names and values that would break the request's header
    // lines (line breaks, NUL, ':' in a name) are dropped.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct URLResponse
{
    int32_t statusCode = 0;
    // From the status line ("Not Found"); empty when the server sent none.
    std::string reasonPhrase;
    // -1 when the server announces no length.
    int64_t expectedContentLength = -1;
};

// The transport keeps a shared reference to its delegate until the connection
// has ended, so the delegate may outlive the object that made the request.
class URLConnectionDelegate
{
public:
    virtual ~URLConnectionDelegate() = default;
    // Main thread, once, before any data: the final response after redirects
    // and authentication. False cancels the connection (no further calls).
    virtual bool DidReceiveResponse(const URLResponse& response) = 0;
    // Main thread, per chunk of the body. False cancels the connection (no further calls).
    virtual bool DidReceiveData(const uint8_t* bytes, size_t length) = 0;
    // Main thread: the last call of a connection that ended well or failed.
    virtual void DidFinishLoading() = 0;
    virtual void DidFailWithError(const char* description) = 0;
    // Any thread may make this true; the main thread then ends the connection
    // at its next poll without calling the delegate again.
    virtual bool IsAbandoned() const = 0;
};

// Main thread. The request goes out at the next poll; a request that cannot
// be made fails there through the delegate.
void StartURLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);

// Main thread: transfers what is pending, reports to the delegates and ends
// finished, cancelled and abandoned connections. True when a delegate was
// called or a connection ended. The run loop calls it through a source that
// the first connection registers.
bool PollURLConnections();
// Main thread: blocks until a connection's socket is ready or the timeout
// passes (at once when there are no connections).
void WaitForURLConnectionActivity(int timeoutMilliseconds);
// Main thread: connections not ended yet.
int GetActiveURLConnectionCount();

// Deterministic runs (the stepped clock): a poll does not return while a
// transfer is still connecting, so whether its host answers or refuses is
// known at the same poll on any machine. curl's connect time-out bounds the
// wait. Main thread; off by default.
void SetURLConnectionsWaitForConnect(bool wait);

// A PEM file of certificate authorities trusted instead of the system's
// (empty: the system's). Applies to connections started afterwards. Main thread.
void SetURLConnectionCAFile(const std::string& path);
std::string GetURLConnectionCAFile();
