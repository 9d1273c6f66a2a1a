// The input manager: key names both ways, the default axes, key, mouse and
// joystick axes with smoothing, snap, invert and dead zones, key states per
// frame, lookups by axis name, resets and the stored form.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The caller owns the result and has to hand it to Object::Destroy. No reset is called here, so
// the default axes that the tests expect come from creating the object.
InputManager* NewInputManager()
{
    return static_cast<InputManager*>(Object::CreateByClassID(CLASS_InputManager, 0, nullptr, kCreateObjectDefault));
}

// Each test gets a manager of its own, so held keys, deltas and edited axes do not carry over to
// the next one.
class InputManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Classes must be registered before NewInputManager, which creates the object by its class
        // ID.
        InitializeEngineClassesForTests(&RegisterPlayerClasses);
        m_Input = NewInputManager();
    }
    void TearDown() override { Object::Destroy(m_Input); }

    // A key axis as the default "Horizontal" keys are set up.
    static InputAxis KeyAxis(bool snap = true, bool invert = false)
    {
        // This axis is not in the manager's list. Tests call Update on it directly and use the
        // manager just as the source of key states, so ProcessInput does not touch it. Gravity and
        // sensitivity of 3 mean a step of 3 * dt, such as 0.3 for a dt of 0.1.
        InputAxis axis("Test");
        axis.positiveButton = StringToKeyCode("right");
        axis.negativeButton = StringToKeyCode("left");
        axis.gravity = 3.0f;
        axis.sensitivity = 3.0f;
        axis.snap = snap;
        axis.invert = invert;
        return axis;
    }

    // A key released in the frame of its press still counts as held until InputEndFrame, so tests
    // that let go of a key call that before the next update.
    void Hold(const char* key, bool down) { m_Input->SetKeyState(StringToKeyCode(key), down); }

    InputManager* m_Input = nullptr;
};
} // namespace

// ---- Key names

TEST(KeyCodes, NamesAndCodesBothWays)
{
    // Mostly the ends of each run of codes, where an offset would be wrong first. Joystick buttons
    // follow 330 + 20 * joystick + button, with the unnumbered joystick as 0: joystick 9 button 19
    // is 330 + 180 + 19 = 529.
    const struct
    {
        const char* name;
        int32_t code;
    } cases[] = {
        {"backspace", 8},
        {"tab", 9},
        {"clear", 12},
        {"return", 13},
        {"pause", 19},
        {"escape", 27},
        {"space", 32},
        {"!", 33},
        {"$", 36},
        {"&", 38},
        {",", 44},
        {"0", 48},
        {"@", 64},
        {"[", 91},
        {"a", 97},
        {"z", 122},
        {"delete", 127},
        {"world 0", 160},
        {"world 95", 255},
        {"[0]", 256},
        {"[9]", 265},
        {"[.]", 266},
        {"[+]", 270},
        {"enter", 271},
        {"equals", 272},
        {"up", 273},
        {"page down", 281},
        {"f1", 282},
        {"f15", 296},
        {"numlock", 300},
        {"left ctrl", 306},
        {"left cmd", 310},
        {"alt gr", 313},
        {"undo", 322},
        {"mouse 0", 323},
        {"mouse 6", 329},
        {"joystick button 0", 330},
        {"joystick button 19", 349},
        {"joystick 1 button 0", 350},
        {"joystick 1 button 19", 369},
        {"joystick 2 button 0", 370},
        {"joystick 9 button 19", 529},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(StringToKeyCode(c.name), c.code) << c.name;
        EXPECT_EQ(KeyCodeToString(c.code), c.name) << c.code;
    }

    // Codes without a name, and names that are not in the table (case counts).
    for (int32_t code : {0, 37, 65, 90, 123, 126, 128, 159, 297, 299, -1, 530, 100000})
        EXPECT_EQ(KeyCodeToString(code), "") << code;
    // Unknown names give 0, the value that axes use for no button. Several of these lie one past a
    // run, such as mouse 7 and f16, and must not spill into the codes that follow.
    for (const char* name : {"Space", "A", "Left Ctrl", "", "%", "joystick 10 button 0", "joystick button 20",
                             "joystick 0 button 0", "mouse 7", "world 96", "f16"})
        EXPECT_EQ(StringToKeyCode(name), 0) << name;
}

