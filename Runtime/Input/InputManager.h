#pragma once
// The input manager (manager slot 1): named virtual axes with smoothing, the
// state of keys and mouse buttons per frame, mouse position and movement, the
// characters typed this frame, and the player's quit-requested flag.
//
// The platform layer sets key states and the mouse before a frame; the player
// loop updates the axes early in the frame (ProcessInput), clears the
// per-frame transitions at its end (InputEndFrame) and resets everything once
// when a text field takes the keyboard (ResetInput). Stored in "mainData"
// with its axes. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class InputManager;

// One virtual axis. Several axes may share a name; readers then see the one of
// largest magnitude.
class InputAxis final
{
public:
    enum Type : int32_t
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
        kWindowShake = 3,
    };

    InputAxis() = default;
    explicit InputAxis(const std::string& name) : m_Name(name) {}

    // Once per frame: the new value from the manager's state; deltaTime in seconds.
    virtual void Update(const InputManager& input, float deltaTime);

    // Moves the value towards 0 by gravity * deltaTime without crossing it.
    void ApplyGravity(float deltaTime);

    const std::string& GetName() const { return m_Name; }
    float GetValue() const { return value; }
    void SetValue(float newValue) { value = newValue; }

    std::string m_Name;
    std::string descriptiveName;
    std::string descriptiveNegativeName;
    int32_t positiveButton = kKeyNone;
    int32_t negativeButton = kKeyNone;
    int32_t altPositiveButton = kKeyNone;
    int32_t altNegativeButton = kKeyNone;
    int32_t joyNum = 0;
    int32_t type = kKeyOrMouseButton;
    // Type 1: 0 x, 1 y, else the scroll wheel; type 2: column of the joystick
    // table; type 3: 0 x, else y.
    int32_t axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;

    // Stored as "InputAxis" version 3; the buttons as key names.
    VELTO_DECLARE_SERIALIZE_NO_PPTR(InputAxis)

private:
    // What scripts read; not stored.
    float value = 0.0f;
};

class InputManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(InputManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(InputManager)
public:
    static constexpr int32_t kJoystickRows = 10;
    static constexpr int32_t kJoystickColumns = 20;

    // No keys held, the default axes, the joystick table all zeros.
    InputManager(BaseAllocator* allocator, int32_t mode);

    // Empties the axes and the composition string, then the default axes.
    void ResetToDefaults() override;
    // Input state from before loading means nothing: ResetInput.
    void RepairAfterLoad() override;

    // Appends the 17 default axes.
    void MakeDefaultAxes();

    // Every axis's update, in order, with the time manager's delta time.
    void ProcessInput();
    // End of frame: the keys pressed this frame, mouse delta, window shake and
    // input string are cleared.
    void InputEndFrame();
    // Every axis value, key set and joystick entry to 0; the mouse position stays.
    void ResetInput();

    // A key went down (marked pressed this frame if it was up) or up. Codes
    // outside 1..529 are ignored.
    void SetKeyState(int32_t keyCode, bool down);
    // Held, or pressed this frame. False for codes outside 1..529.
    bool GetKey(int32_t keyCode) const;
    // Pressed this frame. False for codes outside 1..529.
    bool GetKeyDown(int32_t keyCode) const;

    // The value of largest magnitude among the axes of the name; 0 without one.
    float GetAxis(const std::string& name) const;
    // Whether any button of any axis of the name is held.
    bool GetButton(const std::string& name) const;

    // The joystick axis table; 0 (and nothing stored) outside it.
    float GetJoystickAxisValue(int32_t joyNum, int32_t axis) const;
    void SetJoystickAxisValue(int32_t joyNum, int32_t axis, float value);

    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    // x, y and the scroll wheel of this frame.
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }
    const Vector2f& GetWindowShakeDelta() const { return m_WindowShakeDelta; }
    void SetWindowShakeDelta(const Vector2f& delta) { m_WindowShakeDelta = delta; }

    const std::string& GetInputString() const { return m_InputString; }
    void SetInputString(const std::string& text) { m_InputString = text; }
    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& text) { m_CompositionString = text; }
    const Vector2f& GetCompositionCursorPos() const { return m_CompositionCursorPos; }
    void SetCompositionCursorPos(const Vector2f& position) { m_CompositionCursorPos = position; }

    // A GUI text field has the keyboard.
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool active) { m_TextFieldInput = active; }

    // Set by a script's quit; the frame driver ends the player after the frame.
    bool GetShouldQuit() const { return m_ShouldQuit; }
    void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }

    std::vector<InputAxis>& GetAxes() { return m_Axes; }
    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }

private:
    std::vector<InputAxis> m_Axes;
    std::bitset<kKeyCount> m_CurrentKeyState;
    std::bitset<kKeyCount> m_ThisFrameKeyDown;
    Vector2f m_MousePosition{0.0f, 0.0f};
    Vector3f m_MouseDelta{0.0f, 0.0f, 0.0f};
    Vector2f m_WindowShakeDelta{0.0f, 0.0f};
    float m_JoystickAxes[kJoystickRows][kJoystickColumns] = {};
    std::string m_InputString;
    std::string m_CompositionString;
    Vector2f m_CompositionCursorPos{0.0f, 0.0f};
    bool m_TextFieldInput = false;
    bool m_ShouldQuit = false;
};

// The manager in slot 1, or null while the slot is empty.
InputManager* GetInputManager();
