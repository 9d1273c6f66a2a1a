// Downloads against the suite's own server on 127.0.0.1: plain and container
// downloads, progress with and without an announced length, cancelling,
// TLS verification, credentials on a challenge, redirects, error statuses,
// headers with and without post data and those that cannot be header lines,
// a sender-chosen length, the last release on another thread, and waiting for
// a download through delayed calls.

#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/Linux/URLConnection.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/NonCopyable.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tests/Web/TestHTTPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A hang guard only: each round returns as soon as a connection has news.
constexpr int kMaxPumpRounds = 600;

bool Pump(const std::function<bool()>& done)
{
    for (int round = 0; round < kMaxPumpRounds; ++round)
    {
        if (done())
            return true;
        WaitForURLConnectionActivity(100);
        RunLoopSlice();
    }
    return done();
}

std::string Text(size_t size, uint32_t seed)
{
    const std::vector<uint8_t> bytes = TextBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

std::string DataOf(WWW& www)
{
    return std::string(reinterpret_cast<const char*>(www.GetData()), www.GetSize());
}

// A download the test holds one reference on.
class Download : private NonCopyable
{
public:
    explicit Download(const std::string& url, const std::string& post = "", const WWW::WWWHeaders& headers = {})
    {
        m_WWW = static_cast<iPhoneWWW*>(WWW::Create(url.c_str(), post.empty() ? nullptr : post.data(),
                                                    static_cast<int32_t>(post.size()), headers, false, false, 0));
        m_WWW->Retain();
    }
    ~Download() { m_WWW->Release(); }

    iPhoneWWW* operator->() const { return m_WWW; }
    iPhoneWWW& operator*() const { return *m_WWW; }
    bool Finish() const
    {
        return Pump([this] { return m_WWW->IsDownloadReady(); });
    }

private:
    iPhoneWWW* m_WWW;
};

class WebRequests : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Server.IsRunning()); }
    void TearDown() override
    {
        SetURLConnectionCAFile("");
        SetURLConnectionsWaitForConnect(false);
        // Every download of the test is gone: its connection ends too.
        EXPECT_TRUE(Pump([] { return GetActiveURLConnectionCount() == 0; }));
    }

    TestHTTPServer m_Server;
};

TEST_F(WebRequests, PlainDownloadCompletes)
{
    const std::string body = Text(300000, 7);
    m_Server.Route("/plain", TestHTTPResponse::Body(body));
    Download www(m_Server.URL("/plain"));
    EXPECT_FALSE(www->IsDone());
    EXPECT_EQ(www->GetUploadProgress(), 0.0f);
    ASSERT_TRUE(www.Finish());

    EXPECT_TRUE(www->IsDone());
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_EQ(DataOf(*www), body);
    EXPECT_EQ(www->GetProgress(), 1.0f);
    EXPECT_EQ(www->GetUploadProgress(), 1.0f);
    EXPECT_EQ(www->GetETA(), 0.0);
    EXPECT_EQ(www->GetWebStream(), nullptr);
    EXPECT_EQ(www->GetType(), WWW::kPlainDownload);
    const std::vector<TestHTTPRequest> requests = m_Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
}

