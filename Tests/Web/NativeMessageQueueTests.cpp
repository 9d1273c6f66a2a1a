// The native message queue without scripts: copies of texts and arguments,
// delivery order, messages posted during a pass, the console lines of
// messages nobody took, and posts from many threads while the main thread
// delivers.

#include "PlatformDependent/iPhonePlayer/NativeMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Answers what the test says and remembers what it saw.
class RecordingDispatcher : public NativeMessageDispatcher
{
public:
    Result Dispatch(const NativeMessage& message) override
    {
        seen.push_back(std::string(message.objectName.c_str()) + "." + message.methodName.c_str() + "(" +
                       message.argument.text.c_str() + ")");
        if (onDispatch)
            onDispatch(message);
        return answer ? answer(message) : kDelivered;
    }

    std::vector<std::string> seen;
    std::function<Result(const NativeMessage&)> answer;
    std::function<void(const NativeMessage&)> onDispatch;
};

TEST(NativeString, CopiesOwnTheirTextAndEmptyHasNoBuffer)
{
    NativeString none(nullptr), empty("");
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_STREQ(empty.c_str(), "");

    std::string source = "player";
    NativeString text(source.c_str());
    source[0] = 'X';
    NativeString copy(text);
    EXPECT_STREQ(text.c_str(), "player");
    EXPECT_EQ(text.GetLength(), 6);
    EXPECT_NE(copy.GetBuffer(), text.GetBuffer());
    const NativeString& self = copy; // assigning an object to itself is the case under test
    copy = self;
    EXPECT_STREQ(copy.c_str(), "player");
    copy = empty;
    EXPECT_EQ(copy.GetBuffer(), nullptr);
}

TEST(NativeMessageArgument, TextArgumentAndDeepCopies)
{
    NativeMessageArgument text("42");
    EXPECT_EQ(text.type, NativeMessageArgument::kString);
    EXPECT_EQ(text.integer, -1);
    EXPECT_EQ(text.real, -1.0f);
    EXPECT_STREQ(text.text.c_str(), "42");

    NativeMessageArgument none;
    EXPECT_EQ(none.type, NativeMessageArgument::kNone);
    EXPECT_EQ(none.text.GetBuffer(), nullptr);
    EXPECT_TRUE(none.elements.empty());

    NativeMessageArgument array;
    array.type = NativeMessageArgument::kArray;
    array.elements.push_back(text);
    NativeMessageArgument copy = array;
    EXPECT_NE(copy.elements[0].text.GetBuffer(), array.elements[0].text.GetBuffer());
    EXPECT_STREQ(copy.elements[0].text.c_str(), "42");
}

TEST(NativeMessageQueue, DeliversInPostingOrderAndEmptiesTheQueue)
{
    NativeMessageQueue queue;
    NativeMessage first;
    first.objectName = NativeString("Bridge");
    first.methodName = NativeString("OnFirst");
    first.argument = NativeMessageArgument("a");
    queue.Post(first);
    NativeMessage second = first;
    second.methodName = NativeString("OnSecond");
    second.argument = NativeMessageArgument(nullptr);
    queue.Post(second);
    EXPECT_EQ(queue.GetCount(), 2);

    RecordingDispatcher dispatcher;
    DeliverNativeMessages(queue, dispatcher);
    EXPECT_EQ(dispatcher.seen, (std::vector<std::string>{"Bridge.OnFirst(a)", "Bridge.OnSecond()"}));
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_GE(queue.GetCapacity(), 2u);

    DeliverNativeMessages(queue, dispatcher);
    EXPECT_EQ(dispatcher.seen.size(), 2u);
}

