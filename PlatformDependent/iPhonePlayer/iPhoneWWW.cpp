/*
 * Downloads a URL into a growing memory buffer and, when the bytes turn out to be a web stream
 * container, hands them on for decompression as they arrive. The iPhoneWWW constructor builds the
 * request and starts a connection; the connection calls the ConnectionDelegate, which stores the
 * data, the error and the end flags that the getters read. Delegate and download point at each
 * other, so a mutex guards the buffer and the back pointer, and the download detaches before it
 * dies. Callers poll IsDone, wait in BlockUntilDone, or use CallWhenDone, which polls for them.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"

#include "PlatformDependent/Linux/URLConnection.h"
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* kWWWSourceFile = "PlatformDependent/iPhonePlayer/iPhoneWWW";
constexpr const char* kOutOfMemory = "WWW: out of memory";
// The length a server announces reserves at most this much ahead of the
// bytes that have arrived; beyond it the buffer grows with the data.
constexpr uint64_t kLargestAnnouncedReservation = 16u * 1024u * 1024u;
constexpr size_t kMaxUserInfoLength = 255;

// The copy comes from malloc and is released with free by the delegate's destructor. Null when
// memory runs out.
char* CopyCString(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// Only a '%' followed by two hex digits is decoded: "%41" becomes 4 * 16 + 1 = 65, the letter A. A
// cut-off or malformed sequence such as "%4" or "%zz" stays as it is.
std::string PercentDecode(const std::string& text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0)
        {
            decoded.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        }
        else
            decoded.push_back(text[i]);
    }
    return decoded;
}
} // namespace

// The download's side of its connection. The connection keeps it until it
// ends; the download keeps it for its data. Callbacks run on the main thread
// and hold the mutex while they use the download, so a download released on
// another thread waits for the callback before it goes.
class ConnectionDelegate : public URLConnectionDelegate
{
public:
    ~ConnectionDelegate() override
    {
        std::free(data);
        std::free(error);
    }

    bool DidReceiveResponse(const URLResponse& response) override;
    bool DidReceiveData(const uint8_t* bytes, size_t length) override;
    void DidFinishLoading() override;
    void DidFailWithError(const char* description) override;
    bool IsAbandoned() const override { return abandoned.load(std::memory_order_acquire); }

    // Any thread: the download is going away.
    void Detach()
    {
        // Waits for a callback that is running; later ones find www null and cancel the transfer.
        MutexLocker lock(mutex);
        www = nullptr;
        abandoned.store(true, std::memory_order_release);
    }

    // The connection will call no more (finished, failed or cancelled by us).
    bool HasEnded() const
    {
        return finished.load(std::memory_order_acquire) || cancelled.load(std::memory_order_acquire);
    }

    // The first error wins. The text is not replaced afterwards, so a pointer handed out by
    // GetError stays good for as long as the delegate lives.
    void SetError(const char* text)
    {
        if (!error)
            error = CopyCString(text);
    }

    // Set after the error text is stored, with release order, so a thread that sees it set also
    // sees the error.
    std::atomic<bool> finished{false};
    std::atomic<bool> uploadFinished{false};
    // Request from iPhoneWWW::Cancel, acted on by DidReceiveData; `cancelled` below records that
    // the transfer was really ended from this side.
    std::atomic<bool> aborted{false};
    uint8_t* data = nullptr;
    char* error = nullptr;
    double eta = std::numeric_limits<double>::infinity();
    // Length announced by the server, 0 while unknown.
    uint32_t estimated_size = 0;
    // Bytes allocated in `data`, of which the first `size` hold received data; size never exceeds
    // it.
    uint32_t alloc_size = 0;
    uint32_t size = 0;
    double startTime = 0.0;
    // Null once the download has detached. Read and written under the mutex after the connection
    // has started.
    iPhoneWWW* www = nullptr;

    std::atomic<bool> abandoned{false};
    std::atomic<bool> cancelled{false};
    Mutex mutex;

private:
    // Returns false so that a callback can end the transfer with "return Cancel()". The flag makes
    // HasEnded true even when `finished` was never set, which lets BlockUntilDone leave its loop.
    bool Cancel()
    {
        cancelled.store(true, std::memory_order_release);
        return false;
    }
    bool OutOfMemory()
    {
        LogMessage(kOutOfMemory, 0, kWWWSourceFile, __LINE__, kLogEngineError, 0, 0);
        SetError(kOutOfMemory);
        finished.store(true, std::memory_order_release);
        return Cancel();
    }
};

bool ConnectionDelegate::DidReceiveResponse(const URLResponse& response)
{
    MutexLocker lock(mutex);
    if (!www)
        return Cancel();
    // A length of zero or less means unknown and leaves the estimate at 0; one beyond 32 bits is
    // clamped instead of wrapping to a small number.
    if (response.expectedContentLength > 0)
        estimated_size = static_cast<uint32_t>(
            std::min<int64_t>(response.expectedContentLength, std::numeric_limits<uint32_t>::max()));
    // A response is taken as proof that the request body went out. Nothing else sets this flag, so
    // upload progress jumps from 0 to 1.
    uploadFinished.store(true, std::memory_order_release);
    // An error page is never taken for the download's data.
    if (response.statusCode >= 400)
    {
        std::string reason = response.reasonPhrase;
        // Status 404 with the reason "Not Found" gives "404 Not Found", without a reason just
        // "404". SetError copies the text, so the temporary string may go at the end of the
        // statement.
        SetError(reason.empty() ? FormatString("%d", response.statusCode).c_str()
                                : FormatString("%d %s", response.statusCode, reason.c_str()).c_str());
        finished.store(true, std::memory_order_release);
        return Cancel();
    }
    return true;
}

bool ConnectionDelegate::DidReceiveData(const uint8_t* bytes, size_t length)
{
    MutexLocker lock(mutex);
    if (!www)
        return Cancel();
    if (!bytes)
        return true;
    // Summed in 64 bits so that the test against the 32-bit limit below sees the true total.
    const uint64_t needed = static_cast<uint64_t>(size) + length;
    if (needed > alloc_size)
    {
        if (needed > std::numeric_limits<uint32_t>::max())
            return OutOfMemory();
        // Both branches give at least `needed`. With 2 bytes allocated and a block of 1000, no
        // estimate leads to 1000 + 3 = 1003 bytes, and an estimate of 1000000 reserves exactly
        // that. An estimate of 100 MiB reserves 16 MiB first; when that is full, the next step
        // roughly doubles it.
        const uint64_t estimate = www->GetEstimatedSize();
        uint64_t target;
        if (estimate >= length + static_cast<uint64_t>(alloc_size))
            target = std::min(estimate, std::max(kLargestAnnouncedReservation, needed + alloc_size));
        else
            target = length + static_cast<uint64_t>(1.5 * static_cast<double>(alloc_size));
        target = std::min<uint64_t>(target, std::numeric_limits<uint32_t>::max());
        // The old block stays valid when realloc fails, so `data` is replaced only after the
        // check. On success the buffer may have moved, which is why readers need the lock.
        auto* grown = static_cast<uint8_t*>(std::realloc(data, target));
        if (!grown)
            return OutOfMemory();
        data = grown;
        alloc_size = static_cast<uint32_t>(target);
    }
    std::memcpy(data + size, bytes, length);
    size = static_cast<uint32_t>(needed);
    eta = WWW::EstimateTimeLeft(size, estimated_size, startTime);
    // Runs with the mutex held, and FeedWebStream takes the same mutex again through
    // LockPartialData. This relies on one thread being able to lock it twice.
    www->FeedWebStream(false);
    // An abort takes effect here, after the block that just arrived has been stored and fed.
    if (aborted.load(std::memory_order_acquire))
        return Cancel();
    return true;
}

void ConnectionDelegate::DidFinishLoading()
{
    MutexLocker lock(mutex);
    finished.store(true, std::memory_order_release);
    // Passes on the end mark even if no new bytes came, so that the stream learns its data is
    // complete.
    if (www)
        www->FeedWebStream(true);
}

void ConnectionDelegate::DidFailWithError(const char* description)
{
    MutexLocker lock(mutex);
    // A missing description still stores an empty text, because a non-null error is what marks the
    // failure for IsDone. The stream gets no final feed.
    SetError(description ? description : "");
    finished.store(true, std::memory_order_release);
}

// ---- WWW

WWW::WWW(bool storeInCache, int32_t cacheVersion) : m_StoreInCache(storeInCache), m_CacheVersion(cacheVersion)
{
}

int32_t WWW::Retain()
{
    MutexLocker lock(m_CountMutex);
    return ++m_Count;
}

int32_t WWW::Release()
{
    // The count leaves the scope in a local, since the mutex is a member and must be unlocked
    // before the object is deleted.
    int32_t count;
    {
        MutexLocker lock(m_CountMutex);
        count = --m_Count;
    }
    if (count <= 0)
        delete this;
    return count;
}

int32_t WWW::GetRefCount()
{
    MutexLocker lock(m_CountMutex);
    return m_Count;
}

WWW::~WWW()
{
    if (m_WebStream)
        m_WebStream->Release();
}

WWW* WWW::Create(const char* url, const char* postData, int32_t postLength, const WWWHeaders& headers,
                 bool /*crossDomainChecked*/, bool storeInCache, int32_t cacheVersion)
{
    return new iPhoneWWW(url, postData, postLength, headers, storeInCache, cacheVersion);
}

