/*
 * Gives each copied input event its own heap copy of the command name, so either can be destroyed
 * first, and holds the access point to the installed event queue. Copying and SetCommandName both
 * go through DuplicateName, whose new[] pairs with the delete[] here.
 */
#include "Runtime/GUI/InputEvent.h"

#include "Runtime/Utilities/InstalledInterface.h"

#include <cstring>

namespace
{
InstalledInterface<GUIEventQueue> gGUIEventQueue;

char* DuplicateName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    // The extra byte is the terminator: "Copy" takes 5 bytes.
    std::memcpy(copy, name, length + 1);
    return copy;
}
} // namespace

InputEvent::InputEvent(const InputEvent& other)
    : type(other.type), mousePosition(other.mousePosition), delta(other.delta), button(other.button),
      modifiers(other.modifiers), pressure(other.pressure), clickCount(other.clickCount), character(other.character),
      keyCode(other.keyCode), commandName(DuplicateName(other.commandName))
{
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    SetCommandName(other.commandName);
    return *this;
}

InputEvent::~InputEvent()
{
    delete[] commandName;
}

void InputEvent::SetCommandName(const char* name)
{
    // Copied before the old name is freed, so name may point into the current commandName, and a
    // throwing new leaves the old name intact.
    char* copy = DuplicateName(name);
    delete[] commandName;
    commandName = copy;
}

void SetGUIEventQueue(GUIEventQueue* queue)
{
    gGUIEventQueue.Install(queue);
}

GUIEventQueue& GetGUIEventQueue()
{
    return gGUIEventQueue.Get();
}
