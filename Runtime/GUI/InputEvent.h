#pragma once
// The one record in which the immediate-mode GUI sees input, and the GUI
// manager's event queue as the platform input layer reaches it. The GUI
// installs its queue when it is built; until then events go nowhere.

#include "Runtime/Math/Vector2.h"

#include <cstddef>
#include <cstdint>

struct InputEvent
{
    enum Type : int32_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kLayout = 8,
        kIgnore = 11,
        kUsed = 12,
    };

    // Modifier bits.
    enum : int32_t
    {
        kShift = 1,
        kControl = 2,
        kAlt = 4,
        kCommand = 8,
    };

    int32_t type = kIgnore;
    // GUI coordinates: origin at the top left of the screen, y grows downwards.
    Vector2f mousePosition{0.0f, 0.0f};
    // Movement since the previous mouse event; the scroll amount of a scroll-wheel event.
    Vector2f delta{0.0f, 0.0f};
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    // One UTF-16 unit; 0 when none.
    uint16_t character = 0;
    uint16_t keyCode = 0;
    // Owned by the record; null means none.
    char* commandName = nullptr;

    InputEvent() = default;
    // Copies duplicate the command name.
    InputEvent(const InputEvent& other);
    InputEvent& operator=(const InputEvent& other);
    ~InputEvent();

    // Replaces the command name with a copy of name (null: none).
    void SetCommandName(const char* name);
};

// The managed event object carries this record field for field.
static_assert(offsetof(InputEvent, keyCode) == 38 && offsetof(InputEvent, commandName) == 40);

// The GUI manager's queue of input events (the default drops them).
class GUIEventQueue
{
public:
    virtual ~GUIEventQueue() = default;
    virtual void QueueEvent(const InputEvent& /*event*/) {}
};

// Null restores the default. Main thread.
void SetGUIEventQueue(GUIEventQueue* queue);
GUIEventQueue& GetGUIEventQueue();