TEST(KeyCodes, EveryNameIsDistinctAndLeadsBackToItsCode)
{
    // Two codes sharing a name would make the way back ambiguous; insert reports the second one
    // through its false flag.
    std::set<std::string> names;
    int named = 0;
    for (int32_t code = 0; code < kKeyCount; ++code)
    {
        const std::string& name = KeyCodeToString(code);
        // Gaps between the runs have no name and are skipped, so the final count catches a name
        // that went missing, which the loop alone would not notice.
        if (name.empty())
            continue;
        ++named;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(StringToKeyCode(name), code) << name;
    }
    // 7 named control keys, 63 characters, delete, 96 world keys, 15 keypad
    // keys, 11 navigation keys, 15 function keys, 23 modifiers and others,
    // 7 mouse buttons and 200 joystick buttons.
    EXPECT_EQ(named, 438);
}

// ---- Default axes

TEST_F(InputManagerTest, MakesTheSeventeenDefaultAxes)
{
    // Six names occur twice, first for keys and mouse buttons, later for the joystick. The order
    // matters, because other tests address axes by index and lookups by name prefer the first on a
    // tie.
    const std::vector<InputAxis>& axes = m_Input->GetAxes();
    ASSERT_EQ(axes.size(), 17u);
    const char* names[] = {"Horizontal",
                           "Vertical",
                           "Fire1",
                           "Fire2",
                           "Fire3",
                           "Jump",
                           "Mouse X",
                           "Mouse Y",
                           "Mouse ScrollWheel",
                           "Window Shake X",
                           "Window Shake Y",
                           "Horizontal",
                           "Vertical",
                           "Fire1",
                           "Fire2",
                           "Fire3",
                           "Jump"};
    // 0 reads keys and buttons, 1 the mouse, 2 a joystick axis and 3 the window shake. The
    // joystick versions of Fire and Jump are buttons, so they are of type 0 as well.
    const int32_t types[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 2, 2, 0, 0, 0, 0};
    for (size_t i = 0; i < axes.size(); ++i)
    {
        EXPECT_EQ(axes[i].GetName(), names[i]) << i;
        EXPECT_EQ(axes[i].type, types[i]) << i;
        EXPECT_EQ(axes[i].GetValue(), 0.0f);
    }

    const InputAxis& horizontal = axes[0];
    EXPECT_EQ(horizontal.positiveButton, 275);
    EXPECT_EQ(horizontal.negativeButton, 276);
    EXPECT_EQ(horizontal.altPositiveButton, 'd');
    EXPECT_EQ(horizontal.altNegativeButton, 'a');
    EXPECT_TRUE(horizontal.snap);
    EXPECT_EQ(horizontal.gravity, 3.0f);
    EXPECT_EQ(horizontal.sensitivity, 3.0f);
    EXPECT_EQ(axes[1].altNegativeButton, 's');

    // By the key table, 306 is left ctrl and 323 is mouse 0. An unused button is 0, as the
    // negative one here.
    EXPECT_EQ(axes[2].positiveButton, 306);
    EXPECT_EQ(axes[2].altPositiveButton, 323);
    EXPECT_EQ(axes[2].negativeButton, 0);
    EXPECT_EQ(axes[4].altPositiveButton, 325);
    EXPECT_EQ(axes[5].positiveButton, 32);
    // Large enough for a button to act at once: with a step of 0.02 seconds it would move by 20,
    // far past the limit of 1.
    EXPECT_EQ(axes[5].sensitivity, 1000.0f);
    // Axis 2 picks the third component of the mouse delta, so the wheel travels as z.
    EXPECT_EQ(axes[8].axis, 2);
    EXPECT_EQ(axes[8].dead, 0.0f);
    EXPECT_EQ(axes[8].sensitivity, 0.1f);
    EXPECT_EQ(axes[10].axis, 1);
    EXPECT_EQ(axes[11].dead, 0.19f);
    EXPECT_FALSE(axes[11].invert);
    EXPECT_TRUE(axes[12].invert);
    EXPECT_EQ(axes[12].axis, 1);
    // 330 + 3, button 3 of the unnumbered joystick.
    EXPECT_EQ(axes[16].positiveButton, 333);

    // Reset to defaults rebuilds them from an emptied list.
    m_Input->GetAxes().resize(2);
    // Given some text first, so that the empty string after the reset proves it was cleared.
    m_Input->SetCompositionString("ka");
    m_Input->ResetToDefaults();
    EXPECT_EQ(m_Input->GetAxes().size(), 17u);
    EXPECT_EQ(m_Input->GetCompositionString(), "");
}

