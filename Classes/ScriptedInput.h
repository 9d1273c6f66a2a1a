#pragma once
// Scripted input for the player (--input FILE): touches, accelerometer
// samples, keys, life-cycle events and orientation requests, each tied to the
// engine frame before which it arrives. The file has one event per line:
//
//   FRAME touch FINGER PHASE X Y [TAPS]   a finger (0..) in phase began, moved,
//                                          stationary, ended or canceled at view
//                                          point X,Y (origin top left); TAPS
//                                          defaults to 1
//   FRAME accel X Y Z                     one accelerometer sample (g units)
//   FRAME accel off                       the accelerometer goes silent from here
//   FRAME key down|up NAME                a key by its engine name ("space", "a",
//                                          "left ctrl") or its number
//   FRAME resign | FRAME active           the application resigns / becomes active
//   FRAME orientation N                   a script asks for orientation N (any int32,
//                                          as a script may store)
//   FRAME device N                        the device is turned to orientation N (1..4)
//   FRAME keyboard text WORDS...          typing into the on-screen keyboard (the
//                                          rest of the line, single spaces)
//   FRAME keyboard backspace|return|done  its other keys
//
// FRAME counts engine frames from 1; the two start-up frames are 1 and 2, so
// events for them arrive before frame 3. Blank lines and text after '#' are
// ignored. Numbers are decimal; anything else on a line is an error.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct ScriptedEvent
{
    enum Kind
    {
        kTouch,
        kAccel,
        kAccelOff,
        kKey,
        kResign,
        kBecomeActive,
        kRequestOrientation,
        kDeviceOrientation,
        kKeyboardText,
        kKeyboardBackspace,
        kKeyboardReturn,
        kKeyboardDone,
    };
    int64_t frame = 0;
    Kind kind = kTouch;
    int32_t finger = 0;
    int32_t phase = 0; // 0 began, 1 moved, 2 stationary, 3 ended, 4 canceled
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t tapCount = 1;
    bool keyDown = false;
    int32_t keyCode = 0;
    int32_t orientation = 0;
    std::string text;
};

// Parses a whole script, events sorted by frame (file order within a frame).
// False with "LINE: reason" in `error` at the first bad line.
[[nodiscard]] bool ParseScriptedInput(std::istream& in, std::vector<ScriptedEvent>& events, std::string* error);
[[nodiscard]] bool LoadScriptedInput(const std::string& path, std::vector<ScriptedEvent>& events, std::string* error);

// Hands out the events due before a frame.
class ScriptedInputQueue
{
public:
    explicit ScriptedInputQueue(std::vector<ScriptedEvent> events) : m_Events(std::move(events)) {}
    // The events whose frame is at most `frame`, each once.
    std::vector<ScriptedEvent> TakeDue(int64_t frame);
    bool IsEmpty() const { return m_Next >= m_Events.size(); }

private:
    std::vector<ScriptedEvent> m_Events;
    size_t m_Next = 0;
};