// Progress is the bytes received over the announced length; without one,
// over the size a container's header announces; without either, 0.
TEST_F(WebRequests, ProgressFollowsTheAnnouncedLengthOrTheContainersSizeHint)
{
    const std::vector<uint8_t> container = Pack(ThreeFiles());
    const std::string containerText(container.begin(), container.end());
    const std::string plainHead = Text(4000, 1), plainTail = Text(6000, 2);
    struct Case
    {
        const char* name;
        std::string head, tail;
        bool sendLength;
        uint32_t expectedEstimate;
    } cases[] = {
        {"plain with length", plainHead, plainTail, true, 10000},
        {"plain without length", plainHead, plainTail, false, 0},
        {"container without length", containerText.substr(0, 2000), containerText.substr(2000), false,
         static_cast<uint32_t>(container.size())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestHTTPResponse response;
        response.parts = {c.head, c.tail};
        response.sendLength = c.sendLength;
        m_Server.Route("/parts", response);
        Download www(m_Server.URL("/parts"));
        ASSERT_TRUE(Pump([&] { return www->GetSize() == c.head.size(); }));

        EXPECT_EQ(www->GetEstimatedSize(), c.expectedEstimate);
        const float expected =
            c.expectedEstimate == 0 ? 0.0f : static_cast<float>(c.head.size()) / static_cast<float>(c.expectedEstimate);
        EXPECT_EQ(www->GetProgress(), expected);
        EXPECT_FALSE(www->IsDone());

        m_Server.OpenGate();
        ASSERT_TRUE(www.Finish());
        EXPECT_EQ(www->GetError(), nullptr);
        EXPECT_EQ(DataOf(*www), c.head + c.tail);
        EXPECT_EQ(www->GetProgress(), c.expectedEstimate == 0 ? 0.0f : 1.0f);
    }
}

TEST_F(WebRequests, ContainerDownloadStreamsAndIsDoneWhenTheStreamIsReady)
{
    const std::vector<ContainerFile> files = ThreeFiles();
    const std::vector<uint8_t> container = Pack(files);
    const std::string text(container.begin(), container.end());
    // The first part holds the header and not yet the needed level.
    TestHTTPResponse response;
    response.parts = {text.substr(0, 3000), text.substr(3000)};
    m_Server.Route("/bundle", response);
    Download www(m_Server.URL("/bundle"));

    ASSERT_TRUE(Pump([&] { return www->GetSize() == 3000; }));
    VeltoWebStream* stream = www->GetWebStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(www->IsDone());

    m_Server.OpenGate();
    ASSERT_TRUE(www.Finish());
    www->BlockUntilDone();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_TRUE(www->IsDone());
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_EQ(www->GetWebStream(), stream);
    EXPECT_EQ(CollectOutcome(*stream).files, AsEntries(files));
}

// The stream of a transfer that failed never gets its last bytes; the
// download is done with the transfer's error all the same.
TEST_F(WebRequests, ContainerDownloadThatFailsIsDoneWithItsError)
{
    const std::vector<uint8_t> container = Pack(ThreeFiles());
    TestHTTPResponse response = TestHTTPResponse::Body(std::string(container.begin(), container.begin() + 3000));
    response.announcedLength = static_cast<long long>(container.size());
    m_Server.Route("/cut", response);
    Download www(m_Server.URL("/cut"));
    ASSERT_TRUE(www.Finish());
    ASSERT_NE(www->GetWebStream(), nullptr);
    EXPECT_FALSE(www->GetWebStream()->IsAllDataReceived());
    EXPECT_NE(www->GetError(), nullptr);
    EXPECT_TRUE(www->IsDone());
    www->BlockUntilDone();
}

TEST_F(WebRequests, ResponsesThatAreNoContainerOrStopShortOfAHeaderMakeNoStream)
{
    const std::string signature = VeltoWebStream::kSignature;
    struct Case
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"not a container", "<html>VeltoWeb</html>"},
        {"a header cut short", signature + std::string(1, '\0') + std::string(3, '\0')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Server.Route("/short", TestHTTPResponse::Body(c.body));
        Download www(m_Server.URL("/short"));
        ASSERT_TRUE(www.Finish());
        www->BlockUntilDone();
        EXPECT_EQ(www->GetWebStream(), nullptr);
        EXPECT_TRUE(www->IsDone());
        EXPECT_EQ(DataOf(*www), c.body);
    }
}

TEST_F(WebRequests, CancelStopsTheTransferAtTheNextChunk)
{
    const std::string first = Text(5000, 3), second = Text(700, 4), third = Text(9000, 5);
    TestHTTPResponse response;
    response.parts = {first, second, third};
    m_Server.Route("/slow", response);
    Download www(m_Server.URL("/slow"));
    ASSERT_TRUE(Pump([&] { return www->GetSize() == first.size(); }));

    www->Cancel();
    EXPECT_EQ(GetActiveURLConnectionCount(), 1);
    m_Server.OpenGate();
    ASSERT_TRUE(Pump([] { return GetActiveURLConnectionCount() == 0; }));
    m_Server.OpenGate();

    EXPECT_GT(www->GetSize(), first.size());
    EXPECT_LE(www->GetSize(), first.size() + second.size());
    EXPECT_FALSE(www->IsDone());
    EXPECT_FALSE(www->IsDownloadReady());
    EXPECT_EQ(www->GetError(), nullptr);
    // Nothing more is waited for.
    www->BlockUntilDone();
    EXPECT_FALSE(www->IsDone());
}

TEST_F(WebRequests, CancelAfterTheEndChangesNothing)
{
    m_Server.Route("/done", TestHTTPResponse::Body("complete"));
    Download www(m_Server.URL("/done"));
    ASSERT_TRUE(www.Finish());
    www->Cancel();
    EXPECT_TRUE(www->IsDone());
    EXPECT_EQ(DataOf(*www), "complete");
}