// ---- Axis updates

TEST_F(InputManagerTest, KeyAxisRisesInAThirdOfASecondAndFallsBackAsFast)
{
    InputAxis axis = KeyAxis();
    // Each frame moves the value by 3 / 30 = 0.1, so ten frames reach 1 up to rounding. The
    // eleventh runs into the clamp, which is why it can be compared exactly.
    const float dt = 1.0f / 30.0f;
    Hold("right", true);
    for (int frame = 0; frame < 10; ++frame)
        axis.Update(*m_Input, dt);
    EXPECT_NEAR(axis.GetValue(), 1.0f, 1e-5f);
    axis.Update(*m_Input, dt);
    EXPECT_EQ(axis.GetValue(), 1.0f); // clamped

    Hold("right", false);
    // The press happened in this same frame, so without ending it the key would still count as
    // held and the value would not fall.
    m_Input->InputEndFrame();
    axis.Update(*m_Input, dt);
    EXPECT_FLOAT_EQ(axis.GetValue(), 0.9f);
    for (int frame = 0; frame < 9; ++frame)
        axis.Update(*m_Input, dt);
    // One frame above and nine here make ten steps of 0.1. What rounding leaves over is removed by
    // one more update, which has to land on exactly 0.
    EXPECT_NEAR(axis.GetValue(), 0.0f, 1e-5f);
    axis.Update(*m_Input, dt);
    EXPECT_EQ(axis.GetValue(), 0.0f); // gravity stops at 0, never crosses it
}

TEST_F(InputManagerTest, KeyAxisSnapBothKeysInvertAndNoGravity)
{
    const float dt = 0.1f;

    // Snap: the opposite key first brings the value to 0, the next frame moves on.
    InputAxis snapping = KeyAxis(true);
    // SetValue puts the axis in mid-travel without running the frames that would lead there.
    snapping.SetValue(0.5f);
    Hold("left", true);
    snapping.Update(*m_Input, dt);
    // Exactly 0, so the snap uses up the whole update; the step of -0.3 comes with the next one.
    EXPECT_EQ(snapping.GetValue(), 0.0f);
    snapping.Update(*m_Input, dt);
    EXPECT_FLOAT_EQ(snapping.GetValue(), -0.3f);

    // Without snap the opposite key works against the value, helped by gravity.
    InputAxis smooth = KeyAxis(false);
    smooth.SetValue(0.5f);
    smooth.Update(*m_Input, dt);
    // Sensitivity and gravity each take 3 * 0.1, which gives -0.1. One update carries the value
    // across zero, where the snapping axis stopped.
    EXPECT_FLOAT_EQ(smooth.GetValue(), 0.5f - 0.3f - 0.3f);

    // Both keys: the value stays.
    Hold("right", true);
    // The left key is still down from above, so both are held now. Gravity must not act either, or
    // 0.25 would shrink.
    smooth.SetValue(0.25f);
    smooth.Update(*m_Input, dt);
    EXPECT_EQ(smooth.GetValue(), 0.25f);

    // Inverted: the positive key drives the value towards -1.
    Hold("left", false);
    // Ends the frame so that the release of the left key counts. The right key stays down and
    // drives the inverted axis alone.
    m_Input->InputEndFrame();
    InputAxis inverted = KeyAxis(true, true);
    inverted.Update(*m_Input, dt);
    EXPECT_FLOAT_EQ(inverted.GetValue(), -0.3f);
    // Four steps of -0.3 would already pass -1; the remaining updates show that the clamp holds at
    // exactly -1.
    for (int frame = 0; frame < 10; ++frame)
        inverted.Update(*m_Input, dt);
    EXPECT_EQ(inverted.GetValue(), -1.0f);

    // No key and no gravity: the value stays.
    Hold("right", false);
    m_Input->InputEndFrame();
    InputAxis still = KeyAxis(false);
    still.gravity = 0.0f;
    still.SetValue(-0.4f);
    still.Update(*m_Input, dt);
    EXPECT_EQ(still.GetValue(), -0.4f);
}

