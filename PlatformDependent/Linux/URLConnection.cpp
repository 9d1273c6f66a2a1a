#include "PlatformDependent/Linux/URLConnection.h"

#include "PlatformDependent/Linux/RunLoop.h"
#include "Runtime/Utilities/LogAssert.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

namespace
{
// The phone's transport gives up on a connection that stays silent this long.
constexpr long kIdleTimeoutSeconds = 60;
constexpr long kMaxRedirects = 16;
constexpr const char* kAllowedProtocols = "http,https";
// A poll that waits for connects looks again at least this often.
constexpr int kConnectWaitMilliseconds = 100;

bool SameHeaderName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsHeaderText(const std::string& text, bool isName)
{
    for (char c : text)
    {
        if (c == '\r' || c == '\n' || c == '\0' || (isName && (c == ':' || c == ' ' || c == '\t')))
            return false;
    }
    return !isName || !text.empty();
}

struct Transfer
{
    CURL* easy = nullptr;
    std::shared_ptr<URLConnectionDelegate> delegate;
    curl_slist* headers = nullptr;
    std::vector<uint8_t> body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Reason phrase of the latest status line.
    std::string reason;
    bool responseDelivered = false;
    // No further delegate calls; removed at the end of the poll.
    bool ended = false;
    // Set when the handle could not be made ready; reported at the next poll.
    std::string startError;
};

class Transport : public RunLoopSource
{
public:
    Transport()
    {
        // With signals off (NOSIGNAL: transfers never touch signal handlers),
        // a TLS write to a peer that hung up would raise SIGPIPE and end the
        // process: ignore it unless someone already handles it.
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_Multi = curl_multi_init();
        AddRunLoopSource(this);
    }

    bool RunPending() override { return Poll(); }

    void Start(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);
    bool Poll();
    void Wait(int timeoutMilliseconds)
    {
        if (m_Transfers.empty() || !m_Multi)
            return;
        int ready = 0;
        curl_multi_poll(m_Multi, nullptr, 0, timeoutMilliseconds, &ready);
    }
    int GetActiveCount() const { return static_cast<int>(m_Transfers.size()); }

    std::string m_CAFile;
    bool m_WaitForConnect = false;

private:
    static size_t WriteCallback(char* bytes, size_t size, size_t count, void* userData);
    static size_t HeaderCallback(char* bytes, size_t size, size_t count, void* userData);
    // The response, once: false when the delegate cancelled.
    bool DeliverResponse(Transfer& transfer);
    // curl's turn: transfers what it can and completes the transfers that ended.
    void Perform();
    // A transfer still resolving its host or connecting to it.
    bool IsAnyConnecting();
    void Complete(Transfer& transfer, CURLcode result);
    void Remove(Transfer& transfer);