TEST_F(WebRequests, TLSServerIsRefusedUnlessItsAuthorityIsConfigured)
{
    TempFolder folder;
    const std::string certificate = folder / "cert.pem", key = folder / "key.pem";
    ASSERT_TRUE(MakeSelfSignedCertificate(certificate, key));
    TestHTTPServer secure(certificate, key);
    ASSERT_TRUE(secure.IsRunning());
    secure.Route("/secret", TestHTTPResponse::Body("over tls"));
    {
        Download refused(secure.URL("/secret"));
        ASSERT_TRUE(refused.Finish());
        ASSERT_NE(refused->GetError(), nullptr);
        EXPECT_NE(std::string(refused->GetError()), "");
        EXPECT_EQ(refused->GetSize(), 0u);
        EXPECT_TRUE(refused->IsDone());
    }
    EXPECT_TRUE(secure.Requests().empty());

    SetURLConnectionCAFile(certificate);
    Download trusted(secure.URL("/secret"));
    ASSERT_TRUE(trusted.Finish());
    EXPECT_EQ(trusted->GetError(), nullptr);
    EXPECT_EQ(DataOf(*trusted), "over tls");
}

TEST_F(WebRequests, CredentialsComeFromTheAuthorityAndGoOutOnlyOnAChallenge)
{
    const std::string expected = "Basic dXNlcjpwQHNz"; // user:p@ss
    m_Server.Route("/private/a@b", [&](const TestHTTPRequest& request) {
        if (!request.HasHeader("authorization"))
        {
            TestHTTPResponse challenge = TestHTTPResponse::Body("who are you");
            challenge.status = 401;
            challenge.reason = "Unauthorized";
            challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"tests\"");
            return challenge;
        }
        TestHTTPResponse answer = TestHTTPResponse::Body("secret");
        if (request.Header("authorization") != expected)
        {
            answer.status = 403;
            answer.reason = "Forbidden";
        }
        return answer;
    });
    const std::string plainURL = m_Server.URL("/private/a@b");
    const std::string withUser = "http://user:p%40ss@" + plainURL.substr(std::string("http://").size());
    Download www(withUser);
    EXPECT_EQ(std::string(www->GetUrl()), plainURL);
    ASSERT_TRUE(www.Finish());
    EXPECT_EQ(www->GetError(), nullptr);
    EXPECT_EQ(DataOf(*www), "secret");

    const std::vector<TestHTTPRequest> requests = m_Server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader("authorization"));
    EXPECT_EQ(requests[1].Header("authorization"), expected);
    for (const TestHTTPRequest& request : requests)
        EXPECT_EQ(request.target, "/private/a@b");
}

// A deterministic run's poll returns only once a new transfer's host has
// answered the connect: one refused (a port bound but not listening) has
// failed by the first poll, every time.
TEST_F(WebRequests, APollThatWaitsForConnectsReportsARefusedConnectAtOnce)
{
    const int closed = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/content";

    SetURLConnectionsWaitForConnect(true);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        Download www(url);
        RunLoopSlice();
        ASSERT_TRUE(www->IsDownloadReady()) << "attempt " << attempt;
        ASSERT_NE(www->GetError(), nullptr);
        EXPECT_NE(std::string(www->GetError()).find("onnect"), std::string::npos) << www->GetError();
    }
    close(closed);
}