TEST_F(InputManagerTest, JoystickAxisDeadZoneAndClamp)
{
    InputAxis axis("Stick");
    axis.type = InputAxis::kJoystickAxis;
    axis.joyNum = 3;
    axis.axis = 7;
    axis.dead = 0.19f;
    axis.sensitivity = 1.0f;
    // Values inside the dead zone give 0, the rest is stretched over what remains: (0.595 - 0.19)
    // / (1 - 0.19) = 0.405 / 0.81 = 0.5. So the output grows from 0 at the edge of the zone
    // instead of jumping, and input beyond 1 still ends at 1.
    const struct
    {
        float table, expected;
    } cases[] = {{0.1f, 0.0f},     {-0.1f, 0.0f}, {0.189f, 0.0f}, {0.595f, 0.5f},
                 {-0.595f, -0.5f}, {1.0f, 1.0f},  {1.5f, 1.0f},   {-1.5f, -1.0f}};
    for (const auto& c : cases)
    {
        m_Input->SetJoystickAxisValue(3, 7, c.table);
        // One update is enough for the full result, whatever the previous case left: a joystick
        // axis follows its input without the smoothing of a key axis.
        axis.Update(*m_Input, 0.02f);
        EXPECT_FLOAT_EQ(axis.GetValue(), c.expected) << c.table;
    }

    // Inverted, and outside the table.
    axis.invert = true;
    m_Input->SetJoystickAxisValue(3, 7, 0.595f);
    axis.Update(*m_Input, 0.02f);
    EXPECT_FLOAT_EQ(axis.GetValue(), -0.5f);
    // -1 and 10 lie just outside joysticks 0 to 9. The axis still holds -0.5 when the loop starts,
    // so the update has to write 0 and not merely return early.
    for (int32_t joyNum : {-1, 10})
    {
        axis.joyNum = joyNum;
        axis.Update(*m_Input, 0.02f);
        EXPECT_EQ(axis.GetValue(), 0.0f) << joyNum;
    }
    EXPECT_EQ(m_Input->GetJoystickAxisValue(0, 20), 0.0f);
}

TEST_F(InputManagerTest, MouseAndWindowShakeAxesScaleTheirDelta)
{
    m_Input->SetMouseDelta(Vector3f(10.0f, -4.0f, 2.0f));
    m_Input->SetWindowShakeDelta(Vector2f(5.0f, 6.0f));
    // Lookups return the value stored in the axis, so the deltas have to be set before this call.
    // The default sensitivity of 0.1 turns a mouse x of 10 into 1 and a wheel step of 2 into 0.2.
    m_Input->ProcessInput();
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse Y"), -0.4f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse ScrollWheel"), 0.2f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Window Shake X"), 0.5f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Window Shake Y"), 0.6f);

    m_Input->InputEndFrame();
    // Ending the frame clears the deltas, but the axes keep their last values until they are
    // updated again.
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetAxis("Mouse X"), 0.0f);
    EXPECT_EQ(m_Input->GetAxis("Window Shake Y"), 0.0f);
}

// ---- Keys and lookups by name

TEST_F(InputManagerTest, KeyStatesPerFrame)
{
    const int32_t space = StringToKeyCode("space");
    // Pressed and released within one frame: down for that frame only.
    m_Input->SetKeyState(space, true);
    m_Input->SetKeyState(space, false);
    EXPECT_TRUE(m_Input->GetKey(space));
    EXPECT_TRUE(m_Input->GetKeyDown(space));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKey(space));
    EXPECT_FALSE(m_Input->GetKeyDown(space));

    // Held over frames: down once, held on.
    m_Input->SetKeyState(space, true);
    m_Input->InputEndFrame();
    // A repeated press report for a key that is already held must not count as a new press.
    m_Input->SetKeyState(space, true);
    EXPECT_TRUE(m_Input->GetKey(space));
    EXPECT_FALSE(m_Input->GetKeyDown(space));

    // Codes outside 1..529 are never held.
    for (int32_t code : {0, -1, 530, 100000})
    {
        // The write itself has to be ignored: codes such as -1 and 100000 are no valid index for a
        // key state.
        m_Input->SetKeyState(code, true);
        EXPECT_FALSE(m_Input->GetKey(code)) << code;
        EXPECT_FALSE(m_Input->GetKeyDown(code)) << code;
    }
}

