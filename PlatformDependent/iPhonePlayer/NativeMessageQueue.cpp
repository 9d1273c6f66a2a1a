/*
 * Moves messages from any thread to the main thread. A post copies the caller's texts into owned
 * strings and appends the message under the queue's mutex; a delivery pass walks the array under
 * the same mutex, hands each message to a dispatcher and logs the ones nobody took. The mutex must
 * be recursive, because a dispatched script may post from inside the pass. The text conversions at
 * the end are separate and share no state with the queue.
 */
#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// ---- NativeString

NativeString::NativeString(const char* text)
{
    if (text)
        Assign(text, std::strlen(text));
}

NativeString::NativeString(const NativeString& other)
{
    Assign(other.m_Buffer, static_cast<size_t>(other.m_Length));
}

// Being noexcept matters to the message vector: when it grows it moves such elements, and would
// otherwise copy each string.
NativeString::NativeString(NativeString&& other) noexcept : m_Length(other.m_Length), m_Buffer(other.m_Buffer)
{
    other.m_Length = 0;
    other.m_Buffer = nullptr;
}

NativeString& NativeString::operator=(const NativeString& other)
{
    if (this != &other)
    {
        // The fields are reset before Assign because it returns early for an empty source and may
        // throw. In both cases a stale pointer would be freed a second time by the destructor.
        std::free(m_Buffer);
        m_Buffer = nullptr;
        m_Length = 0;
        Assign(other.m_Buffer, static_cast<size_t>(other.m_Length));
    }
    return *this;
}

NativeString& NativeString::operator=(NativeString&& other) noexcept
{
    // Without this check a self-move would free the buffer and then keep pointing at it.
    if (this != &other)
    {
        std::free(m_Buffer);
        m_Length = other.m_Length;
        m_Buffer = other.m_Buffer;
        other.m_Length = 0;
        other.m_Buffer = nullptr;
    }
    return *this;
}

NativeString::~NativeString()
{
    std::free(m_Buffer);
}

// Expects an object that owns no buffer, since it overwrites m_Buffer without freeing it. Null or
// empty input leaves the object as it is.
void NativeString::Assign(const char* text, size_t length)
{
    if (!text || length == 0)
        return;
    // An int32 length, as the platform's strings have.
    if (length > 0x7fffffffu)
        length = 0x7fffffffu;
    m_Buffer = static_cast<char*>(std::malloc(length + 1));
    if (!m_Buffer)
        throw std::bad_alloc();
    std::memcpy(m_Buffer, text, length);
    m_Buffer[length] = '\0';
    m_Length = static_cast<int32_t>(length);
}

// ---- NativeMessageArgument

NativeMessageArgument::NativeMessageArgument(const char* value) : type(kString), integer(-1), real(-1.0f), text(value)
{
}

// ---- NativeMessageQueue

void NativeMessageQueue::Post(const NativeMessage& message)
{
    MutexLocker lock(m_Mutex);
    m_Messages.push_back(message);
}

void NativeMessageQueue::Post(NativeMessage&& message)
{
    MutexLocker lock(m_Mutex);
    m_Messages.push_back(std::move(message));
}

void NativeMessageQueue::Deliver(NativeMessageDispatcher& dispatcher)
{
    MutexLocker lock(m_Mutex);
    // The count is read anew each step: a delivered script may post on this
    // thread (the mutex is recursive), which also may move the array, so each
    // message is taken out of it before it is delivered.
    for (size_t i = 0; i < m_Messages.size(); ++i)
    {
        // With one message queued, a script that posts during its delivery raises the size to 2,
        // and the loop goes on to index 1. Nothing is erased during the pass, so the index stays
        // valid.
        const NativeMessage message = std::move(m_Messages[i]);
        switch (dispatcher.Dispatch(message))
        {
        case NativeMessageDispatcher::kObjectNotFound:
            PrintConsole("SendMessage: object %s not found!\n", message.objectName.c_str());
            break;
        case NativeMessageDispatcher::kNoReceiver:
            PrintConsole("SendMessage: object %s does not have receiver for function %s!\n", message.objectName.c_str(),
                         message.methodName.c_str());
            break;
        case NativeMessageDispatcher::kDelivered: break;
        }
    }
    // Emptied messages stay in the array until here; clear then drops them but keeps the
    // allocation.
    m_Messages.clear();
}

int32_t NativeMessageQueue::GetCount()
{
    // Asked from a script during a pass, the count still includes the messages already delivered
    // in it.
    MutexLocker lock(m_Mutex);
    return static_cast<int32_t>(m_Messages.size());
}

size_t NativeMessageQueue::GetCapacity()
{
    MutexLocker lock(m_Mutex);
    return m_Messages.capacity();
}

NativeMessageQueue& GetNativeMessageQueue()
{
    // Never destroyed: plug-in threads may still post while the process exits.
    static NativeMessageQueue* queue = new NativeMessageQueue();
    return *queue;
}

void PostNativeMessage(const char* objectName, const char* methodName, const char* argument)
{
    // The texts are copied before the queue's lock is taken, and the caller may release its own
    // buffers on return.
    NativeMessage message;
    message.objectName = NativeString(objectName);
    message.methodName = NativeString(methodName);
    // This entry point makes string arguments only; a null argument arrives in the script as ""
    // rather than as null.
    message.argument = NativeMessageArgument(argument);
    GetNativeMessageQueue().Post(std::move(message));
}

void DeliverNativeMessages(NativeMessageQueue& queue, NativeMessageDispatcher& dispatcher)
{
    queue.Deliver(dispatcher);
}

// ---- Text conversions

std::string NSStringFromUTF8(const char* text)
{
    if (!text)
        return std::string();
    const size_t length = std::strlen(text);
    // One invalid sequence rejects the whole text; no valid prefix is kept.
    if (!IsValidUTF8(text, length))
        return std::string();
    return std::string(text, length);
}

std::string NSStringFromString(const std::string& text)
{
    // Like the C-string form, the text ends at its first NUL.
    return NSStringFromUTF8(text.c_str());
}
