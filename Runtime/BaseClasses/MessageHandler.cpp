/*
 * Numbers the engine messages, collects handlers per class and flattens them into lookup tables
 * indexed by class and message. AssignMessageIDs must run first, because AddClassCallback refuses
 * a message without a number. Registrations gather in m_Staged; BuildMessageTables fills in
 * inherited handlers, moves the result to m_Classes and derives a support bit and a callback for
 * each pair. Dispatch then reads those tables, and SetSupportsMessage changes a bit and its
 * callback together so that they keep agreeing.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

void MessageHandler::AssignMessageIDs()
{
    // Starting from empty containers makes the numbers dense from 0, so a number is also the index
    // into m_Messages.
    m_Messages.clear();
    m_MessageNameToID.clear();

    for (auto& [name, identifier] : MessageIdentifier::GetSortedByName(false))
    {
        const int32_t messageID = static_cast<int32_t>(m_Messages.size());
        m_MessageNameToID.emplace(name, messageID);
        // This stores an unregistered copy. The registered identifiers that senders use get their
        // numbers in the second loop.
        m_Messages.push_back(identifier);
        m_Messages.back().messageID = messageID;
    }

    // Identifiers sharing a name share its number; notifications keep -1.
    for (MessageIdentifier* identifier : MessageIdentifier::GetRegisteredIdentifiers())
    {
        if ((identifier->options & MessageIdentifier::kUseNotificationManager) != 0 || !identifier->messageName)
            continue;
        auto found = m_MessageNameToID.find(identifier->messageName);
        if (found != m_MessageNameToID.end())
            identifier->messageID = found->second;
    }
}

// Returns the staging entry of a class, growing m_Staged as needed. The pointer is valid only
// until the next call that grows the vector, so callers use it at once and do not keep it.
MessageHandler::ClassHandlers* MessageHandler::StagedHandlers(int32_t classID)
{
    ErrorReturnIf(classID < 0, FormatString("Message handlers cannot be registered for class identifier %d", classID),
                  nullptr);
    // The minimum size is worked out once, at the first registration, and -1 marks it as not yet
    // known. Reserving room for the component classes up front avoids repeated resizing as they
    // register.
    if (m_StagedMinimumSize < 0)
    {
        std::vector<int32_t> components;
        Object::CollectDerivedClassIDs(CLASS_Component, components, false);
        m_StagedMinimumSize = components.empty() ? 0 : components.back() + 1;
    }
    // If the last component identifier is 120, class 5 gives max(121, 6) = 121 entries, while
    // class 300 gives 301.
    const size_t size = std::max<size_t>(static_cast<size_t>(m_StagedMinimumSize), static_cast<size_t>(classID) + 1);
    if (m_Staged.size() < size)
        m_Staged.resize(size);
    return &m_Staged[static_cast<size_t>(classID)];
}

void MessageHandler::AddClassCallback(int32_t classID, const MessageIdentifier& message, MessageCallback callback,
                                      int32_t parameterType)
{
    // A number of -1 would become a huge index once cast to size_t. Notifications keep -1 as well,
    // so they are turned away here too.
    ErrorReturnIf(message.messageID < 0,
                  FormatString("The message %s has no message number; handlers are registered after the messages are "
                               "numbered",
                               message.messageName ? message.messageName : ""));
    ClassHandlers* handlers = StagedHandlers(classID);
    if (!handlers)
        return;
    const size_t messageID = static_cast<size_t>(message.messageID);
    // Both vectors grow together and share the message number as index. A first handler for
    // message 7 creates 8 entries, with 0 to 6 null, meaning nothing is registered there.
    // Registering the same message again replaces the earlier handler.
    if (handlers->callbacks.size() <= messageID)
    {
        handlers->callbacks.resize(messageID + 1, nullptr);
        handlers->parameterTypes.resize(messageID + 1, kMessageParameterNone);
    }
    handlers->callbacks[messageID] = callback;
    handlers->parameterTypes[messageID] = parameterType;
}

void MessageHandler::SetGenericCallback(int32_t classID, MessageCallback callback, CanHandleMessageCallback canHandle)
{
    if (ClassHandlers* handlers = StagedHandlers(classID))
    {
        handlers->generic = callback;
        handlers->canHandle = canHandle;
    }
}

// Meant to run once, after all registrations: it empties m_Staged, so a second call would build
// tables without the handlers registered before the first.
void MessageHandler::BuildMessageTables()
{
    std::vector<int32_t> concrete;
    Object::CollectDerivedClassIDs(CLASS_Object, concrete, true);
    // Classes that registered nothing still need an entry, since they may inherit handlers and
    // dispatch looks them up by their own identifier.
    if (!concrete.empty() && m_Staged.size() < static_cast<size_t>(concrete.back()) + 1)
        m_Staged.resize(static_cast<size_t>(concrete.back()) + 1);

    // Inherit from what each base registered itself, nearest base first.
    const std::vector<ClassHandlers> registered = m_Staged;
    for (size_t classID = 0; classID < m_Staged.size(); ++classID)
    {
        // Class identifiers have gaps; a number without a class record has no bases to walk.
        if (!Object::FindClassRecord(static_cast<int32_t>(classID)))
            continue;
        ClassHandlers& handlers = m_Staged[classID];
        // The walk ends at a base identifier of 0 or below, so handlers registered for identifier
        // 0 are not passed on.
        for (int32_t baseID = Object::BaseClassIDOf(static_cast<int32_t>(classID)); baseID > 0;
             baseID = Object::BaseClassIDOf(baseID))
        {
            if (static_cast<size_t>(baseID) >= registered.size())
                continue;
            const ClassHandlers& base = registered[static_cast<size_t>(baseID)];
            if (handlers.callbacks.size() < base.callbacks.size())
            {
                handlers.callbacks.resize(base.callbacks.size(), nullptr);
                handlers.parameterTypes.resize(base.callbacks.size(), kMessageParameterNone);
            }
            for (size_t messageID = 0; messageID < base.callbacks.size(); ++messageID)
            {
                // Only empty entries are filled, so a class's own handler wins, then that of its
                // nearest base. The parameter type is copied along because it describes that
                // particular callback.
                if (!handlers.callbacks[messageID] && base.callbacks[messageID])
                {
                    handlers.callbacks[messageID] = base.callbacks[messageID];
                    handlers.parameterTypes[messageID] = base.parameterTypes[messageID];
                }
            }
            // The generic handler and its predicate move as a pair. A class with its own generic
            // handler but no predicate keeps the null predicate instead of mixing in one from a
            // base.
            if (!handlers.generic && base.generic)
            {
                handlers.generic = base.generic;
                handlers.canHandle = base.canHandle;
            }
        }
    }

    m_Classes = std::move(m_Staged);
    // A moved-from vector has an unspecified content, so it is cleared explicitly.
    m_Staged.clear();
    m_ClassCount = static_cast<int32_t>(m_Classes.size());
    m_MessageCount = static_cast<int32_t>(m_Messages.size());
    const size_t bitCount = static_cast<size_t>(m_ClassCount) * static_cast<size_t>(m_MessageCount);
    // Rounds up to whole 32-bit words: 33 bits need (33 + 31) / 32 = 2 words.
    m_SupportedMessages.assign((bitCount + 31) / 32, 0u);
    m_SupportedCallbacks.assign(bitCount, nullptr);

    for (int32_t classID = 0; classID < m_ClassCount; ++classID)
    {
        const ClassHandlers& handlers = m_Classes[static_cast<size_t>(classID)];
        for (int32_t messageID = 0; messageID < m_MessageCount; ++messageID)
        {
            const MessageIdentifier& message = m_Messages[static_cast<size_t>(messageID)];
            bool supported = false;
            MessageCallback callback = nullptr;
            if (static_cast<size_t>(messageID) < handlers.callbacks.size() && handlers.callbacks[messageID])
            {
                const int32_t declared = handlers.parameterTypes[messageID];
                // A handler that declares no parameter type accepts any message; otherwise the
                // types must be equal. On a mismatch the pair stays unsupported and the generic
                // handler is not tried instead.
                supported = declared == kMessageParameterNone || declared == message.parameterType;
                callback = handlers.callbacks[messageID];
                if (!supported)
                {
                    ErrorString(FormatString("The message: %s in the class with classID: %d uses a parameter type "
                                             "that is different from the message's parameter type: %d != %d.",
                                             message.messageName, classID, declared, message.parameterType));
                }
            }
            else
            {
                // The generic handler stands in only for messages that scripts may receive.
                supported = handlers.generic && (message.options & MessageIdentifier::kSendToScripts) != 0;
                callback = handlers.generic;
            }
            if (supported)
            {
                // All classes of one message lie side by side, which lets GetMessageRow hand out a
                // plain pointer. With 100 classes, class 37 and message 2 give 37 + 2 * 100 = 237,
                // which is bit 13 of word 7.
                const size_t bit =
                    static_cast<size_t>(classID) + static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount);
                m_SupportedMessages[bit >> 5] |= 1u << (bit & 31);
                m_SupportedCallbacks[bit] = callback;
            }
        }
    }
}

bool MessageHandler::CanHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const
{
    if (!HasClassSupport(classID, messageID))
        return false;
    const ClassHandlers& handlers = m_Classes[static_cast<size_t>(classID)];
    // A handler of the class's own settles the question without asking the object.
    if (static_cast<size_t>(messageID) < handlers.callbacks.size() && handlers.callbacks[messageID])
        return true;
    // Without a predicate, the generic handler counts as handling the message for every receiver
    // of the class.
    if (!handlers.canHandle)
        return handlers.generic != nullptr;
    // The predicate is asked before any dispatch, so it gets empty data and cannot decide by the
    // argument.
    MessageData none;
    return handlers.canHandle(receiver, messageID, none);
}

void MessageHandler::HandleMessage(Object* receiver, int32_t classID, int32_t messageID, MessageData& data) const
{
    // This checks the range but not the support bit, so a message muted through SetSupportsMessage
    // would still arrive when this is called directly.
    if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
        return;
    const ClassHandlers& handlers = m_Classes[static_cast<size_t>(classID)];
    if (static_cast<size_t>(messageID) < handlers.callbacks.size() && handlers.callbacks[messageID])
        handlers.callbacks[messageID](receiver, messageID, data);
    else if (handlers.generic)
        handlers.generic(receiver, messageID, data);
}

MessageIdentifier MessageHandler::GetMessageIdentifier(int32_t messageID) const
{
    // The bound is the size of m_Messages, not m_MessageCount, so this works as soon as messages
    // are numbered, before the tables exist.
    if (messageID < 0 || static_cast<size_t>(messageID) >= m_Messages.size())
        return MessageIdentifier();
    return m_Messages[static_cast<size_t>(messageID)];
}

const char* MessageHandler::GetMessageName(int32_t messageID) const
{
    if (messageID < 0 || static_cast<size_t>(messageID) >= m_Messages.size())
        return "";
    return m_Messages[static_cast<size_t>(messageID)].messageName;
}

int32_t MessageHandler::GetMessageParameterType(int32_t messageID) const
{
    if (messageID < 0 || static_cast<size_t>(messageID) >= m_Messages.size())
        return kMessageParameterNone;
    return m_Messages[static_cast<size_t>(messageID)].parameterType;
}

int32_t MessageHandler::MessageNameToID(const std::string& name) const
{
    auto found = m_MessageNameToID.find(name);
    return found == m_MessageNameToID.end() ? -1 : found->second;
}

MessageHandler& GetMessageHandler()
{
    // Never deleted, so the handler stays usable while static destructors run.
    static MessageHandler* handler = new MessageHandler;
    return *handler;
}

void BuildEngineMessageTables()
{
    GetMessageHandler().BuildMessageTables();
}

// Applies the same choice as BuildMessageTables to a single pair, without reporting a mismatch. It
// does no range checks; the caller must have done them.
MessageCallback MessageHandler::ResolveCallback(int32_t classID, int32_t messageID) const
{
    const ClassHandlers& handlers = m_Classes[static_cast<size_t>(classID)];
    const MessageIdentifier& message = m_Messages[static_cast<size_t>(messageID)];
    if (static_cast<size_t>(messageID) < handlers.callbacks.size() && handlers.callbacks[messageID])
    {
        const int32_t declared = handlers.parameterTypes[messageID];
        const bool matches = declared == kMessageParameterNone || declared == message.parameterType;
        return matches ? handlers.callbacks[messageID] : nullptr;
    }
    if (handlers.generic && (message.options & MessageIdentifier::kSendToScripts) != 0)
        return handlers.generic;
    return nullptr;
}

void MessageHandler::SetSupportsMessage(int32_t classID, int32_t messageID, bool supported)
{
    if (classID < 0 || classID >= m_ClassCount || messageID < 0 || messageID >= m_MessageCount)
        return;
    const size_t bit =
        static_cast<size_t>(classID) + static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount);
    // Switching on a pair that has no usable handler yields null, so its bit stays clear.
    const MessageCallback callback = supported ? ResolveCallback(classID, messageID) : nullptr;
    // The entry is overwritten in place, so a MessageRow obtained earlier sees the change.
    m_SupportedCallbacks[bit] = callback;
    if (callback)
        m_SupportedMessages[bit >> 5] |= 1u << (bit & 31);
    else
        m_SupportedMessages[bit >> 5] &= ~(1u << (bit & 31));
}
