/*
 * Turns raw key, mouse, joystick and window-shake state into named axis values. Setters such as
 * SetKeyState record the state, then ProcessInput hands the manager to each axis's Update, which
 * reads it back through the getters and keeps a smoothed or scaled value. GetAxis and GetButton
 * search the axes by name, so several entries can feed one name. InputEndFrame drops what belonged
 * to the frame, so it has to run after ProcessInput and after the frame's readers. Buttons are key
 * codes in memory but key names in stored data and in the default table.
 */
#include "Runtime/Input/InputManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS(InputManager)
VELTO_IMPLEMENT_TRANSFER(InputManager)

namespace
{
constexpr TransferMetaFlags kAxisSettingFlags = 0x800;

bool IsKeyCode(int32_t keyCode)
{
    // Both ends are excluded, so kKeyNone never counts as a key. The bitsets are indexed without a
    // range check of their own, so each key access has to pass this test before the cast to
    // size_t.
    return keyCode > kKeyNone && keyCode < kKeyCount;
}

// A button stored by name: the name is written, and a name read back becomes
// its code (0 when the table does not know it).
template <class TransferFunction>
void TransferButton(TransferFunction& transfer, int32_t& keyCode, const char* fieldName, TransferMetaFlags flags)
{
    std::string name;
    // A code that has no name is written as an empty string and comes back as kKeyNone.
    if constexpr (!TransferFunction::kIsReading)
        name = KeyCodeToString(keyCode);
    transfer.Transfer(name, fieldName, flags);
    transfer.Align();
    if constexpr (TransferFunction::kIsReading)
        keyCode = StringToKeyCode(name);
}

// One row of the default axis table. Buttons are held as key names, which keeps the table
// constexpr; MakeDefaultAxes looks the codes up at run time.
struct DefaultAxis
{
    const char* name;
    int32_t type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    int32_t axis;
};

// Row order becomes the order of m_Axes. Names repeat on purpose: "Horizontal" has a key row and a
// joystick row, and GetAxis picks the stronger. The type column holds InputAxis::Type values. With
// sensitivity and gravity of 1000 a button axis acts as a switch: at 0.016 s per frame the step is
// 16, which is clamped to 1 at once.
constexpr DefaultAxis kDefaultAxes[] = {
    {"Horizontal", 0, "right", "left", "d", "a", 3.0f, 0.001f, 3.0f, true, false, 0},
    {"Vertical", 0, "up", "down", "w", "s", 3.0f, 0.001f, 3.0f, true, false, 0},
    {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire2", 0, "left alt", "", "mouse 1", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire3", 0, "left cmd", "", "mouse 2", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Jump", 0, "space", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Mouse X", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 0},
    {"Mouse Y", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 1},
    {"Mouse ScrollWheel", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 2},
    {"Window Shake X", 3, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 0},
    {"Window Shake Y", 3, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 1},
    {"Horizontal", 2, "", "", "", "", 0.0f, 0.19f, 1.0f, false, false, 0},
    {"Vertical", 2, "", "", "", "", 0.0f, 0.19f, 1.0f, false, true, 1},
    {"Fire1", 0, "joystick button 0", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire2", 0, "joystick button 1", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Fire3", 0, "joystick button 2", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
    {"Jump", 0, "joystick button 3", "", "", "", 1000.0f, 0.001f, 1000.0f, false, false, 0},
};
} // namespace

// ---- InputAxis

template <class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    // Reading and writing share this body, so the order of the calls and the Align steps are the
    // stored layout. Moving a field changes the format for data already written.
    transfer.SetVersion(3);
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(descriptiveName);
    transfer.Align();
    TRANSFER(descriptiveNegativeName);
    transfer.Align();
    TransferButton(transfer, negativeButton, "negativeButton", kAxisSettingFlags);
    TransferButton(transfer, positiveButton, "positiveButton", kAxisSettingFlags);
    TransferButton(transfer, altNegativeButton, "altNegativeButton", 0);
    TransferButton(transfer, altPositiveButton, "altPositiveButton", 0);
    TRANSFER(gravity);
    TRANSFER(dead);
    TRANSFER_WITH_FLAGS(sensitivity, kAxisSettingFlags);
    TRANSFER(snap);
    TRANSFER(invert);
    // The two bools leave the position unaligned; type, which follows, is a 32-bit value.
    transfer.Align();
    TRANSFER_WITH_FLAGS(type, kAxisSettingFlags);
    TRANSFER(axis);
    TRANSFER(joyNum);
}

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    // The stored value is the previous frame's output, inverted when asked.
    if (invert)
        value = -value;

    // Together with deltaTime these give the step per frame: sensitivity 3 at 0.02 s moves a key
    // axis by 0.06, so it takes 17 frames from 0 to 1.
    const float s = sensitivity;
    const float g = gravity;
    switch (type)
    {
    case kKeyOrMouseButton:
    {
        const bool positive = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
        const bool negative = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
        // Opposite keys cancel out: the value is held, neither pushed nor pulled towards 0. The
        // break leaves the switch, so the inversion at the end still runs.
        if (positive && negative)
            break;
        if (positive)
        {
            // Snap spends this frame at exactly 0; the climb towards 1 starts with the next
            // update.
            if (snap && value < 0.0f)
            {
                value = 0.0f;
            }
            else
            {
                // While still on the opposite side, gravity helps the reversal. With both rates 3,
                // 0.02 s and a value of -0.5, the first line gives -0.44 and the second -0.38.
                value += s * deltaTime;
                if (value < 0.0f)
                    value += g * deltaTime;
                if (value >= 1.0f)
                    value = 1.0f;
            }
        }
        else if (negative)
        {
            // Mirror image of the positive branch, with the lower limit at -1.
            if (snap && value > 0.0f)
            {
                value = 0.0f;
            }
            else
            {
                value -= s * deltaTime;
                if (value > 0.0f)
                    value -= g * deltaTime;
                if (value <= -1.0f)
                    value = -1.0f;
            }
        }
        else
        {
            ApplyGravity(deltaTime);
        }
        break;
    }
    case kMouseMovement:
    {
        const Vector3f& delta = input.GetMouseDelta();
        // The delta is already the movement of one frame, so it is not multiplied by deltaTime.
        // The result is not clamped either: a delta of 12 at sensitivity 0.1 gives 1.2.
        value = s * (axis == 0 ? delta.x : axis == 1 ? delta.y : delta.z);
        break;
    }
    case kJoystickAxis:
    {
        const float v = s * input.GetJoystickAxisValue(joyNum, axis);
        // The range outside the dead zone is stretched to start at 0, so the value does not jump
        // at its edge. With dead 0.19, an input of 0.5 gives 0.31 / 0.81, about 0.38, while 0.19
        // gives 0 and 1 still gives 1.
        if (v > 1.0f)
            value = 1.0f;
        else if (v < -1.0f)
            value = -1.0f;
        else if (-dead < v && v < dead)
            value = 0.0f;
        else if (v > 0.0f)
            value = (v - dead) / (1.0f - dead);
        else
            value = (v + dead) / (1.0f - dead);
        break;
    }
    case kWindowShake:
    {
        const Vector2f& delta = input.GetWindowShakeDelta();
        value = s * (axis == 0 ? delta.x : delta.y);
        break;
    }
    // type is a plain integer read from stored data, so it may match no case; the value then stays
    // as it was.
    default: break;
    }

    // Pairs with the negation at the top: the cases above work on the uninverted value, and the
    // next update undoes this one first. Each path through the switch must therefore reach this
    // point.
    if (invert)
        value = -value;
}

