#include "Tests/Web/TestHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace
{
// One accepted connection, plain or TLS.
class Connection
{
public:
    Connection(int fd, SSL_CTX* context) : m_FD(fd)
    {
        if (context)
        {
            m_SSL = SSL_new(context);
            SSL_set_fd(m_SSL, fd);
            m_Ok = SSL_accept(m_SSL) == 1;
        }
    }
    ~Connection()
    {
        if (m_SSL)
        {
            if (m_Ok)
                SSL_shutdown(m_SSL);
            SSL_free(m_SSL);
        }
        close(m_FD);
    }
    bool Ok() const { return m_Ok; }

    long Read(char* buffer, size_t size)
    {
        if (m_SSL)
            return SSL_read(m_SSL, buffer, static_cast<int>(size));
        return recv(m_FD, buffer, size, 0);
    }
    bool Write(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            long n = m_SSL ? SSL_write(m_SSL, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                           : send(m_FD, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_FD;
    SSL* m_SSL = nullptr;
    bool m_Ok = true;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

TestHTTPServer::TestHTTPServer(const std::string& certificateFile, const std::string& keyFile)
{
    if (!certificateFile.empty())
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate_file(context, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        {
            SSL_CTX_free(context);
            return;
        }
        m_TLS = context;
    }
    m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listen, 16) != 0 || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(m_Wake) != 0 || pipe2(m_GateWake, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
}

TestHTTPServer::~TestHTTPServer()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    const char byte = 0;
    for (int fd : {m_Wake[1], m_GateWake[1]})
        if (fd >= 0)
        {
            [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
        }
    if (m_Thread.joinable())
        m_Thread.join();
    for (int fd : {m_Listen, m_Wake[0], m_Wake[1], m_GateWake[0], m_GateWake[1]})
        if (fd >= 0)
            close(fd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_TLS));
}

std::string TestHTTPServer::URL(const std::string& path) const
{
    return std::string(m_TLS ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_Port) + path;
}

void TestHTTPServer::Route(const std::string& target, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Routes[target] = std::move(handler);
}

void TestHTTPServer::Route(const std::string& target, const TestHTTPResponse& response)
{
    Route(target, [response](const TestHTTPRequest&) { return response; });
}

void TestHTTPServer::OpenGate()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_GateOpenings;
    }
    if (m_GateWake[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] ssize_t written = write(m_GateWake[1], &byte, 1);
    }
}

std::vector<TestHTTPRequest> TestHTTPServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

int TestHTTPServer::CountRequests(const std::string& target)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(
        std::count_if(m_Requests.begin(), m_Requests.end(),
                      [&target](const TestHTTPRequest& request) { return request.target == target; }));
}

int TestHTTPServer::CountUnanswered()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Unanswered;
}

bool TestHTTPServer::WaitForRequests(const std::string& target, int count, int boundMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Seen.wait_for(lock, std::chrono::milliseconds(boundMilliseconds), [this, &target, count] {
        return std::count_if(m_Requests.begin(), m_Requests.end(),
                             [&target](const TestHTTPRequest& request) { return request.target == target; }) >= count;
    });
}

bool TestHTTPServer::WaitForUnanswered(int count, int boundMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Seen.wait_for(lock, std::chrono::milliseconds(boundMilliseconds),
                           [this, count] { return m_Unanswered >= count; });
}

void TestHTTPServer::NoteUnanswered()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Unanswered;
    }
    m_Seen.notify_all();
}

bool TestHTTPServer::WaitAtGate(int fd)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Stopping)
                return false;
            if (m_GateOpenings > 0)
            {
                --m_GateOpenings;
                return true;
            }
        }
        // Only the hang-up is asked for: bytes the client sends do not end the
        // wait. A negative descriptor is not watched at all.
        pollfd fds[2] = {{fd, POLLRDHUP, 0}, {m_GateWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN)
        {
            char drained[64];
            while (read(m_GateWake[0], drained, sizeof(drained)) > 0)
            {
            }
        }
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))
        {
            NoteUnanswered();
            return false;
        }
    }
}

void TestHTTPServer::Serve()
{
    for (;;)
    {
        pollfd fds[2] = {{m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN)
        {
            int fd = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                ServeConnection(fd);
        }
    }
}

void TestHTTPServer::ServeConnection(int fd)
{
    Connection connection(fd, static_cast<SSL_CTX*>(m_TLS));
    if (!connection.Ok())
        return;

    // The request: header lines, then as many body bytes as announced.
    std::string received;
    size_t headerEnd;
    char buffer[4096];
    while ((headerEnd = received.find("\r\n\r\n")) == std::string::npos)
    {
        long n = connection.Read(buffer, sizeof(buffer));
        if (n <= 0)
            return;
        received.append(buffer, static_cast<size_t>(n));
    }
    TestHTTPRequest request;
    size_t lineEnd = received.find("\r\n");
    const std::string requestLine = received.substr(0, lineEnd);
    const size_t firstSpace = requestLine.find(' ');
    const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    size_t position = lineEnd + 2;
    while (position < headerEnd)
    {
        size_t end = received.find("\r\n", position);
        const std::string line = received.substr(position, end - position);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
        {
            size_t valueStart = line.find_first_not_of(' ', colon + 1);
            request.headers[Lower(line.substr(0, colon))] =
                valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        }
        position = end + 2;
    }
    const size_t bodyLength =
        request.HasHeader("content-length")
            ? static_cast<size_t>(std::strtoull(request.Header("content-length").c_str(), nullptr, 10))
            : 0;
    request.body = received.substr(headerEnd + 4);
    while (request.body.size() < bodyLength)
    {
        long n = connection.Read(buffer, sizeof(buffer));
        if (n <= 0)
            return;
        request.body.append(buffer, static_cast<size_t>(n));
    }

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(request);
        auto route = m_Routes.find(request.target);
        if (route != m_Routes.end())
            handler = route->second;
    }
    m_Seen.notify_all();
    TestHTTPResponse response;
    if (handler)
        response = handler(request);
    else
    {
        response = TestHTTPResponse::Body("no such page");
        response.status = 404;
        response.reason = "Not Found";
    }

    size_t total = 0;
    for (const std::string& part : response.parts)
        total += part.size();
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.sendLength)
        head += "Content-Length: " +
                std::to_string(response.announcedLength >= 0 ? static_cast<unsigned long long>(response.announcedLength)
                                                             : total) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!connection.Write(head))
        return NoteUnanswered();
    for (size_t i = 0; i < response.parts.size(); ++i)
    {
        if (i > 0 && !WaitAtGate(response.endOnHangUp ? fd : -1))
            return;
        if (!connection.Write(response.parts[i]))
            return NoteUnanswered();
    }
}

bool MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile)
{
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                keyFile + "' -out '" + certificateFile + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
