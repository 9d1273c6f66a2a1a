#include "Runtime/Misc/VeltoWebStream.h"

#include "Runtime/Utilities/LogAssert.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// Both live to the end of the process: streams may still be released by
// static destructors of their holders.
struct StreamList
{
    Mutex mutex;
    List<VeltoWebStream> streams;
};

StreamList& GetStreamList()
{
    static StreamList* list = new StreamList();
    return *list;
}

struct DownloadBlockPool
{
    DownloadBlockPool() { free.reserve(kMaxPooledDownloadBlocks); }
    Mutex mutex;
    std::vector<WebStreamDownloadBlock*> free;
};

DownloadBlockPool& GetPool()
{
    static DownloadBlockPool* pool = new DownloadBlockPool();
    return *pool;
}

std::atomic<double> s_LongestWait{VeltoWebStream::kLongestWait};

class HeaderReader
{
public:
    HeaderReader(const uint8_t* p, const uint8_t* end) : m_P(p), m_End(end) {}
    size_t Left() const { return static_cast<size_t>(m_End - m_P); }
    bool U32(uint32_t& value)
    {
        if (Left() < 4)
            return false;
        value = (uint32_t(m_P[0]) << 24) | (uint32_t(m_P[1]) << 16) | (uint32_t(m_P[2]) << 8) | uint32_t(m_P[3]);
        m_P += 4;
        return true;
    }
    bool String(std::string& value)
    {
        const void* nul = std::memchr(m_P, 0, Left());
        if (nul == nullptr)
            return false;
        const uint8_t* stop = static_cast<const uint8_t*>(nul);
        value.assign(reinterpret_cast<const char*>(m_P), static_cast<size_t>(stop - m_P));
        m_P = stop + 1;
        return true;
    }

private:
    const uint8_t* m_P;
    const uint8_t* m_End;
};
} // namespace

Mutex& GetWebStreamMutex()
{
    return GetStreamList().mutex;
}

int GetWebStreamCount()
{
    StreamList& list = GetStreamList();
    MutexLocker lock(list.mutex);
    return list.streams.Size();
}

void UpdateWebStreams()
{
    StreamList& list = GetStreamList();
    MutexLocker lock(list.mutex);
    // A stream may leave the list while it is updated; nothing else changes it.
    for (ListNode<VeltoWebStream>* node = list.streams.begin(); node != list.streams.end();)
    {
        ListNode<VeltoWebStream>* next = node->GetNext();
        node->GetData()->UpdateProgress();
        node = next;
    }
}

WebStreamDownloadBlock* GetDownloadBlock()
{
    DownloadBlockPool& pool = GetPool();
    WebStreamDownloadBlock* block = nullptr;
    {
        MutexLocker lock(pool.mutex);
        if (!pool.free.empty())
        {
            block = pool.free.back();
            pool.free.pop_back();
        }
    }
    if (block == nullptr)
        block = new (std::nothrow) WebStreamDownloadBlock;
    if (block != nullptr)
        block->length = 0;
    return block;
}

void RecycleDownloadBlock(WebStreamDownloadBlock* block)
{
    if (block == nullptr)
        return;
    block->node.RemoveFromList();
    DownloadBlockPool& pool = GetPool();
    {
        MutexLocker lock(pool.mutex);
        if (pool.free.size() < static_cast<size_t>(kMaxPooledDownloadBlocks))
        {
            pool.free.push_back(block);
            return;
        }
    }
    delete block;
}

int GetDownloadBlockPoolSize()
{
    DownloadBlockPool& pool = GetPool();
    MutexLocker lock(pool.mutex);
    return static_cast<int>(pool.free.size());
}

double VeltoWebStream::SetLongestWait(double seconds)
{
    return s_LongestWait.exchange(seconds);
}

// ---------------------------------------------------------------------------

int VeltoWebStream::ParseHeader(WebStreamHeader& header, const uint8_t* bytes, const uint8_t* end)
{
    header = WebStreamHeader();
    size_t available = bytes != nullptr && end > bytes ? static_cast<size_t>(end - bytes) : 0;
    if (available == 0)
        return kMoreDataNeeded;
    // The signature with its NUL. Any difference in the bytes present settles
    // it, so a plain download is not parsed again with every chunk.
    const size_t signatureSize = std::strlen(kSignature) + 1;
    if (std::memcmp(bytes, kSignature, std::min(available, signatureSize)) != 0)
        return kNotAContainer;
    if (available < signatureSize)
        return kMoreDataNeeded;

    HeaderReader reader(bytes + signatureSize, end);
    if (!reader.U32(header.formatVersion) || !reader.String(header.firstText) || !reader.String(header.secondText) ||
        !reader.U32(header.word) || !reader.U32(header.headerSize))
        return kMoreDataNeeded;
    if (available < header.headerSize)
        return kMoreDataNeeded;

    uint32_t levelCount = 0;
    if (!reader.U32(header.levelsNeeded) || !reader.U32(levelCount))
        return kMoreDataNeeded;
    if (levelCount < header.levelsNeeded)
        return kNotAContainer;
    // The table must be present before it is allocated.
    if (levelCount > reader.Left() / 8)
        return kMoreDataNeeded;
    header.levels.resize(levelCount);
    for (std::pair<uint32_t, uint32_t>& level : header.levels)
    {
        reader.U32(level.first);
        reader.U32(level.second);
    }
    if (header.formatVersion >= 2 && !reader.U32(header.completeFileSize))
        return kMoreDataNeeded;
    header.parsed = true;
    return kParsed;
}

