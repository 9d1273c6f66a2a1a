#pragma once
// Engine messages: named events with one typed argument that components of a
// game object send each other. Every MessageIdentifier constructed with a name
// joins a process-wide registry; at start-up the message kind is numbered in
// byte-wise name order (MessageHandler::AssignMessageIDs).

#include "Runtime/BaseClasses/BaseObject.h"

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// Parameter types of messages: 0 none, a class identifier (an object of that
// class), or one of these.
enum MessageParameterType : int32_t
{
    kMessageParameterNone = 0,
    kMessageParameterInt = 100000,
    kMessageParameterBool = 100001,
    kMessageParameterFloat = 100002,
    kMessageParameterControllerHit = 100003,
    kMessageParameterCollision = 100004,
};

class MessageIdentifier
{
public:
    enum Options : int32_t
    {
        kDontSendToScripts = 0,
        // Scripts receive it (a class with only the generic script handler supports exactly these).
        kSendToScripts = 1,
        // Numbered and delivered by the NotificationManager, not by the message tables.
        kUseNotificationManager = 2,
        // Scripts receive it only while the behaviour is enabled.
        kDontSendToDisabled = 4,
    };

    // Registers the identifier (message number -1 until numbered).
    MessageIdentifier(const char* name, int32_t options, int32_t parameterType = kMessageParameterNone,
                      const char* scriptParameterClassName = nullptr);
    // No message (number -1, no name); not registered.
    MessageIdentifier() = default;
    // Copies are plain records and do not register.
    MessageIdentifier(const MessageIdentifier& other);
    MessageIdentifier& operator=(const MessageIdentifier& other);
    ~MessageIdentifier();

    const char* messageName = nullptr;
    // The managed type scripts receive, when it is not derived from the parameter type.
    const char* scriptParameterClassName = nullptr;
    int32_t messageID = -1;
    int32_t parameterType = kMessageParameterNone;
    int32_t options = kDontSendToScripts;

    // Every registered identifier of one kind (notifications or messages) by
    // name; a repeated name keeps the first registration and reports conflicts.
    static std::map<std::string, MessageIdentifier> GetSortedByName(bool notificationKind);
    // The registered identifiers in registration order.
    static const std::vector<MessageIdentifier*>& GetRegisteredIdentifiers();
    static void FreeRegistry();

private:
    bool m_Registered = false;
};

// The argument of a dispatch: its parameter type and a pointer-sized value
// (an int, bool or float, or a pointer to the object or record).
class MessageData
{
public:
    MessageData() = default;
    MessageData(int32_t type, uintptr_t data) : m_Type(type), m_Data(data) {}

    static MessageData FromInt(int32_t value)
    {
        return MessageData(kMessageParameterInt, static_cast<uintptr_t>(static_cast<uint32_t>(value)));
    }
    static MessageData FromBool(bool value) { return MessageData(kMessageParameterBool, value ? 1u : 0u); }
    static MessageData FromFloat(float value)
    {
        return MessageData(kMessageParameterFloat, std::bit_cast<uint32_t>(value));
    }
    // An engine object; the type is the object's class identifier.
    static MessageData FromObject(Object* object, int32_t classID)
    {
        return MessageData(classID, reinterpret_cast<uintptr_t>(object));
    }
    // A record such as a collision (kMessageParameterCollision).
    static MessageData FromPointer(const void* record, int32_t type)
    {
        return MessageData(type, reinterpret_cast<uintptr_t>(record));
    }

    int32_t GetType() const { return m_Type; }
    uintptr_t GetRawData() const { return m_Data; }

    template <class T>
    T GetData() const
    {
        if constexpr (std::is_same_v<T, bool>)
            return m_Data != 0;
        else if constexpr (std::is_same_v<T, float>)
            return std::bit_cast<float>(static_cast<uint32_t>(m_Data));
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(static_cast<int32_t>(static_cast<uint32_t>(m_Data)));
        else
        {
            static_assert(std::is_pointer_v<T>, "message data is an int, bool, float or pointer");
            return reinterpret_cast<T>(m_Data);
        }
    }

private:
    int32_t m_Type = kMessageParameterNone;
    uintptr_t m_Data = 0;
};