TEST(NativeMessageQueue, MessagesPostedDuringThePassArriveInTheSamePass)
{
    NativeMessageQueue queue;
    NativeMessage message;
    message.objectName = NativeString("Bridge");
    message.methodName = NativeString("OnChain");
    message.argument = NativeMessageArgument("0");
    queue.Post(message);

    RecordingDispatcher dispatcher;
    // Each delivery posts the next one (moving the array more than once).
    dispatcher.onDispatch = [&](const NativeMessage& delivered) {
        const int step = std::stoi(delivered.argument.text.c_str());
        if (step < 20)
        {
            NativeMessage next = delivered;
            next.argument = NativeMessageArgument(std::to_string(step + 1).c_str());
            queue.Post(next);
        }
    };
    DeliverNativeMessages(queue, dispatcher);
    ASSERT_EQ(dispatcher.seen.size(), 21u);
    EXPECT_EQ(dispatcher.seen.back(), "Bridge.OnChain(20)");
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(NativeMessageQueue, MessagesNobodyTookArePrintedAndDropped)
{
    NativeMessageQueue queue;
    auto post = [&](const char* object, const char* method) {
        NativeMessage message;
        message.objectName = NativeString(object);
        message.methodName = NativeString(method);
        queue.Post(message);
    };
    post("Missing", "OnResult");
    post(nullptr, "OnResult");
    post("Deaf", "OnResult");
    post("Listener", "OnResult");

    RecordingDispatcher dispatcher;
    dispatcher.answer = [](const NativeMessage& message) {
        const std::string object = message.objectName.c_str();
        if (object == "Deaf")
            return NativeMessageDispatcher::kNoReceiver;
        if (object == "Listener")
            return NativeMessageDispatcher::kDelivered;
        return NativeMessageDispatcher::kObjectNotFound;
    };
    testing::internal::CaptureStdout();
    DeliverNativeMessages(queue, dispatcher);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "SendMessage: object Missing not found!\n"
                      "SendMessage: object  not found!\n"
                      "SendMessage: object Deaf does not have receiver for function OnResult!\n");
    EXPECT_EQ(dispatcher.seen.size(), 4u);
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(NativeMessageQueue, PostNativeMessageReachesTheProcessQueue)
{
    NativeMessageQueue& queue = GetNativeMessageQueue();
    EXPECT_EQ(&queue, &GetNativeMessageQueue());
    PostNativeMessage("GameCenter", nullptr, "{\"ok\":true}");
    RecordingDispatcher dispatcher;
    DeliverNativeMessages(queue, dispatcher);
    EXPECT_EQ(dispatcher.seen, (std::vector<std::string>{"GameCenter.({\"ok\":true})"}));
}

// Plug-in threads post while the main thread delivers frame after frame:
// every message arrives exactly once, in posting order per thread.
TEST(NativeMessageQueue, ManyThreadsPostWhileTheMainThreadDelivers)
{
    constexpr int kThreads = 8;
    constexpr int kMessagesPerThread = 10000;
    NativeMessageQueue& queue = GetNativeMessageQueue();

    class CountingDispatcher : public NativeMessageDispatcher
    {
    public:
        Result Dispatch(const NativeMessage& message) override
        {
            const int thread = std::stoi(message.objectName.c_str());
            const int sequence = std::stoi(message.argument.text.c_str());
            if (thread < 0 || thread >= kThreads || sequence != next[thread])
                ++faults;
            else
                ++next[thread];
            return kDelivered;
        }
        int next[kThreads] = {};
        int faults = 0;
    } dispatcher;

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &finished] {
            const std::string name = std::to_string(t);
            for (int i = 0; i < kMessagesPerThread; ++i)
                PostNativeMessage(name.c_str(), "OnMessage", std::to_string(i).c_str());
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    while (finished.load(std::memory_order_acquire) < kThreads)
        DeliverNativeMessages(queue, dispatcher);
    for (std::thread& thread : threads)
        thread.join();
    DeliverNativeMessages(queue, dispatcher);

    EXPECT_EQ(dispatcher.faults, 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(dispatcher.next[t], kMessagesPerThread) << "thread " << t;
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(NativeStringConversion, InvalidUTF8AndNullGiveEmptyText)
{
    EXPECT_EQ(NSStringFromUTF8(nullptr), "");
    EXPECT_EQ(NSStringFromUTF8("plain"), "plain");
    EXPECT_EQ(NSStringFromUTF8("gr\xc3\xbc\xc3\x9f"), "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(NSStringFromUTF8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
    for (const char* bad : {"\xc3", "a\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_EQ(NSStringFromUTF8(bad), "") << bad;
    EXPECT_EQ(NSStringFromString(std::string("key")), "key");
}
} // namespace
