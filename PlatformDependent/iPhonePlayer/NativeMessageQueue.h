#pragma once
// Messages from native code outside the engine's frame (plug-ins, service
// bridges) to scripts: a game object's name, a method name and an argument.
// Any thread posts; once per frame the main thread delivers what was posted
// since the last frame. The scripting side (NativeMessageDelivery) finds the
// objects and calls their scripts; the queue itself knows nothing of scripts.

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <string>
#include <vector>

// An owned copy of a C string; null and "" both give an empty one without a buffer.
class NativeString
{
public:
    NativeString() = default;
    explicit NativeString(const char* text);
    NativeString(const NativeString& other);
    NativeString(NativeString&& other) noexcept;
    NativeString& operator=(const NativeString& other);
    NativeString& operator=(NativeString&& other) noexcept;
    ~NativeString();

    int32_t GetLength() const { return m_Length; }
    // Never null: "" when empty.
    const char* c_str() const { return m_Buffer ? m_Buffer : ""; }
    // Null when empty.
    const char* GetBuffer() const { return m_Buffer; }

private:
    void Assign(const char* text, size_t length);

    int32_t m_Length = 0;
    char* m_Buffer = nullptr;
};

// A tagged value that can nest.
struct NativeMessageArgument
{
    enum Type : int32_t
    {
        kNone = 1,
        kInteger = 2,
        kReal = 3,
        kString = 4,
        kArray = 5,
    };

    NativeMessageArgument() = default;
    // A string argument (integer and real -1).
    explicit NativeMessageArgument(const char* text);

    int32_t type = kNone;
    int32_t integer = 0;
    float real = 0.0f;
    NativeString text;
    std::vector<NativeMessageArgument> elements;
};

struct NativeMessage
{
    NativeString objectName;
    NativeString methodName;
    NativeMessageArgument argument;
};

// What delivery asks of the scripting side for one message.
class NativeMessageDispatcher
{
public:
    enum Result
    {
        kDelivered = 0,
        kObjectNotFound = 1,
        kNoReceiver = 2,
    };
    virtual ~NativeMessageDispatcher() = default;
    // Main thread. May post further messages.
    virtual Result Dispatch(const NativeMessage& message) = 0;
};

class NativeMessageQueue
{
public:
    // Any thread: appends a copy.
    void Post(const NativeMessage& message);
    void Post(NativeMessage&& message);

    // Main thread. Holds the queue's lock for the whole pass, so messages
    // posted from other threads meanwhile wait for the next frame, while a
    // message posted on the main thread by a delivered script is delivered in
    // this same pass. Prints "SendMessage: object %s not found!\n" or
    // "SendMessage: object %s does not have receiver for function %s!\n" for
    // a message nobody took. The queue is empty afterwards whatever happened.
    void Deliver(NativeMessageDispatcher& dispatcher);

    int32_t GetCount();
    // Messages remain allocated for reuse after a pass.
    size_t GetCapacity();

private:
    Mutex m_Mutex;
    std::vector<NativeMessage> m_Messages;
};

// The process's queue, made on first use and never destroyed.
NativeMessageQueue& GetNativeMessageQueue();

// Any thread. Null pointers read as empty texts. The one entry for plug-ins.
extern "C" void PostNativeMessage(const char* objectName, const char* methodName, const char* argument);

// Main thread: delivers the process queue's messages through the dispatcher.
void DeliverNativeMessages(NativeMessageQueue& queue, NativeMessageDispatcher& dispatcher);

// The platform's text conversions: UTF-8 bytes into a host string. A null
// pointer, or bytes that are not valid UTF-8, give an empty string.
std::string NSStringFromUTF8(const char* text);
std::string NSStringFromString(const std::string& text);
