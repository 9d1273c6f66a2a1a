#pragma once
// Which class handles which engine message, and the handlers themselves.
//
// Start-up: InitializeEngineMessages numbers the messages after the class
// initialisers; class post-initialisers register handlers (AddClassCallback,
// SetGenericCallback, or the RegisterMessageHandler helpers below); then
// BuildEngineMessageTables makes the class-by-message bit table. From then on
// HasClassSupport is one bit test and the tables are read-only. Before it every
// bit reads as clear. Main thread only.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <map>
#include <string>
#include <type_traits>
#include <vector>

typedef void (*MessageCallback)(Object* receiver, int32_t messageID, MessageData& data);
// Whether this particular object handles the message (a script has the method).
typedef bool (*CanHandleMessageCallback)(Object* receiver, int32_t messageID, MessageData& data);

class MessageHandler
{
public:
    // Numbers every registered message-kind identifier by byte-wise name order.
    void AssignMessageIDs();

    // Stores a class's handler for a numbered message with the parameter type
    // it expects (0: no check). Called from class post-initialisers.
    void AddClassCallback(int32_t classID, const MessageIdentifier& message, MessageCallback callback,
                          int32_t parameterType);
    // The handler for every message without one of its own, with its predicate.
    void SetGenericCallback(int32_t classID, MessageCallback callback, CanHandleMessageCallback canHandle);

    // Inherits handlers down the class hierarchy, checks parameter types and
    // builds the class-by-message bits; empties what the post-initialisers staged.
    void BuildMessageTables();

    // The class-by-message bit; false for identifiers outside the table.
    bool HasClassSupport(int32_t classID, int32_t messageID) const
    {
        const uint32_t classIndex = static_cast<uint32_t>(classID);
        const uint32_t messageIndex = static_cast<uint32_t>(messageID);
        if (classIndex >= static_cast<uint32_t>(m_ClassCount) || messageIndex >= static_cast<uint32_t>(m_MessageCount))
            return false;
        const size_t bit = classIndex + static_cast<size_t>(messageIndex) * static_cast<size_t>(m_ClassCount);
        return ((m_SupportedMessages[bit >> 5] >> (bit & 31)) & 1u) != 0;
    }
    // The class handles it itself; or through its generic handler when
    // scripts receive the message and the object's predicate agrees.
    bool CanHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const;
    // Calls the class's own handler, else its generic one. Callers test HasClassSupport first.
    void HandleMessage(Object* receiver, int32_t classID, int32_t messageID, MessageData& data) const;
    // HasClassSupport, then HandleMessage; whether the message was handed over.
    bool SendMessage(Object& receiver, int32_t classID, const MessageIdentifier& message, MessageData& data) const
    {
        if (!HasClassSupport(classID, message.messageID))
            return false;
        HandleMessage(&receiver, classID, message.messageID, data);
        return true;
    }

    // One message's row of the tables, for sending it to many receivers in a
    // loop (game-object dispatch): for each class, the function HandleMessage
    // would call, null exactly where the class-by-message bit is clear. One
    // load answers both questions.
    class MessageRow
    {
    public:
        // Null when the class does not support the message.
        MessageCallback SupportedCallback(int32_t classID) const
        {
            const uint32_t classIndex = static_cast<uint32_t>(classID);
            return classIndex < m_ClassCount ? m_Callbacks[classIndex] : nullptr;
        }

    private:
        friend class MessageHandler;
        const MessageCallback* m_Callbacks = nullptr;
        uint32_t m_ClassCount = 0; // 0: nothing supports the message
    };
    MessageRow GetMessageRow(int32_t messageID) const
    {
        MessageRow row;
        const uint32_t messageIndex = static_cast<uint32_t>(messageID);
        if (messageIndex >= static_cast<uint32_t>(m_MessageCount))
            return row;
        row.m_Callbacks = m_SupportedCallbacks.data() + static_cast<size_t>(messageIndex) * m_ClassCount;
        row.m_ClassCount = static_cast<uint32_t>(m_ClassCount);
        return row;
    }