std::string WWW::CopyText()
{
    return m_Text;
}

bool WWW::IsValid()
{
    return true;
}

VeltoWebStream* WWW::GetWebStream()
{
    return m_WebStream;
}

void WWW::SetThreadPriority(int32_t priority)
{
    // Remembered as well as applied, because the stream may be created later; FeedWebStream then
    // gives it this priority.
    m_ThreadPriority = priority;
    if (m_WebStream)
        m_WebStream->GetDecompressionThread().SetPriority(priority);
}

// First decides, from the start of the data, whether this is a container, then passes on the bytes
// not yet fed. While the header is incomplete the question stays open and the next block tries
// again; once it is not a container, the data simply stays in the buffer.
void WWW::FeedWebStream(bool final)
{
    if (!m_StreamDecided)
    {
        LockPartialData();
        const uint8_t* bytes = GetPartialData();
        const uint32_t size = GetPartialSize();
        WebStreamHeader header;
        const int result = bytes ? VeltoWebStream::ParseHeader(header, bytes, bytes + size)
                                 : static_cast<int>(VeltoWebStream::kMoreDataNeeded);
        UnlockPartialData();
        if (result == VeltoWebStream::kParsed)
        {
            m_WebStream = m_StoreInCache ? new VeltoWebStream(GetUrl(), m_CacheVersion) : new VeltoWebStream();
            m_WebStream->GetDecompressionThread().SetPriority(m_ThreadPriority);
            // Balanced by the Release in the destructor.
            m_WebStream->Retain();
            m_WebStreamSizeHint = header.completeFileSize;
            m_StreamDecided = true;
        }
        else if (result == VeltoWebStream::kNotAContainer)
            m_StreamDecided = true;
    }
    if (m_WebStream)
    {
        LockPartialData();
        const uint8_t* bytes = GetPartialData();
        const uint32_t size = GetPartialSize();
        // Feeds only what is new: with 300 bytes fed and 1000 received, 700 bytes from offset 300.
        // The first feed includes the header bytes that were parsed above. A final call goes
        // through even with nothing new.
        if (size > m_BytesFed || final)
            m_WebStream->FeedDownloadData(bytes + m_BytesFed, size - m_BytesFed, final);
        m_BytesFed = size;
        UnlockPartialData();
    }
}

