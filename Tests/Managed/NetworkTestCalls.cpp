// The test-only internal calls of VeltoTesting.NetworkTestCalls
// (Tests/Managed/Support/NetworkTestCalls.cs): a script's state serialization
// run against a packer of the test's, what the managed stream is linked to,
// values through that packer, and engine messages sent with an int as the
// network manager sends them. Registered with the runner's other test calls,
// from the runtime's start hook.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Network/StateSerializers.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>

namespace
{
// What the last sending call wrote; a receiving call reads it back.
BitStream& LastSentStream()
{
    static BitStream stream;
    return stream;
}

// The packer of the call under way, for the script to compare its stream with.
StatePacker* gNetworkTestPacker = nullptr;

StatePacker* LinkedPacker(MonoObject* stream)
{
    if (!stream)
        return nullptr;
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(stream), "m_Ptr");
    void* pointer = nullptr;
    if (field)
        mono_field_get_value(stream, field, &pointer);
    return static_cast<StatePacker*>(pointer);
}

// Sending (receiving false) writes into a new stream; receiving reads what
// the last sending call wrote. The info is the test's. Answers the changed flag.
bool SerializeScriptStateCall(MonoObject* behaviour, MonoBoolean receiving, double timestamp, int32_t sender,
                              uint32_t levelPrefix, uint32_t id, uint32_t type)
{
    auto* native = ManagedObjectToNative<MonoBehaviour>(behaviour);
    if (!native)
        return false;
    const NetworkMessageInfo info{timestamp, sender, NetworkViewID{levelPrefix, id, type}};
    BitStream& sent = LastSentStream();
    bool changed = false;
    if (receiving)
    {
        BitStream in(sent.GetData(), sent.GetNumberOfBytesUsed());
        StatePacker packer(in, true);
        gNetworkTestPacker = &packer;
        changed = SerializeScriptState(*native, packer, info);
    }
    else
    {
        sent.Reset();
        StatePacker packer(sent, false);
        gNetworkTestPacker = &packer;
        changed = SerializeScriptState(*native, packer, info);
    }
    gNetworkTestPacker = nullptr;
    return changed;
}

// The stream's native field as a number (0 when unlinked).
int64_t StreamField(MonoObject* stream)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(LinkedPacker(stream)));
}

bool IsCurrentPacker(MonoObject* stream)
{
    return gNetworkTestPacker && LinkedPacker(stream) == gNetworkTestPacker;
}

bool IsReading(MonoObject* stream)
{
    StatePacker* packer = LinkedPacker(stream);
    return packer && packer->IsReading();
}

void SerializeIntCall(MonoObject* stream, int32_t* value)
{
    if (StatePacker* packer = LinkedPacker(stream))
        packer->SerializeInt(*value);
}

// The engine message of that name to every active game object, with the int.
void SendIntMessage(MonoString* message, int32_t value)
{
    MessageHandler& handler = GetMessageHandler();
    const int32_t messageID = handler.MessageNameToID(ScriptingStringToStdString(message));
    if (messageID < 0)
        return;
    MessageData data = MessageData::FromInt(value);
    SendMessageToAllGameObjects(handler.GetMessageIdentifier(messageID), data);
}

struct NetworkTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_NETWORK_TEST_CALL(managedName, body)                                                                     \
    {                                                                                                                  \
        "VeltoTesting.NetworkTestCalls::" managedName, reinterpret_cast<const void*>(&body)                            \
    }
const NetworkTestCall kNetworkTestCalls[] = {
    VELTO_NETWORK_TEST_CALL("SerializeScriptState", SerializeScriptStateCall),
    VELTO_NETWORK_TEST_CALL("StreamField", StreamField),
    VELTO_NETWORK_TEST_CALL("IsCurrentPacker", IsCurrentPacker),
    VELTO_NETWORK_TEST_CALL("IsReading", IsReading),
    VELTO_NETWORK_TEST_CALL("SerializeInt", SerializeIntCall),
    VELTO_NETWORK_TEST_CALL("SendIntMessage", SendIntMessage),
};
#undef VELTO_NETWORK_TEST_CALL
} // namespace

void RegisterNetworkTestCalls()
{
    for (const NetworkTestCall& call : kNetworkTestCalls)
        mono_add_internal_call(call.name, call.body);
}
