#pragma once
// Downloads. WWW is the engine's reference-counted download object: scripts
// poll it for completion, progress and errors, coroutines wait on it, asset
// bundles are read from it. Every download watches its first bytes for a
// compressed web-stream container; when they carry its header the bytes are
// streamed into a VeltoWebStream, which decodes on its own thread.
//
// iPhoneWWW downloads over the platform's URL connection. Everything but
// Retain, Release and Cancel is for the main thread; the last Release may come
// from any thread (a managed finalizer) and only detaches the download from
// its connection, which the main thread then ends.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Object;
class VeltoWebStream;
class ConnectionDelegate;

class WWW : private NonCopyable
{
public:
    typedef std::map<std::string, std::string> WWWHeaders;
    // The delayed-call signatures of CallWhenDone.
    typedef void DoneCallback(Object* object, void* userData);
    typedef void DoneCleanup(void* userData);

    enum Type
    {
        kPlainDownload = 1,
        kCachedDownload = 2,
    };

    // A download of the URL. With post data (length above 0) a POST of it
    // carrying the headers; without, a GET and the headers are not sent. The
    // new download holds no reference: its creator retains it.
    // crossDomainChecked is not used on this platform.
    static WWW* Create(const char* url, const char* postData, int32_t postLength, const WWWHeaders& headers,
                       bool crossDomainChecked, bool storeInCache, int32_t cacheVersion);

    // The new count. Release deletes the download when the count falls to 0 or below.
    int32_t Retain();
    int32_t Release();
    int32_t GetRefCount();

    // The bytes received so far (main thread).
    virtual const uint8_t* GetData() = 0;
    virtual const uint8_t* GetPartialData() = 0;
    virtual uint32_t GetSize() = 0;
    virtual uint32_t GetPartialSize() = 0;
    // Seconds left at the current rate; 0 once finished.
    virtual double GetETA() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Any thread: an unfinished download stops at its next chunk.
    virtual void Cancel() = 0;
    // With a web stream: the stream is ready or failed; without: the transfer has ended.
    virtual bool IsDone() = 0;
    // Received bytes over the expected size (the announced length, else the
    // size a container's header announces); 0 while neither is known.
    virtual float GetProgress() = 0;
    // 1 once the server answered.
    virtual float GetUploadProgress() = 0;
    // Null without an error.
    virtual const char* GetError() = 0;
    virtual const char* GetUrl() = 0;
    virtual std::string CopyText();
    // The transfer has ended (with data or with an error).
    virtual bool IsDownloadReady() = 0;
    // Main thread: lets the transfer end, then the web stream finish decoding.
    virtual void BlockUntilDone() = 0;
    // The download object can be used; true for every kind here.
    virtual bool IsValid();
    virtual int32_t GetType() = 0;
    virtual VeltoWebStream* GetWebStream();
    // Thread priority of the web stream's decoding thread (applied to a stream that exists).
    virtual void SetThreadPriority(int32_t priority);
    int32_t GetThreadPriority() const { return m_ThreadPriority; }

    // The clip whose sound streams from this download (the clip sets and clears it).
    void* GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(void* clip) { m_AudioClip = clip; }

    bool GetStoreInCache() const { return m_StoreInCache; }
    int32_t GetCacheVersion() const { return m_CacheVersion; }

    // After each received chunk (final false) and when the transfer finished
    // (final true): decides on the web stream and hands it the new bytes.
    void FeedWebStream(bool final);
    // The container size the attached stream's header announces; 0 without a
    // stream or before its header is parsed.
    uint32_t GetWebStreamSizeHint();
    // Seconds left for the rest at the rate so far (elapsed at least 0.1 s);
    // infinite while nothing was received.
    static double EstimateTimeLeft(uint32_t received, uint32_t expected, double startTime);

    // Main thread: waits for the download on the object's delayed calls (every
    // frame after Update) and calls back with the object and user data once
    // it is done. The wait holds a reference on the download; its clean-up
    // (after the callback, or when the wait is cancelled or its object is
    // gone) releases it and runs the cleanup with the user data.
    static void CallWhenDone(WWW* www, DoneCallback* callback, Object* object, void* userData, DoneCleanup* cleanup);
    // The delayed call of a wait (for cancelling waits by callback).
    static void PollDoneCallback(Object* object, void* record);

protected:
    WWW(bool storeInCache, int32_t cacheVersion);
    // Releases the web stream.
    virtual ~WWW();

    VeltoWebStream* m_WebStream = nullptr;
    bool m_StreamDecided = false;
    uint32_t m_BytesFed = 0;
    // The clip streaming from the download, or null.
    void* m_AudioClip = nullptr;
    bool m_StoreInCache;
    int32_t m_CacheVersion;
    int32_t m_ThreadPriority = 2;
    std::string m_Text;
    // The complete size the stream's header announced.
    uint32_t m_WebStreamSizeHint = 0;

private:
    // Starts at 0: the creator retains. (The shared RefCounter starts at 1 and
    // cannot answer the new count.)
    int32_t m_Count = 0;
    Mutex m_CountMutex;
};

class iPhoneWWW : public WWW
{
public:
    iPhoneWWW(const char* url, const char* postData, int32_t postLength, const WWWHeaders& headers, bool storeInCache,
              int32_t cacheVersion);

    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() override;
    uint32_t GetSize() override;
    uint32_t GetPartialSize() override;
    double GetETA() override;
    // The connection's mutex, which it holds while it grows and fills the
    // buffer: the sound kit's streaming thread reads partial data meanwhile.
    void LockPartialData() override;
    void UnlockPartialData() override;
    void Cancel() override;
    bool IsDone() override;
    float GetProgress() override;
    float GetUploadProgress() override;
    const char* GetError() override;
    const char* GetUrl() override;
    bool IsDownloadReady() override;
    void BlockUntilDone() override;
    int32_t GetType() override { return kPlainDownload; }

    // The announced length, else the web stream's size hint, else 0.
    uint32_t GetEstimatedSize();
    // Bytes the receive buffer holds room for (diagnostics).
    uint32_t GetBufferCapacity();

private:
    ~iPhoneWWW() override;

    std::shared_ptr<ConnectionDelegate> m_Delegate;
    // Without user information.
    std::string m_Url;
};

// The user information of a URL's authority ("user:password@" after the
// scheme) taken out: the URL without it, and the user name and password
// (percent-decoded, each at most 255 bytes). An '@' outside the authority is
// left alone. False when the URL has no user information.
bool SplitURLUserInfo(const std::string& url, std::string& urlWithout, std::string& user, std::string& password);
