#pragma once
// A downloaded container ("VeltoWeb" header, then an LZMA-compressed body whose
// decoded form starts with a directory of named files) decoded while the
// download runs. The download feeds bytes from any thread; a thread of the
// stream's own decodes them; the main thread advances the levels that are ready
// once per frame (UpdateWebStreams) and extracts the files of a ready stream.

#include "Runtime/Misc/CompressedFileStream.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WebStreamHeader
{
    uint32_t formatVersion = 0;
    std::string firstText;
    std::string secondText;
    uint32_t word = 0;
    // Byte offset of the compressed body from the start of the container.
    uint32_t headerSize = 0;
    // The whole container's size (format version 2 and later; 0 before).
    uint32_t completeFileSize = 0;
    uint32_t levelsNeeded = 0;
    // Per level: a word that is stored only, and the decoded byte count after
    // which everything of the level is available.
    std::vector<std::pair<uint32_t, uint32_t>> levels;
    bool parsed = false;
};

// One downloaded 131072-byte block waiting for the decompression thread.
struct WebStreamDownloadBlock
{
    static constexpr size_t kSize = 131072;

    ListNode<WebStreamDownloadBlock> node{this};
    size_t length = 0;
    uint8_t bytes[kSize];
};

class VeltoWebStream : private NonCopyable
{
public:
    enum ParseResult
    {
        kParsed = 0,
        kMoreDataNeeded = 1,
        kNotAContainer = 2,
    };
    static constexpr const char* kSignature = "VeltoWeb";
    // The longest the decompression thread waits before it looks again; it is
    // woken as soon as a full block or the last bytes arrive.
    static constexpr double kLongestWait = 0.05;

    // Reads a container header from the bytes received so far. Answers "not a
    // container" as soon as the bytes differ from the signature.
    static int ParseHeader(WebStreamHeader& header, const uint8_t* bytes, const uint8_t* end);

    // With a cache URL the decoded files go to the asset-bundle disk cache
    // (under the URL and version), else they stay in memory. Starts the
    // decompression thread and joins the list of streams UpdateWebStreams
    // advances. The reference count starts at 0: the creator retains it.
    explicit VeltoWebStream(const char* cacheURL = nullptr, int32_t version = 0);

    // Under the global web-stream mutex. Release destroys the stream when the
    // count drops to 0 or below (stopping and joining its thread).
    void Retain();
    void Release();

    // Any one thread at a time (the download's): appends bytes; `last` marks
    // the end of the download. Bytes arriving after the stream failed are dropped.
    void FeedDownloadData(const uint8_t* bytes, size_t length, bool last);

    // Main thread, under the global web-stream mutex (UpdateWebStreams holds
    // it): advances the levels the decoded byte count has reached, sets ready
    // and leaves the stream list once every level is ready.
    void UpdateProgress();
    // Main thread, once the download has delivered its last bytes: waits for
    // the decompression thread to end, then updates the progress.
    void WaitForDecompressionAndUpdate();

    // The needed levels are available.
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
    // The first error, null while there is none.
    const char* GetError() const { return m_Error.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    bool IsHeaderConsumed() const { return m_HeaderConsumed.load(std::memory_order_acquire); }
    bool IsAllDataReceived() const { return m_AllDataReceived.load(std::memory_order_acquire); }
    int32_t GetLevelsReady() const { return m_LevelsReady.load(std::memory_order_acquire); }
    uint64_t GetCompressedBytesConsumed() const { return m_CompressedBytesConsumed.load(std::memory_order_acquire); }
    // The header the decompression thread parsed; read it only once
    // IsHeaderConsumed() answers true.
    const WebStreamHeader& GetHeader() const { return m_Header; }
    // The container size the header announces: the download's size hint. 0
    // before the header is parsed and for format version 1.
    uint32_t GetCompleteFileSize() const { return IsHeaderConsumed() ? m_Header.completeFileSize : 0; }
    bool IsInStreamList() const;

    // The decoded files (null when no file stream could be made).
    CompressedFileStream* GetFileStream() { return m_FileStream.get(); }
    int32_t GetAssetBundleInstanceID() const { return m_AssetBundle; }
    void SetAssetBundleInstanceID(int32_t instanceID) { m_AssetBundle = instanceID; }
    // The download sets the thread's priority to its own.
    Thread& GetDecompressionThread() { return m_Thread; }

    // The process-wide longest wait of decompression threads (kLongestWait);
    // answers the previous value. Tests raise it so that a missed wake-up
    // shows as a stall instead of a slow pass.
    static double SetLongestWait(double seconds);

private:
    ~VeltoWebStream();

    static void* DecompressionThreadEntry(void* userData);
    void DecompressionThread();
    // The header at the start of the first block, followed in that block by
    // at least the 13-byte LZMA header.
    [[nodiscard]] bool ParseHeaderInBlock(const WebStreamDownloadBlock& block);
    void SetError(const char* error);
    void LeaveStreamList();

    std::atomic<int32_t> m_LevelsReady{0};
    int32_t m_RefCount = 0;
    std::atomic<uint64_t> m_CompressedBytesConsumed{0};
    int32_t m_AssetBundle = 0;
    std::atomic<bool> m_Ready{false};
    std::atomic<bool> m_HeaderConsumed{false};
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_AllDataReceived{false};
    std::atomic<bool> m_Finished{false};
    std::atomic<const char*> m_Error{nullptr};
    bool m_AllLevelsReady = false;
    WebStreamHeader m_Header;
    Thread m_Thread;
    ListNode<VeltoWebStream> m_StreamListNode{this};
    std::unique_ptr<CompressedFileStream> m_FileStream;
    List<WebStreamDownloadBlock> m_PendingBlocks;
    Mutex m_PendingMutex;
    // Signalled under the pending mutex when a block fills up, the last bytes
    // arrive or the stream stops.
    std::condition_variable_any m_PendingChanged;
};

// The global web-stream mutex: guards the stream list and every stream's
// reference count.
Mutex& GetWebStreamMutex();
// Once per frame from the player loop: UpdateProgress for every stream in the list.
void UpdateWebStreams();
int GetWebStreamCount();

// The download-block pool (at most 4 free blocks kept).
WebStreamDownloadBlock* GetDownloadBlock();
void RecycleDownloadBlock(WebStreamDownloadBlock* block);
int GetDownloadBlockPoolSize();
constexpr int kMaxPooledDownloadBlocks = 4;

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits.
std::string ComputeSHA1Hash(const uint8_t* bytes, size_t length);
