// Dispatch of "OnTransformChanged" to a game object of 8 components, 2 of
// which handle it, against a hand-written loop over the same components doing
// the same bit tests and indirect calls. Compare the rows as a ratio:
//   BM_GameObjectDispatchMessage / BM_HandWrittenDispatchLoop
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// GetScene creates its components by these numbers and picks out the handlers by comparing with
// kHandlerClassID, so the two must stay different.
constexpr int32_t kHandlerClassID = 7;
constexpr int32_t kQuietClassID = 10;

class BenchHandler : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(BenchHandler, Velto::Component, kHandlerClassID, false)
public:
    BenchHandler(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}

    // Ties TransformChanged to the message. The class macro below takes this function as a
    // callback, so the registration belongs to the class set-up that GetScene drives.
    static void PostInitializeClass()
    {
        RegisterMessageHandler<BenchHandler, &BenchHandler::TransformChanged>(kOnTransformChanged);
    }
    // The sum gives the handler a side effect that can be observed; both benchmarks send 8, so
    // each call adds 8.
    void TransformChanged(int32_t mask) { received += mask; }

    // 64 bits wide because the sum runs on across iterations and both benchmarks: at 8 a message,
    // an int32_t would overflow after about 268 million calls.
    int64_t received = 0;
};

class BenchQuiet : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(BenchQuiet, Velto::Component, kQuietClassID, false)
public:
    BenchQuiet(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
};

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(BenchHandler, nullptr, &BenchHandler::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_CLASS(BenchQuiet)

struct Scene
{
    Velto::GameObject* gameObject = nullptr;
    std::vector<BenchHandler*> handlers;
};

// Built on the first call and kept for the life of the process. Both benchmarks ask for it before
// their timed loops, so the set-up is not measured and both rows work on the same component
// objects.
const Scene& GetScene()
{
    static const Scene scene = [] {
        SetMainThreadID();
        RegisterCoreClasses();
        RegisterAllEngineClasses();
        // The order matters: the bench classes are declared before the class initializers run, the
        // messages are set up before the post-initializers, and the message tables are built last,
        // once handlers have been registered.
        BenchHandler::DeclareClass();
        BenchQuiet::DeclareClass();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();

        Scene s;
        s.gameObject = static_cast<Velto::GameObject*>(
            Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
        s.gameObject->ResetToDefaults();
        s.gameObject->Activate();
        // Engine component classes that do not handle the message, our quiet
        // class, and the two handlers at positions 1 and 5.
        const int32_t classes[8] = {CLASS_Transform, kHandlerClassID, CLASS_MeshFilter,   kQuietClassID,
                                    CLASS_Rigidbody, kHandlerClassID, CLASS_MeshRenderer, kQuietClassID};
        for (int32_t classID : classes)
        {
            Velto::Component* component =
                static_cast<Velto::Component*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
            s.gameObject->AddComponentInternal(component);
            // The identifier check is what makes the static_cast valid; it leaves two entries in
            // handlers, from positions 1 and 5.
            if (classID == kHandlerClassID)
                s.handlers.push_back(static_cast<BenchHandler*>(component));
        }
        return s;
    }();
    return scene;
}

void BM_GameObjectDispatchMessage(benchmark::State& state)
{
    const Scene& scene = GetScene();
    MessageData data = MessageData::FromInt(8);
    for (auto _ : state)
    {
        scene.gameObject->DispatchMessage(kOnTransformChanged, data);
        // Makes the compiler treat memory as read and changed here, so the additions to `received`
        // cannot be merged across iterations.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(scene.handlers[0]->received);
}
BENCHMARK(BM_GameObjectDispatchMessage);

// The same components as plain (class, object) pairs, a copy of the
// class-by-message bits and a table of the handler functions by class.
void BM_HandWrittenDispatchLoop(benchmark::State& state)
{
    const Scene& scene = GetScene();
    const MessageHandler& messageHandler = GetMessageHandler();
    const int32_t classCount = messageHandler.GetClassCount();
    const int32_t messageID = kOnTransformChanged.messageID;

    struct Entry
    {
        // Kept beside the pointer so that the loop can reject a component without touching the
        // object.
        int32_t classID;
        Object* object;
    };
    std::vector<Entry> entries;
    for (int32_t i = 0; i < scene.gameObject->GetComponentCount(); ++i)
        entries.push_back({scene.gameObject->GetComponentClassIDAtIndex(i), scene.gameObject->GetComponentAtIndex(i)});

    // One bit for each class and message pair, rounded up to whole words: 200 classes and 3
    // messages would need 600 bits, hence 631 / 32 = 19 words.
    std::vector<uint32_t> bits((static_cast<size_t>(classCount) * messageHandler.GetMessageCount() + 31) / 32, 0u);
    std::vector<MessageCallback> callbacks(static_cast<size_t>(classCount), nullptr);
    for (int32_t classID = 0; classID < classCount; ++classID)
    {
        if (!messageHandler.HasClassSupport(classID, messageID))
            continue;
        // Each message has a run of classCount bits. With 200 classes, class 7 and message 3 give
        // bit 607, which is word 18, bit 31. The timed loop must compute the same index.
        const size_t bit = static_cast<size_t>(classID) + static_cast<size_t>(messageID) * classCount;
        bits[bit >> 5] |= 1u << (bit & 31);
        // Whatever the class, the entry is BenchHandler's function, which is right only for
        // BenchHandler objects. Another class in GetScene that handles this message would need its
        // own callback here.
        callbacks[static_cast<size_t>(classID)] = &message_detail::Call<BenchHandler, &BenchHandler::TransformChanged>;
    }

    MessageData data = MessageData::FromInt(8);
    for (auto _ : state)
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const uint32_t classID = static_cast<uint32_t>(entries[i].classID);
            const size_t bit = classID + static_cast<size_t>(messageID) * classCount;
            // This test also guards the call: a class without the bit has a null callback.
            if ((bits[bit >> 5] >> (bit & 31)) & 1u)
                callbacks[classID](entries[i].object, messageID, data);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(scene.handlers[0]->received);
}
BENCHMARK(BM_HandWrittenDispatchLoop);
} // namespace

BENCHMARK_MAIN();