    // Switches one class's bit for a message after the tables are built (a
    // manager muting a message while it writes itself). Switching on restores
    // the handler the class had, if it had one; the row stays in step.
    void SetSupportsMessage(int32_t classID, int32_t messageID, bool supported);

    int32_t GetMessageCount() const { return static_cast<int32_t>(m_Messages.size()); }
    int32_t GetClassCount() const { return m_ClassCount; }
    // A copy of the numbered identifier (number -1 and no name when out of range).
    MessageIdentifier GetMessageIdentifier(int32_t messageID) const;
    const char* GetMessageName(int32_t messageID) const;
    int32_t GetMessageParameterType(int32_t messageID) const;
    // The number of a message name, -1 when none.
    int32_t MessageNameToID(const std::string& name) const;

private:
    struct ClassHandlers
    {
        std::vector<MessageCallback> callbacks;
        std::vector<int32_t> parameterTypes;
        MessageCallback generic = nullptr;
        CanHandleMessageCallback canHandle = nullptr;
    };

    ClassHandlers* StagedHandlers(int32_t classID);
    // The handler a built class has for a message, null when it has none.
    MessageCallback ResolveCallback(int32_t classID, int32_t messageID) const;

    std::vector<uint32_t> m_SupportedMessages;
    // Beside each set bit, the handler HandleMessage calls for it.
    std::vector<MessageCallback> m_SupportedCallbacks;
    std::vector<ClassHandlers> m_Classes;
    int32_t m_ClassCount = 0;
    int32_t m_MessageCount = 0;
    std::vector<MessageIdentifier> m_Messages;
    std::map<std::string, int32_t> m_MessageNameToID;
    // What the post-initialisers registered, until the tables are built.
    std::vector<ClassHandlers> m_Staged;
    int32_t m_StagedMinimumSize = -1;
};

// The engine's one message handler.
MessageHandler& GetMessageHandler();
// Numbers the messages (after the class initialisers).
void InitializeEngineMessages();
// Builds the tables (after the class post-initialisers).
void BuildEngineMessageTables();

namespace message_detail
{
template <class T>
constexpr int32_t ParameterTypeOf()
{
    if constexpr (std::is_same_v<T, int32_t>)
        return kMessageParameterInt;
    else if constexpr (std::is_same_v<T, bool>)
        return kMessageParameterBool;
    else if constexpr (std::is_same_v<T, float>)
        return kMessageParameterFloat;
    else
    {
        static_assert(std::is_pointer_v<T> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>,
                      "records such as collisions are registered with AddClassCallback and their parameter type");
        return std::remove_cv_t<std::remove_pointer_t<T>>::kClassID;
    }
}

template <class Method>
struct HandlerTraits;
template <class C>
struct HandlerTraits<void (C::*)()>
{
    using Argument = void;
};
template <class C, class A>
struct HandlerTraits<void (C::*)(A)>
{
    using Argument = A;
};

template <class T, auto Method>
void Call(Object* receiver, int32_t, MessageData& data)
{
    using Argument = typename HandlerTraits<decltype(Method)>::Argument;
    T* target = static_cast<T*>(receiver);
    if constexpr (std::is_void_v<Argument>)
        (target->*Method)();
    else
        (target->*Method)(data.GetData<Argument>());
}
} // namespace message_detail

// Registers Method (a member of T or of a base of T, taking nothing or one
// int32_t, bool, float or engine-object pointer) as T's handler of a message,
// from T's post-initialiser:
//     RegisterMessageHandler<Collider, &Collider::TransformChanged>(kOnTransformChanged);
// Without an argument the handler declares no parameter type; with one it
// declares the argument's type.
template <class T, auto Method>
void RegisterMessageHandler(const MessageIdentifier& message, MessageHandler& handler = GetMessageHandler())
{
    using Argument = typename message_detail::HandlerTraits<decltype(Method)>::Argument;
    int32_t parameterType = kMessageParameterNone;
    if constexpr (!std::is_void_v<Argument>)
        parameterType = message_detail::ParameterTypeOf<Argument>();
    handler.AddClassCallback(T::kClassID, message, &message_detail::Call<T, Method>, parameterType);
}