void InputAxis::ApplyGravity(float deltaTime)
{
    // Without gravity a key axis keeps its value after the key is released.
    if (gravity == 0.0f)
        return;
    const float step = gravity * deltaTime;
    if (value > 0.0f)
    {
        value -= step;
        // Stops the value at 0 instead of letting it swing around it: 0.05 less a step of 0.06
        // would be -0.01 and becomes 0.
        if (value < 0.0f)
            value = 0.0f;
    }
    else if (value < 0.0f)
    {
        value += step;
        if (value > 0.0f)
            value = 0.0f;
    }
}

// ---- InputManager

template <class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Axes, kAxisSettingFlags);
}

InputManager::InputManager(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode)
{
    MakeDefaultAxes();
}

void InputManager::ResetToDefaults()
{
    GlobalGameManager::ResetToDefaults();
    // MakeDefaultAxes only appends, so without this clear the defaults would be added to the axes
    // already there.
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

void InputManager::RepairAfterLoad()
{
    GlobalGameManager::RepairAfterLoad();
    ResetInput();
}

void InputManager::MakeDefaultAxes()
{
    for (const DefaultAxis& entry : kDefaultAxes)
    {
        // Fields not set below keep their initial values; joyNum stays 0, so the default joystick
        // axes read row 0 of the table.
        InputAxis axis(entry.name);
        axis.type = entry.type;
        axis.positiveButton = StringToKeyCode(entry.positive);
        axis.negativeButton = StringToKeyCode(entry.negative);
        axis.altPositiveButton = StringToKeyCode(entry.altPositive);
        axis.altNegativeButton = StringToKeyCode(entry.altNegative);
        axis.gravity = entry.gravity;
        axis.dead = entry.dead;
        axis.sensitivity = entry.sensitivity;
        axis.snap = entry.snap;
        axis.invert = entry.invert;
        axis.axis = entry.axis;
        m_Axes.push_back(axis);
    }
}

void InputManager::ProcessInput()
{
    const TimeManager* time = GetTimeManager();
    // Without a time manager the step is 0: key axes neither ramp nor decay, while mouse, joystick
    // and shake axes still follow their input.
    const float deltaTime = time ? time->GetDeltaTime() : 0.0f;
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::InputEndFrame()
{
    // Only the presses are forgotten. m_CurrentKeyState stays, so a held key still reads as held
    // in the next frame, and the joystick table keeps its last values too.
    m_ThisFrameKeyDown.reset();
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowShakeDelta = Vector2f(0.0f, 0.0f);
    m_InputString.clear();
}

void InputManager::ResetInput()
{
    for (InputAxis& axis : m_Axes)
        axis.SetValue(0.0f);
    // Keys physically held now read as up until SetKeyState reports them down again, which then
    // counts as a new press. The input and composition strings are left alone.
    m_CurrentKeyState.reset();
    m_ThisFrameKeyDown.reset();
    for (auto& row : m_JoystickAxes)
    {
        for (float& entry : row)
            entry = 0.0f;
    }
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowShakeDelta = Vector2f(0.0f, 0.0f);
}

void InputManager::SetKeyState(int32_t keyCode, bool down)
{
    if (!IsKeyCode(keyCode))
        return;
    const size_t bit = static_cast<size_t>(keyCode);
    // Repeated down reports for a held key do not mark it again. A release leaves the mark in
    // place until the end of the frame.
    if (down && !m_CurrentKeyState[bit])
        m_ThisFrameKeyDown.set(bit);
    m_CurrentKeyState[bit] = down;
}

bool InputManager::GetKey(int32_t keyCode) const
{
    if (!IsKeyCode(keyCode))
        return false;
    const size_t bit = static_cast<size_t>(keyCode);
    // The second test catches a short tap: if a key goes down and up before the axes update, its
    // current state is already false but the press still counts for this frame.
    return m_CurrentKeyState[bit] || m_ThisFrameKeyDown[bit];
}

bool InputManager::GetKeyDown(int32_t keyCode) const
{
    return IsKeyCode(keyCode) && m_ThisFrameKeyDown[static_cast<size_t>(keyCode)];
}

float InputManager::GetAxis(const std::string& name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        // The sign is kept and only the magnitude compared: 0.06 from the keys and -0.38 from the
        // stick give -0.38. The comparison is strict, so on a tie the earlier axis wins.
        if (axis.GetName() == name && std::fabs(axis.GetValue()) > std::fabs(result))
            result = axis.GetValue();
    }
    return result;
}

bool InputManager::GetButton(const std::string& name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.GetName() != name)
            continue;
        // The axis type and value play no part, and negative buttons count as well: holding "left"
        // makes "Horizontal" true. Unset buttons are kKeyNone, for which GetKey returns false.
        if (GetKey(axis.positiveButton) || GetKey(axis.negativeButton) || GetKey(axis.altPositiveButton) ||
            GetKey(axis.altNegativeButton))
            return true;
    }
    return false;
}

float InputManager::GetJoystickAxisValue(int32_t joyNum, int32_t axis) const
{
    // joyNum and axis come from stored axis settings, so they are checked before indexing the
    // array.
    if (joyNum < 0 || joyNum >= kJoystickRows || axis < 0 || axis >= kJoystickColumns)
        return 0.0f;
    return m_JoystickAxes[joyNum][axis];
}

void InputManager::SetJoystickAxisValue(int32_t joyNum, int32_t axis, float value)
{
    if (joyNum < 0 || joyNum >= kJoystickRows || axis < 0 || axis >= kJoystickColumns)
        return;
    m_JoystickAxes[joyNum][axis] = value;
}

InputManager* GetInputManager()
{
    return GetManagerOfClassOrNull<InputManager>(kInputManager);
}