TEST_F(InputManagerTest, AxisAndButtonLookupsByName)
{
    // A reference to the manager's own list, so values set here are what the lookups see, with no
    // update in between.
    std::vector<InputAxis>& axes = m_Input->GetAxes();
    axes[0].SetValue(0.3f); // key "Horizontal"
    axes[11].SetValue(-0.5f); // joystick "Horizontal"
    // Of the axes with the same name, the one with the larger magnitude wins and keeps its sign:
    // 0.5 beats 0.3, so the result is -0.5. With 0.1 against 0.3 the key axis wins again.
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), -0.5f);
    axes[11].SetValue(0.1f);
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.3f);
    // Equal magnitudes: the first wins.
    axes[11].SetValue(-0.3f);
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.3f);
    EXPECT_EQ(m_Input->GetAxis("horizontal"), 0.0f);
    EXPECT_EQ(m_Input->GetAxis("Nothing"), 0.0f);

    // The axis value is still 0.3 here. GetButton looks at the buttons, not at the value, so it
    // answers false until a key is held.
    EXPECT_FALSE(m_Input->GetButton("Horizontal"));
    Hold("left", true); // negative buttons count
    EXPECT_TRUE(m_Input->GetButton("Horizontal"));
    EXPECT_FALSE(m_Input->GetButton("Vertical"));
    // This key is code 333, which the first Jump axis does not use. The search must go on past the
    // first axis of that name.
    Hold("joystick button 3", true); // the second "Jump" axis
    EXPECT_TRUE(m_Input->GetButton("Jump"));
    EXPECT_FALSE(m_Input->GetButton("Nothing"));
}

TEST_F(InputManagerTest, ResetInputClearsEverythingButTheMousePosition)
{
    Hold("right", true);
    m_Input->SetMousePosition(Vector2f(12.0f, 34.0f));
    m_Input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    m_Input->SetWindowShakeDelta(Vector2f(1.0f, 1.0f));
    m_Input->SetJoystickAxisValue(0, 0, 0.9f);
    m_Input->GetAxes()[0].SetValue(0.7f);

    // The repair step after loading is what triggers the reset, so a reloaded manager does not
    // start with input left over from before.
    m_Input->RepairAfterLoad();
    for (const InputAxis& axis : m_Input->GetAxes())
        EXPECT_EQ(axis.GetValue(), 0.0f);
    EXPECT_FALSE(m_Input->GetKey(StringToKeyCode("right")));
    // Checked apart from GetKey, since a leftover press flag would report a key going down that
    // nobody touched.
    EXPECT_FALSE(m_Input->GetKeyDown(StringToKeyCode("right")));
    EXPECT_EQ(m_Input->GetJoystickAxisValue(0, 0), 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().z, 0.0f);
    EXPECT_EQ(m_Input->GetWindowShakeDelta().x, 0.0f);
    EXPECT_EQ(m_Input->GetMousePosition().x, 12.0f);
    EXPECT_EQ(m_Input->GetMousePosition().y, 34.0f);
}

TEST_F(InputManagerTest, ProcessInputUsesTheTimeManagersDelta)
{
    Object* time = Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault);
    // ProcessInput takes no time step; it finds the time manager through this table, so it has to
    // be registered before the call.
    ManagerTable::Set(kTimeManager, static_cast<GameManager*>(time));
    Hold("right", true);
    m_Input->ProcessInput(); // a fresh time manager's delta is the first-frame step
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 3.0f * 0.02f);
    Object::Destroy(time);
    // Without one no time passes.
    m_Input->ProcessInput();
    // The right key is still held, so any time step above 0 would have raised the value. It stays
    // at 3 * 0.02 = 0.06.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 3.0f * 0.02f);
}