uint32_t WWW::GetWebStreamSizeHint()
{
    return m_WebStream ? m_WebStreamSizeHint : 0;
}

// Assumes the average rate so far continues: 300 of 1200 bytes after 2 s is 150 bytes/s, so 900 /
// 150 = 6 s are left. Elapsed time counts as at least 0.1 s, which avoids a division by zero. With
// nothing received the answer is infinity; with an unknown size (0) and some data it is 0.
double WWW::EstimateTimeLeft(uint32_t received, uint32_t expected, double startTime)
{
    double elapsed = GetTimeSinceStartup() - startTime;
    if (elapsed < 0.1)
        elapsed = 0.1;
    const double left = expected > received ? static_cast<double>(expected - received) : 0.0;
    const double rate = static_cast<double>(received) / elapsed;
    if (rate <= 0.0)
        return std::numeric_limits<double>::infinity();
    return left / rate;
}

namespace
{
struct DoneWait
{
    WWW* www;
    WWW::DoneCallback* callback;
    void* userData;
    WWW::DoneCleanup* cleanup;
};

// The one place that frees a wait record: it gives back the reference on the download and lets the
// caller clean up its user data.
void ReleaseDoneWait(void* userData)
{
    auto* wait = static_cast<DoneWait*>(userData);
    if (wait->www)
        wait->www->Release();
    if (wait->cleanup)
        wait->cleanup(wait->userData);
    delete wait;
}

// Matches by record address, so ending one wait leaves other waits on the same object alone.
bool IsSameWait(void* userData, void* wait)
{
    return userData == wait;
}
} // namespace