VeltoWebStream::VeltoWebStream(const char* cacheURL, int32_t version)
{
    const char* error = nullptr;
    m_FileStream.reset(CreateCompressedFileStream(cacheURL, version, &error));
    if (error != nullptr)
    {
        SetError(error);
        m_Stop.store(true, std::memory_order_release);
    }
    {
        MutexLocker lock(GetWebStreamMutex());
        GetStreamList().streams.PushBack(m_StreamListNode);
    }
    if (m_FileStream)
        m_Thread.Run(&VeltoWebStream::DecompressionThreadEntry, this, 0, -1);
}

VeltoWebStream::~VeltoWebStream()
{
    {
        std::lock_guard<Mutex> lock(m_PendingMutex);
        m_Stop.store(true, std::memory_order_release);
    }
    m_PendingChanged.notify_all();
    m_Thread.WaitForExit(true);
    m_FileStream.reset();
    while (ListNode<WebStreamDownloadBlock>* node = m_PendingBlocks.first())
        RecycleDownloadBlock(node->GetData());
    LeaveStreamList();
}

void VeltoWebStream::Retain()
{
    MutexLocker lock(GetWebStreamMutex());
    ++m_RefCount;
}

void VeltoWebStream::Release()
{
    MutexLocker lock(GetWebStreamMutex());
    if (--m_RefCount <= 0)
        delete this;
}

bool VeltoWebStream::IsInStreamList() const
{
    MutexLocker lock(GetWebStreamMutex());
    return m_StreamListNode.IsInList();
}

void VeltoWebStream::LeaveStreamList()
{
    MutexLocker lock(GetWebStreamMutex());
    m_StreamListNode.RemoveFromList();
}

void VeltoWebStream::SetError(const char* error)
{
    const char* expected = nullptr;
    m_Error.compare_exchange_strong(expected, error, std::memory_order_acq_rel);
}

void VeltoWebStream::FeedDownloadData(const uint8_t* bytes, size_t length, bool last)
{
    // After a failure nothing more is decoded; keeping the rest of a long
    // download in memory would serve nobody.
    bool discard = m_Stop.load(std::memory_order_acquire) || GetError() != nullptr;
    while (length > 0 && !discard)
    {
        WebStreamDownloadBlock* block = nullptr;
        {
            std::lock_guard<Mutex> lock(m_PendingMutex);
            ListNode<WebStreamDownloadBlock>* tail = m_PendingBlocks.last();
            if (tail != nullptr && tail->GetData()->length < WebStreamDownloadBlock::kSize)
            {
                // Filled outside the lock, out of the list, so the thread never
                // sees a block being written.
                block = tail->GetData();
                block->node.RemoveFromList();
            }
        }
        if (block == nullptr)
            block = GetDownloadBlock();
        if (block == nullptr)
        {
            SetError(kWebStreamErrorOutOfMemory);
            break;
        }

        size_t count = std::min(length, WebStreamDownloadBlock::kSize - block->length);
        std::memcpy(block->bytes + block->length, bytes, count);
        block->length += count;
        bytes += count;
        length -= count;

        bool full = block->length == WebStreamDownloadBlock::kSize;
        {
            std::lock_guard<Mutex> lock(m_PendingMutex);
            m_PendingBlocks.PushBack(block->node);
        }
        if (full)
            m_PendingChanged.notify_all();
    }
    if (last)
    {
        {
            std::lock_guard<Mutex> lock(m_PendingMutex);
            m_AllDataReceived.store(true, std::memory_order_release);
        }
        m_PendingChanged.notify_all();
    }
}

void* VeltoWebStream::DecompressionThreadEntry(void* userData)
{
    static_cast<VeltoWebStream*>(userData)->DecompressionThread();
    return nullptr;
}

bool VeltoWebStream::ParseHeaderInBlock(const WebStreamDownloadBlock& block)
{
    if (ParseHeader(m_Header, block.bytes, block.bytes + block.length) != kParsed)
        return false;
    return block.length - m_Header.headerSize >= CompressedFileStream::kLzmaHeaderSize;
}