// ---- Stored form

TEST_F(InputManagerTest, StoredFormNamesTheButtons)
{
    TypeTree tree;
    GenerateTypeTreeForObject(*m_Input, &tree);
    EXPECT_EQ(tree.m_Type, "InputManager");
    // The axes are the one stored member. Key states, mouse position and composition string belong
    // to the running session and must not appear here. The assertion also guards the front()
    // below.
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& axes = tree.m_Children.front();
    EXPECT_EQ(axes.m_Name, "m_Axes");
    EXPECT_EQ(axes.m_MetaFlag & 0x800u, 0x800u);
    const TypeTree* element = TypeTree::FindByPath(axes, "Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "InputAxis");
    EXPECT_EQ(element->m_Version, 3);
    // The order counts as much as the names, since it is the order in which the values lie in the
    // stored bytes.
    const char* fields[] = {"m_Name",
                            "descriptiveName",
                            "descriptiveNegativeName",
                            "negativeButton",
                            "positiveButton",
                            "altNegativeButton",
                            "altPositiveButton",
                            "gravity",
                            "dead",
                            "sensitivity",
                            "snap",
                            "invert",
                            "type",
                            "axis",
                            "joyNum"};
    // Asserted first because the loop below advances through the children without checking for
    // their end.
    ASSERT_EQ(element->m_Children.size(), std::size(fields));
    auto child = element->m_Children.begin();
    for (const char* field : fields)
        EXPECT_EQ((child++)->m_Name, field);
    // Buttons are integer codes in memory but are stored by key name, so the stored form does not
    // depend on the numbering.
    EXPECT_EQ(TypeTree::FindByPath(*element, "positiveButton")->m_Type, "string");
    EXPECT_EQ(TypeTree::FindByPath(*element, "snap")->m_Type, "bool");

    // Round trip: names come back as codes; a code without a name is lost.
    std::vector<InputAxis>& stored = m_Input->GetAxes();
    // Cut down from the seventeen defaults, so the copy shows whether reading replaces its own
    // default list or adds to it.
    stored.resize(2);
    stored[1].m_Name = "Custom";
    stored[1].descriptiveName = "Go right";
    stored[1].positiveButton = StringToKeyCode("joystick 4 button 7");
    stored[1].negativeButton = 37; // no name
    stored[1].gravity = 2.5f;
    stored[1].snap = false;
    stored[1].invert = true;
    stored[1].type = 2;
    stored[1].axis = 5;
    stored[1].joyNum = 4;
    // A value other than the initial 0, so that the 0 read back shows it was left out of the
    // stored form.
    stored[1].SetValue(0.75f);
    const std::vector<uint8_t> bytes = WriteObject(*m_Input);

    InputManager* copy = NewInputManager();
    // Reading has to use up the bytes exactly; a difference would mean that writing and reading
    // disagree about the layout.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    ASSERT_EQ(copy->GetAxes().size(), 2u);
    const InputAxis& read = copy->GetAxes()[1];
    EXPECT_EQ(read.GetName(), "Custom");
    EXPECT_EQ(read.descriptiveName, "Go right");
    EXPECT_EQ(read.positiveButton, 330 + 20 * 4 + 7);
    // Code 37 was written as an empty name, and an empty name reads back as 0, no button.
    EXPECT_EQ(read.negativeButton, 0);
    EXPECT_EQ(read.gravity, 2.5f);
    // Not set above, so this is the value the default axis had, carried through the round trip.
    EXPECT_EQ(read.dead, 0.001f);
    EXPECT_FALSE(read.snap);
    EXPECT_TRUE(read.invert);
    EXPECT_EQ(read.type, 2);
    EXPECT_EQ(read.axis, 5);
    EXPECT_EQ(read.joyNum, 4);
    EXPECT_EQ(read.GetValue(), 0.0f); // not stored
    // The untouched first axis is still the default Horizontal, whose letter key went out as a
    // name and came back as its character code.
    EXPECT_EQ(copy->GetAxes()[0].altNegativeButton, 'a');
    // The fixture destroys m_Input alone, so the copy has to be released here.
    Object::Destroy(copy);
}