void WWW::CallWhenDone(WWW* www, DoneCallback* callback, Object* object, void* userData, DoneCleanup* cleanup)
{
    auto* wait = new DoneWait{www, callback, userData, cleanup};
    // Keeps the download alive while the wait is pending, even if the caller releases its own
    // reference.
    if (www)
        www->Retain();
    DelayedCallManager* calls = GetDelayedCallManager();
    if (!calls)
    {
        // Without a manager the callback never runs, but the user data is still cleaned up.
        ReleaseDoneWait(wait);
        return;
    }
    calls->ScheduleCall(&WWW::PollDoneCallback, object ? object->GetInstanceID() : 0, 0.0f, wait, -1.0f,
                        &ReleaseDoneWait,
                        DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame);
}

void WWW::PollDoneCallback(Object* object, void* record)
{
    auto* wait = static_cast<DoneWait*>(record);
    // Not done yet: the scheduled call stays in place and looks again later. A null download
    // counts as done.
    if (wait->www && !wait->www->IsDone())
        return;
    if (wait->callback)
        wait->callback(object, wait->userData);
    // Ends the polling under the same instance ID it was scheduled with. ReleaseDoneWait was
    // handed over as this call's cleanup, so the record must not be touched after the cancel.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelCalls(object ? object->GetInstanceID() : 0, &WWW::PollDoneCallback, &IsSameWait, record);
}

// ---- iPhoneWWW

iPhoneWWW::iPhoneWWW(const char* url, const char* postData, int32_t postLength, const WWWHeaders& headers,
                     bool storeInCache, int32_t cacheVersion)
    : WWW(storeInCache, cacheVersion)
{
    m_Delegate = std::make_shared<ConnectionDelegate>();
    ConnectionDelegate& delegate = *m_Delegate;
    delegate.www = this;
    // Must match the two bytes allocated on the next line. `size` stays 0, so they do not count as
    // received data.
    delegate.alloc_size = 2;
    delegate.data = static_cast<uint8_t*>(std::calloc(2, 1));
    delegate.startTime = GetTimeSinceStartup();

    URLRequest request;
    m_Url = url ? url : "";
    std::string withoutUserInfo;
    // User name and password travel in the request's own fields; GetUrl, and a cached stream built
    // from it, see the URL without them.
    if (SplitURLUserInfo(m_Url, withoutUserInfo, request.user, request.password))
        m_Url = withoutUserInfo;
    request.url = m_Url;

    // Only a request with a body becomes a POST and carries the caller's headers. The body is
    // copied by length, so it may contain NUL bytes.
    if (postData && postLength > 0)
    {
        request.post = true;
        request.body.assign(postData, postData + postLength);
        request.headers.emplace_back("Content-Length", FormatString("%d", postLength));
        for (const auto& [name, value] : headers)
        {
            // The text conversion ends a text at its first NUL: such a header
            // would go out cut short, so it does not go out at all.
            if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            {
                ErrorString(FormatString("Header '%s' dropped: it cannot be sent as a header line.", name.c_str()));
                continue;
            }
            request.headers.emplace_back(NSStringFromString(name), NSStringFromString(value));
        }
    }
    // Comes last because the connection's callbacks use the delegate fields set above.
    StartURLConnection(request, m_Delegate);
}

iPhoneWWW::~iPhoneWWW()
{
    // Has to happen here and not in the base destructor: a callback uses the download through
    // virtual methods, which need the iPhoneWWW part intact. The connection may still share the
    // delegate, which frees the buffer with its last owner.
    m_Delegate->Detach();
    m_Delegate.reset();
}

const uint8_t* iPhoneWWW::GetData()
{
    return m_Delegate->data;
}

const uint8_t* iPhoneWWW::GetPartialData()
{
    return m_Delegate->data;
}

uint32_t iPhoneWWW::GetSize()
{
    return m_Delegate->size;
}

uint32_t iPhoneWWW::GetPartialSize()
{
    return m_Delegate->size;
}

// Hold this around GetPartialData and GetPartialSize while the transfer runs: the next block may
// move the buffer, and pointer and size belong together.
void iPhoneWWW::LockPartialData()
{
    m_Delegate->mutex.Lock();
}

void iPhoneWWW::UnlockPartialData()
{
    m_Delegate->mutex.Unlock();
}

