/*
 * Maintains the process-wide list of message identifiers that were constructed with a name. The
 * registering constructor appends the object's address and the destructor removes it, while copies
 * stay outside the list. GetSortedByName turns the list into a map of copies ordered by name, and
 * GetRegisteredIdentifiers exposes the originals so that numbers can be written back into them.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Created by the first registration, freed by FreeRegistry.
std::vector<MessageIdentifier*>*& Registry()
{
    // Initialised to a constant null, so global identifiers in any source file can register
    // whatever the order of static initialisation. Returning a reference lets callers replace the
    // pointer itself.
    static std::vector<MessageIdentifier*>* registry = nullptr;
    return registry;
}

bool SameText(const char* a, const char* b)
{
    // Two nulls are equal, but null and an empty string are not.
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

MessageIdentifier::MessageIdentifier(const char* name, int32_t options_, int32_t parameterType_,
                                     const char* scriptParameterClassName_)
    : messageName(name), scriptParameterClassName(scriptParameterClassName_), parameterType(parameterType_),
      options(options_), m_Registered(true)
{
    std::vector<MessageIdentifier*>*& registry = Registry();
    if (!registry)
        registry = new std::vector<MessageIdentifier*>;
    // The list holds this object's address and the fields hold the caller's text pointers, so the
    // strings must outlive the identifier.
    registry->push_back(this);
}

MessageIdentifier::MessageIdentifier(const MessageIdentifier& other)
    : messageName(other.messageName), scriptParameterClassName(other.scriptParameterClassName),
      messageID(other.messageID), parameterType(other.parameterType), options(other.options)
{
}

// Copying each field onto itself is harmless, and the registration flag is not copied either way.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
MessageIdentifier& MessageIdentifier::operator=(const MessageIdentifier& other)
{
    messageName = other.messageName;
    scriptParameterClassName = other.scriptParameterClassName;
    messageID = other.messageID;
    parameterType = other.parameterType;
    options = other.options;
    return *this;
}

MessageIdentifier::~MessageIdentifier()
{
    // The list may already be gone through FreeRegistry, in which case there is nothing to remove.
    std::vector<MessageIdentifier*>* registry = Registry();
    if (m_Registered && registry)
        registry->erase(std::remove(registry->begin(), registry->end(), this), registry->end());
}

std::map<std::string, MessageIdentifier> MessageIdentifier::GetSortedByName(bool notificationKind)
{
    std::map<std::string, MessageIdentifier> sorted;
    for (const MessageIdentifier* identifier : GetRegisteredIdentifiers())
    {
        // Options of 3 include the notification bit, so such an identifier is picked only when
        // notificationKind is true; options of 1 belong to the messages.
        if (((identifier->options & kUseNotificationManager) != 0) != notificationKind)
            continue;
        const std::string name = identifier->messageName ? identifier->messageName : "";
        // When the name is already present, emplace leaves the map unchanged and returns the first
        // entry, which the checks below compare against. Conflicts are only reported.
        auto [entry, inserted] = sorted.emplace(name, *identifier);
        if (inserted)
            continue;
        const MessageIdentifier& first = entry->second;
        if (first.parameterType != identifier->parameterType)
            ErrorString("There are conflicting definitions of the message: " + name);
        if (!SameText(first.scriptParameterClassName, identifier->scriptParameterClassName))
            ErrorString("There are conflicting definitions of the message: " + name);
        if (first.options != identifier->options)
            ErrorString("There are conflicting options of the message: " + name);
    }
    return sorted;
}

const std::vector<MessageIdentifier*>& MessageIdentifier::GetRegisteredIdentifiers()
{
    static const std::vector<MessageIdentifier*> none;
    const std::vector<MessageIdentifier*>* registry = Registry();
    return registry ? *registry : none;
}

void MessageIdentifier::FreeRegistry()
{
    // Frees the list, not the identifiers in it. Resetting the pointer lets later destructors skip
    // the removal and a later registration start a new list.
    delete Registry();
    Registry() = nullptr;
}