TEST(URLUserInfo, OnlyTheAuthorityCarriesIt)
{
    struct Case
    {
        const char* url;
        bool found;
        const char* without;
        std::string user, password;
    } cases[] = {
        {"http://host/path@x", false, "", "", ""},
        {"http://host/?q=a@b#c@d", false, "", "", ""},
        {"http://u:p@host/path@x", true, "http://host/path@x", "u", "p"},
        {"https://u@host", true, "https://host", "u", ""},
        {"http://u:p:q@r@host/", true, "http://host/", "u", "p:q@r"},
        {"http://%75ser:p%3a%40@host/", true, "http://host/", "user", "p:@"},
        {"u:p@host/x", true, "host/x", "u", "p"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        std::string without, user, password;
        ASSERT_EQ(SplitURLUserInfo(c.url, without, user, password), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(without, c.without);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    std::string without, user, password;
    ASSERT_TRUE(SplitURLUserInfo("http://" + std::string(300, 'u') + ":" + std::string(300, 'p') + "@host/", without,
                                 user, password));
    EXPECT_EQ(user, std::string(255, 'u'));
    EXPECT_EQ(password, std::string(255, 'p'));
}

TEST_F(WebRequests, RedirectsAreFollowedOverHTTPOnly)
{
    m_Server.Route("/plain", TestHTTPResponse::Body("arrived"));
    auto redirect = [](const std::string& location) {
        TestHTTPResponse response = TestHTTPResponse::Body("moved");
        response.status = 302;
        response.reason = "Found";
        response.headers.emplace_back("Location", location);
        return response;
    };
    m_Server.Route("/to-plain", redirect("/plain"));
    m_Server.Route("/to-file", redirect("file:///etc/hostname"));

    Download followed(m_Server.URL("/to-plain"));
    ASSERT_TRUE(followed.Finish());
    EXPECT_EQ(followed->GetError(), nullptr);
    EXPECT_EQ(DataOf(*followed), "arrived");

    Download refused(m_Server.URL("/to-file"));
    ASSERT_TRUE(refused.Finish());
    EXPECT_NE(refused->GetError(), nullptr);
    EXPECT_EQ(refused->GetSize(), 0u);

    Download notHTTP("file:///etc/hostname");
    ASSERT_TRUE(notHTTP.Finish());
    EXPECT_NE(notHTTP->GetError(), nullptr);
    EXPECT_EQ(notHTTP->GetSize(), 0u);
}

TEST_F(WebRequests, ErrorStatusesEndWithCodeAndReasonAndNoData)
{
    TestHTTPResponse failure = TestHTTPResponse::Body("the server broke");
    failure.status = 500;
    failure.reason = "Internal Server Error";
    m_Server.Route("/broken", failure);
    TestHTTPResponse custom = TestHTTPResponse::Body("");
    custom.status = 418;
    custom.reason = "I'm a teapot";
    m_Server.Route("/teapot", custom);
    struct Case
    {
        const char* path;
        const char* error;
    } cases[] = {
        {"/missing", "404 Not Found"},
        {"/broken", "500 Internal Server Error"},
        {"/teapot", "418 I'm a teapot"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Download www(m_Server.URL(c.path));
        ASSERT_TRUE(www.Finish());
        EXPECT_TRUE(www->IsDone());
        ASSERT_NE(www->GetError(), nullptr);
        EXPECT_EQ(std::string(www->GetError()), c.error);
        EXPECT_EQ(www->GetSize(), 0u);
    }
}

TEST_F(WebRequests, HeadersGoOutOnlyWithPostData)
{
    m_Server.Route("/echo", [](const TestHTTPRequest& request) {
        std::string echo = request.method + "|" + request.Header("x-test") + "|" + request.Header("content-length") +
                           "|" + request.body;
        for (const char* unwanted : {"x-bad", "x-injected", "expect"})
            if (request.HasHeader(unwanted))
                echo += std::string("|") + unwanted;
        return TestHTTPResponse::Body(echo);
    });
    const WWW::WWWHeaders headers = {{"X-Test", "one"}, {"X-Bad", "a\r\nX-Injected: 1"}};

    LogCapture log;
    Download post(m_Server.URL("/echo"), "abcde", headers);
    ASSERT_TRUE(post.Finish());
    EXPECT_EQ(DataOf(*post), "POST|one|5|abcde");
    EXPECT_EQ(log.Count("X-Bad"), 1);

    Download get(m_Server.URL("/echo"), "", headers);
    ASSERT_TRUE(get.Finish());
    EXPECT_EQ(DataOf(*get), "GET|||");
}

// A connection driven without a download, recording how it ended.
class RecordingDelegate : public URLConnectionDelegate
{
public:
    bool DidReceiveResponse(const URLResponse& response) override
    {
        statusCode = response.statusCode;
        return true;
    }
    bool DidReceiveData(const uint8_t* bytes, size_t length) override
    {
        data.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    void DidFinishLoading() override { ended = true; }
    void DidFailWithError(const char* description) override
    {
        error = description;
        ended = true;
    }
    bool IsAbandoned() const override { return false; }

    int32_t statusCode = 0;
    std::string data;
    std::string error;
    bool ended = false;
};

// Every form of name or value the connection refuses, one header each between
// two good ones on a request with post data: the bad header is dropped with a
// log line and the request goes out as it would without it. The connection is
// driven directly: a download drops a header with a NUL itself, so the NUL
// rows would not reach the connection's check that way.
TEST_F(WebRequests, HeadersThatCannotBeHeaderLinesAreDroppedAndTheRestSent)
{
    m_Server.Route("/record", TestHTTPResponse::Body("recorded"));
    using namespace std::string_literals;
    const struct
    {
        const char* what;
        std::string name;
        std::string value;
    } cases[] = {
        {"CR in a value", "X-Bad", "a\rX-Injected: 1"},   {"LF in a value", "X-Bad", "a\nX-Injected: 1"},
        {"NUL in a value", "X-Bad", "a\0X-Injected: 1"s}, {"CR in a name", "X-Bad\rX-Injected", "1"},
        {"LF in a name", "X-Bad\nX-Injected", "1"},       {"NUL in a name", "X-Bad\0X-Injected"s, "1"},
        {"':' in a name", "X-Bad:X-Injected", "1"},       {"space in a name", "X-Bad X-Injected", "1"},
        {"tab in a name", "X-Bad\tX-Injected", "1"},      {"an empty name", "", "1"},
    };

    auto send = [this](const std::string& name, const std::string& value) {
        URLRequest request;
        request.url = m_Server.URL("/record");
        request.post = true;
        request.body = {'a', 'b', 'c', 'd', 'e'};
        request.headers = {{"X-Test", "one"}, {name, value}, {"X-After", "two"}};
        auto delegate = std::make_shared<RecordingDelegate>();
        StartURLConnection(request, delegate);
        EXPECT_TRUE(Pump([&delegate] { return delegate->ended; }));
        EXPECT_EQ(delegate->error, "");
        EXPECT_EQ(delegate->data, "recorded");
        const std::vector<TestHTTPRequest> requests = m_Server.Requests();
        return requests.empty() ? TestHTTPRequest() : requests.back();
    };

    // The request as it goes out with a good third header in place of the bad one.
    const TestHTTPRequest reference = send("X-Good", "1");
    ASSERT_EQ(reference.Header("x-good"), "1");
    std::map<std::string, std::string> expected = reference.headers;
    expected.erase("x-good");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const TestHTTPRequest received = send(c.name, c.value);
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.body, "abcde");
        EXPECT_EQ(received.headers, expected);
        EXPECT_EQ(log.Count("dropped: it cannot be sent as a header line"), 1);
    }
    EXPECT_EQ(m_Server.Requests().size(), 1 + std::size(cases));
}

// A script's header with a NUL in its name or value is dropped by the download
// itself, logged once, and never sent cut short at the NUL.
TEST_F(WebRequests, ADownloadDropsAHeaderWithANulInsteadOfCuttingIt)
{
    m_Server.Route("/record", TestHTTPResponse::Body("recorded"));
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"X-Bad", "a\0X-Injected: 1"s},
        {"X-Bad\0X-Injected"s, "1"},
    };
    for (const auto& [name, value] : cases)
    {
        SCOPED_TRACE(testing::PrintToString(name + "=" + value));
        LogCapture log;
        Download www(m_Server.URL("/record"), "abcde", {{"X-Test", "one"}, {name, value}, {"X-Zed", "two"}});
        ASSERT_TRUE(www.Finish());
        EXPECT_EQ(www->GetError(), nullptr);
        const std::vector<TestHTTPRequest> requests = m_Server.Requests();
        ASSERT_FALSE(requests.empty());
        const TestHTTPRequest& received = requests.back();
        EXPECT_EQ(received.body, "abcde");
        EXPECT_EQ(received.Header("x-test"), "one");
        EXPECT_EQ(received.Header("x-zed"), "two");
        EXPECT_FALSE(received.HasHeader("x-bad"));
        EXPECT_FALSE(received.HasHeader("x-injected"));
        EXPECT_EQ(log.Count("Header 'X-Bad"), 1);
        EXPECT_EQ(log.Count("dropped"), 1);
    }
}

// The length a server announces does not size the buffer beyond a bounded
// reservation: it grows as data arrives.
TEST_F(WebRequests, AnnouncedLengthReservesABoundedBuffer)
{
    TestHTTPResponse response = TestHTTPResponse::Body("only a little");
    response.announcedLength = 3000000000LL;
    m_Server.Route("/huge", response);
    Download www(m_Server.URL("/huge"));
    ASSERT_TRUE(www.Finish());
    EXPECT_NE(www->GetError(), nullptr); // the connection closed early
    EXPECT_GE(www->GetBufferCapacity(), 13u);
    EXPECT_LE(www->GetBufferCapacity(), 16u * 1024u * 1024u);
    EXPECT_EQ(www->GetEstimatedSize(), 3000000000u);
}

// The last reference can go on a managed finalizer's thread while the
// transfer runs: the download is detached and the main thread ends the transfer.
TEST_F(WebRequests, LastReleaseOnAnotherThreadEndsTheTransferOnTheMainThread)
{
    const std::string first = Text(3000, 8);
    TestHTTPResponse response;
    response.parts = {first, Text(3000, 9)};
    m_Server.Route("/held", response);
    WWW* www = WWW::Create(m_Server.URL("/held").c_str(), nullptr, 0, {}, false, false, 0);
    EXPECT_EQ(www->Retain(), 1);
    ASSERT_TRUE(Pump([&] { return www->GetSize() == first.size(); }));

    std::thread finalizer([www] { EXPECT_EQ(www->Release(), 0); });
    finalizer.join();
    EXPECT_EQ(GetActiveURLConnectionCount(), 1);
    EXPECT_TRUE(PollURLConnections());
    EXPECT_EQ(GetActiveURLConnectionCount(), 0);
    m_Server.OpenGate();
}

// ---- Waiting for a download through delayed calls

int gCallbacks = 0;
int gCleanups = 0;
Object* gCalledWith = nullptr;

void CountCallback(Object* object, void* userData)
{
    ++gCallbacks;
    gCalledWith = object;
    EXPECT_EQ(userData, &gCallbacks);
}

void CountCleanup(void* userData)
{
    ++gCleanups;
    EXPECT_EQ(userData, &gCallbacks);
}

class WaitingForDownloads : public WebRequests
{
protected:
    void SetUp() override
    {
        WebRequests::SetUp();
        StartObjectModelForTests(&RegisterPlayerClasses);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, 0));
        m_Calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, 0));
        ManagerTable::Set(kTimeManager, m_Time);
        ManagerTable::Set(kDelayedCallManager, m_Calls);
        m_Target = Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0);
        m_TargetID = m_Target->GetInstanceID();
        gCallbacks = gCleanups = 0;
        gCalledWith = nullptr;
    }
    void TearDown() override
    {
        if (Object* target = Object::LookupInstanceID(m_TargetID))
            Object::Destroy(target);
        Object::Destroy(m_Calls);
        Object::Destroy(m_Time);
        WebRequests::TearDown();
    }
    // Time and the delayed calls after Update, as the player loop runs them.
    void RunFrame()
    {
        m_Clock.Step();
        m_Time->Update();
        m_Calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    SteppedClockSource m_Clock{0.02};
    ScopedClockSource m_ScopedClock{m_Clock};
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    Object* m_Target = nullptr;
    int32_t m_TargetID = 0;
};