void VeltoWebStream::DecompressionThread()
{
    auto canTakeBlock = [this](bool allDataReceived) {
        ListNode<WebStreamDownloadBlock>* first = m_PendingBlocks.first();
        return first != nullptr && (allDataReceived || first->GetData()->length == WebStreamDownloadBlock::kSize);
    };

    while (!m_Stop.load(std::memory_order_acquire))
    {
        bool allDataReceived = m_AllDataReceived.load(std::memory_order_acquire);
        WebStreamDownloadBlock* block = nullptr;
        {
            std::unique_lock<Mutex> lock(m_PendingMutex);
            if (canTakeBlock(allDataReceived))
            {
                block = m_PendingBlocks.first()->GetData();
                block->node.RemoveFromList();
            }
            else if (!allDataReceived)
            {
                m_PendingChanged.wait_for(lock, std::chrono::duration<double>(s_LongestWait.load()), [&] {
                    return m_Stop.load(std::memory_order_acquire) ||
                           m_AllDataReceived.load(std::memory_order_acquire) || canTakeBlock(false);
                });
                continue;
            }
        }

        if (block == nullptr)
        {
            // Every byte has arrived and been decoded.
            if (!IsHeaderConsumed())
                SetError(kWebStreamErrorCantParseHeader);
            else if (m_FileStream->ArePropertiesRead() &&
                     m_FileStream->GetDecompressedBytes() == m_FileStream->GetUncompressedSize())
            {
                m_FileStream->Finish();
                if (const char* error = m_FileStream->GetError())
                    SetError(error);
            }
            else if (const char* error = m_FileStream->GetError())
                SetError(error);
            else
                SetError(kWebStreamErrorBadFileLength);
            m_Finished.store(true, std::memory_order_release);
            return;
        }

        const uint8_t* body = block->bytes;
        size_t length = block->length;
        if (!IsHeaderConsumed())
        {
            if (!ParseHeaderInBlock(*block))
            {
                SetError(kWebStreamErrorCantParseHeader);
                m_Stop.store(true, std::memory_order_release);
                RecycleDownloadBlock(block);
                return;
            }
            m_HeaderConsumed.store(true, std::memory_order_release);
            body += m_Header.headerSize;
            length -= m_Header.headerSize;
        }

        m_FileStream->Feed(body, length);
        if (const char* error = m_FileStream->GetError())
        {
            SetError(error);
            RecycleDownloadBlock(block);
            return;
        }
        m_CompressedBytesConsumed.fetch_add(length, std::memory_order_acq_rel);
        RecycleDownloadBlock(block);
    }
}

void VeltoWebStream::UpdateProgress()
{
    MutexLocker lock(GetWebStreamMutex());
    if (m_AllLevelsReady || !IsHeaderConsumed() || !m_FileStream)
        return;
    // Finished is read before the error: the thread sets an error first.
    bool finished = IsFinished();
    if (GetError() != nullptr)
        return;

    // Once the whole body is decoded every level is complete, whatever its
    // table value says.
    const std::vector<std::pair<uint32_t, uint32_t>>& levels = m_Header.levels;
    const int32_t count = static_cast<int32_t>(levels.size());
    const uint64_t reached = finished ? UINT64_MAX : m_FileStream->GetDecompressedBytes();
    const int32_t ready = m_LevelsReady.load(std::memory_order_relaxed);
    int32_t next = ready;
    while (next < count && levels[next].second <= reached)
        ++next;
    // A container without levels is complete when it is decoded.
    if (next == ready && !(finished && count == 0))
        return;

    if (!m_FileStream->CanAdvanceLevels(finished))
    {
        // The thread would only see the file stream's error at its next block,
        // and there may be none.
        if (const char* error = m_FileStream->GetError())
            SetError(error);
        return;
    }
    m_LevelsReady.store(next, std::memory_order_release);
    m_Ready.store(next >= static_cast<int32_t>(m_Header.levelsNeeded), std::memory_order_release);
    if (next == count)
    {
        m_AllLevelsReady = true;
        LeaveStreamList();
    }
}

void VeltoWebStream::WaitForDecompressionAndUpdate()
{
    m_Thread.WaitForExit(false);
    UpdateProgress();
}

// ---------------------------------------------------------------------------

std::string ComputeSHA1Hash(const uint8_t* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
              EVP_DigestUpdate(context, bytes, length) == 1 && EVP_DigestFinal_ex(context, digest, &digestLength) == 1;
    EVP_MD_CTX_free(context);
    ErrorReturnIf(!ok, "SHA-1 digest failed", std::string());
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digestLength * 2);
    for (unsigned int i = 0; i < digestLength; ++i)
    {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}