    CURLM* m_Multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> m_Transfers;
    // A delegate was called during the current poll.
    bool m_Handled = false;
};

Transport& GetTransport()
{
    // Never destroyed: a transfer may still be open when the process exits.
    static Transport* transport = new Transport();
    return *transport;
}

bool Transport::DeliverResponse(Transfer& transfer)
{
    transfer.responseDelivered = true;
    URLResponse response;
    long code = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.statusCode = static_cast<int32_t>(code);
    response.reasonPhrase = transfer.reason;
    response.expectedContentLength = length;
    m_Handled = true;
    return transfer.delegate->DidReceiveResponse(response);
}

size_t Transport::WriteCallback(char* bytes, size_t size, size_t count, void* userData)
{
    Transfer& transfer = *static_cast<Transfer*>(userData);
    Transport& transport = GetTransport();
    const size_t length = size * count;
    // Anything but the full length makes curl abort the transfer.
    if (transfer.ended)
        return 0;
    if (transfer.delegate->IsAbandoned())
    {
        transfer.ended = true;
        return 0;
    }
    if (!transfer.responseDelivered && !transport.DeliverResponse(transfer))
    {
        transfer.ended = true;
        return 0;
    }
    if (length == 0)
        return 0;
    transport.m_Handled = true;
    if (!transfer.delegate->DidReceiveData(reinterpret_cast<const uint8_t*>(bytes), length))
    {
        transfer.ended = true;
        return 0;
    }
    return length;
}

size_t Transport::HeaderCallback(char* bytes, size_t size, size_t count, void* userData)
{
    Transfer& transfer = *static_cast<Transfer*>(userData);
    const size_t length = size * count;
    std::string line(bytes, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // "HTTP/1.1 404 Not Found": a new response begins (redirects and
    // authentication challenges come before the final one).
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        transfer.reason.clear();
        size_t code = line.find(' ');
        if (code != std::string::npos)
        {
            size_t reason = line.find(' ', code + 1);
            if (reason != std::string::npos)
                transfer.reason = line.substr(reason + 1);
        }
    }
    return length;
}

void Transport::Start(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->delegate = std::move(delegate);
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    if (!easy || !m_Multi)
    {
        transfer->startError = "The request could not be made.";
        m_Transfers.push_back(std::move(transfer));
        return;
    }

    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transport::WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transport::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

    CURLcode status = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    if (status == CURLE_OK)
        status = curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    if (status == CURLE_OK)
        status = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kIdleTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kIdleTimeoutSeconds);

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_CAFile.empty())
    {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_CAFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

    if (!request.user.empty() || !request.password.empty())
    {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
        // More than one method: curl asks without credentials first and
        // answers the server's challenge with the best method it offers.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }

    // Header lines, a later name replacing an earlier one. The body's length
    // is always the transport's own.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headers)
    {
        if (!IsHeaderText(name, true) || !IsHeaderText(value, false))
        {
            ErrorString(FormatString("Header '%s' dropped: it cannot be sent as a header line.", name.c_str()));
            continue;
        }
        if (SameHeaderName(name, "Content-Length"))
            continue;
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&name = name](const auto& entry) { return SameHeaderName(entry.first, name); });
        if (same != headers.end())
            same->second = value;
        else
            headers.emplace_back(name, value);
    }
    if (request.post)
    {
        transfer->body = request.body;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
        // The phone sends the body at once; no interim "100 Continue" round.
        if (std::none_of(headers.begin(), headers.end(),
                         [](const auto& entry) { return SameHeaderName(entry.first, "Expect"); }))
            headers.emplace_back("Expect", "");
    }
    for (const auto& [name, value] : headers)
    {
        // "Name;" is curl's form of a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (SameHeaderName(name, "Expect") && value.empty())
            line = "Expect:";
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    if (transfer->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    if (status != CURLE_OK)
        transfer->startError = curl_easy_strerror(status);
    else if (curl_multi_add_handle(m_Multi, easy) != CURLM_OK)
        transfer->startError = "The request could not be made.";
    m_Transfers.push_back(std::move(transfer));
}

void Transport::Complete(Transfer& transfer, CURLcode result)
{
    if (transfer.ended)
        return;
    transfer.ended = true;
    if (transfer.delegate->IsAbandoned())
        return;
    m_Handled = true;
    if (result == CURLE_OK)
    {
        if (!transfer.responseDelivered && !DeliverResponse(transfer))
            return;
        transfer.delegate->DidFinishLoading();
        return;
    }
    const char* description = transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl_easy_strerror(result);
    transfer.delegate->DidFailWithError(description);
}

void Transport::Remove(Transfer& transfer)
{
    if (transfer.easy)
    {
        curl_multi_remove_handle(m_Multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
}

void Transport::Perform()
{
    int running = 0;
    curl_multi_perform(m_Multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_Multi, &left))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer)
            Complete(*transfer, message->data.result);
    }
}

bool Transport::IsAnyConnecting()
{
    for (const std::unique_ptr<Transfer>& transfer : m_Transfers)
    {
        // Only transfers curl is running; an answer means it has connected.
        if (transfer->ended || !transfer->startError.empty() || !transfer->easy || transfer->responseDelivered)
            continue;
        curl_off_t connected = 0;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0)
            return true;
    }
    return false;
}

bool Transport::Poll()
{
    m_Handled = false;
    // A delegate may start connections while it is called: walk by index over
    // the transfers there were.
    const size_t count = m_Transfers.size();
    for (size_t i = 0; i < count; ++i)
    {
        Transfer& transfer = *m_Transfers[i];
        if (transfer.ended)
            continue;
        if (transfer.delegate->IsAbandoned())
            transfer.ended = true;
        else if (!transfer.startError.empty())
        {
            transfer.ended = true;
            m_Handled = true;
            transfer.delegate->DidFailWithError(transfer.startError.c_str());
        }
    }

    if (m_Multi && !m_Transfers.empty())
    {
        Perform();
        while (m_WaitForConnect && IsAnyConnecting())
        {
            int ready = 0;
            curl_multi_poll(m_Multi, nullptr, 0, kConnectWaitMilliseconds, &ready);
            Perform();
        }
    }

    bool removed = false;
    for (size_t i = 0; i < m_Transfers.size();)
    {
        if (m_Transfers[i]->ended)
        {
            Remove(*m_Transfers[i]);
            m_Transfers.erase(m_Transfers.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
        else
            ++i;
    }
    return m_Handled || removed;
}
} // namespace

void StartURLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate)
{
    if (delegate)
        GetTransport().Start(request, std::move(delegate));
}

bool PollURLConnections()
{
    return GetTransport().Poll();
}

void WaitForURLConnectionActivity(int timeoutMilliseconds)
{
    GetTransport().Wait(timeoutMilliseconds);
}

int GetActiveURLConnectionCount()
{
    return GetTransport().GetActiveCount();
}

void SetURLConnectionsWaitForConnect(bool wait)
{
    GetTransport().m_WaitForConnect = wait;
}

void SetURLConnectionCAFile(const std::string& path)
{
    GetTransport().m_CAFile = path;
}

std::string GetURLConnectionCAFile()
{
    return GetTransport().m_CAFile;
}