TEST_F(WaitingForDownloads, CallbackRunsOnceTheDownloadIsDoneAndTheWaitLetsGo)
{
    TestHTTPResponse response;
    response.parts = {"first", "second"};
    m_Server.Route("/wait", response);
    Download www(m_Server.URL("/wait"));
    WWW::CallWhenDone(&*www, &CountCallback, m_Target, &gCallbacks, &CountCleanup);
    EXPECT_EQ(www->GetRefCount(), 2);
    EXPECT_TRUE(m_Calls->HasCall(m_TargetID, &WWW::PollDoneCallback));

    for (int frame = 0; frame < 3; ++frame)
        RunFrame();
    EXPECT_EQ(gCallbacks, 0);

    m_Server.OpenGate();
    ASSERT_TRUE(www.Finish());
    EXPECT_EQ(gCallbacks, 0);
    RunFrame();
    RunFrame();
    EXPECT_EQ(gCallbacks, 1);
    EXPECT_EQ(gCalledWith, m_Target);
    EXPECT_EQ(gCleanups, 1);
    EXPECT_EQ(www->GetRefCount(), 1);
    EXPECT_EQ(m_Calls->GetQueuedCallCount(), 0);
}

TEST_F(WaitingForDownloads, AWaitWhoseObjectIsGoneCleansUpWithoutCallingBack)
{
    m_Server.Route("/wait", TestHTTPResponse::Body("data"));
    Download www(m_Server.URL("/wait"));
    const int32_t target = m_TargetID;
    WWW::CallWhenDone(&*www, &CountCallback, m_Target, &gCallbacks, &CountCleanup);
    Object::Destroy(m_Target);
    ASSERT_EQ(Object::LookupInstanceID(target), nullptr);
    ASSERT_TRUE(www.Finish());
    RunFrame();
    RunFrame();
    EXPECT_EQ(gCallbacks, 0);
    EXPECT_EQ(gCleanups, 1);
    EXPECT_EQ(www->GetRefCount(), 1);
}
} // namespace