// Infinity until the first data arrives, then the estimate made at the last block, and 0 after the
// end, failures included.
double iPhoneWWW::GetETA()
{
    return m_Delegate->finished.load(std::memory_order_acquire) ? 0.0 : m_Delegate->eta;
}

// Only asks for the stop, so the transfer goes on until its next block of data arrives. Has no
// effect once finished.
void iPhoneWWW::Cancel()
{
    if (!m_Delegate->finished.load(std::memory_order_acquire))
        m_Delegate->aborted.store(true, std::memory_order_release);
}

// With a stream, the end of the transfer is not enough: decompression must also have made the
// stream ready or failed.
bool iPhoneWWW::IsDone()
{
    // A failed transfer never hands its stream the rest: it is done with its error.
    if (m_WebStream)
        return m_WebStream->IsReady() || m_WebStream->GetError() != nullptr ||
               (m_Delegate->finished.load(std::memory_order_acquire) && m_Delegate->error != nullptr);
    return m_Delegate->finished.load(std::memory_order_acquire);
}

float iPhoneWWW::GetProgress()
{
    const uint32_t estimate = GetEstimatedSize();
    // An unknown size reports 0, even after the download has finished.
    if (estimate == 0)
        return 0.0f;
    const uint32_t received = m_Delegate->size;
    const auto progress = static_cast<float>(static_cast<double>(received) / estimate);
    // From 2^24 bytes the ratio can round to 1 with bytes still to come; 1
    // means every byte is here (the sound kit and its callers take it so).
    return received < estimate ? std::min(progress, std::nextafter(1.0f, 0.0f)) : progress;
}

float iPhoneWWW::GetUploadProgress()
{
    return m_Delegate->uploadFinished.load(std::memory_order_acquire) ? 1.0f : 0.0f;
}

const char* iPhoneWWW::GetError()
{
    return m_Delegate->error;
}

const char* iPhoneWWW::GetUrl()
{
    return m_Url.c_str();
}

// Looks at the transfer alone, so it can be true while IsDone still waits for the stream. A failed
// transfer counts too.
bool iPhoneWWW::IsDownloadReady()
{
    return m_Delegate->finished.load(std::memory_order_acquire);
}

void iPhoneWWW::BlockUntilDone()
{
    // The transfer is served on this thread: run it until it has ended.
    while (!m_Delegate->HasEnded() && GetActiveURLConnectionCount() > 0)
    {
        WaitForURLConnectionActivity(100);
        PollURLConnections();
    }
    // A stream waits for its last bytes; one that never gets them (a cancelled
    // or failed download) has nothing to finish.
    if (m_WebStream && m_WebStream->IsAllDataReceived())
        m_WebStream->WaitForDecompressionAndUpdate();
}

// The server's length comes first; without one, the complete file size from the stream's header
// serves. 0 means neither is known.
uint32_t iPhoneWWW::GetEstimatedSize()
{
    return m_Delegate->estimated_size != 0 ? m_Delegate->estimated_size : GetWebStreamSizeHint();
}

uint32_t iPhoneWWW::GetBufferCapacity()
{
    return m_Delegate->alloc_size;
}

// ---- URLs

bool SplitURLUserInfo(const std::string& url, std::string& urlWithout, std::string& user, std::string& password)
{
    // Without a scheme the authority starts at 0. It ends at the first '/', '?' or '#', so an '@'
    // in the path or query is not mistaken for user information.
    size_t authority = url.find("://");
    authority = authority == std::string::npos ? 0 : authority + 3;
    size_t authorityEnd = url.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    // The last '@' of the authority ends the user information; a password may hold one.
    const size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    // On false the output strings are left untouched.
    if (at == std::string::npos || at < authority || at >= authorityEnd)
        return false;
    const std::string userInfo = url.substr(authority, at - authority);
    // The first colon separates the two parts, so u:p@q@h gives user u, password p@q and host h.
    // Decoding comes after the split, so an escaped colon or '@' cannot act as a separator; the
    // length limit applies to the decoded bytes.
    const size_t colon = userInfo.find(':');
    user = PercentDecode(userInfo.substr(0, colon)).substr(0, kMaxUserInfoLength);
    password = colon == std::string::npos ? std::string()
                                          : PercentDecode(userInfo.substr(colon + 1)).substr(0, kMaxUserInfoLength);
    urlWithout = url.substr(0, authority) + url.substr(at + 1);
    return true;
}
