// The on-screen keyboard's delegate: the Done-key rules, one keyboard at a
// time, the text while typing and after editing ends, scripts ending editing,
// rotation, and a replacing level load hiding it. The system keyboard reports
// itself through the run loop, as the frame driver serves it before a frame.
#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Misc/LevelSwitchingServices.h"

#include <gtest/gtest.h>

namespace
{
// Each test starts with a portrait host view of 320 by 480 and ends with the keyboard shut down.
// The last test depends on that: it expects no delegate to exist before its own keyboard is made.
class KeyboardTest : public testing::Test
{
protected:
    void SetUp() override { SetKeyboardHostViewSize(320.0f, 480.0f); }
    void TearDown() override { ShutdownKeyboard(); }

    // Dereferences without a null check, so call it only after the test has constructed an
    // OnScreenKeyboard; until then GetKeyboardDelegate returns null.
    static const KeyboardDelegate& Delegate() { return *GetKeyboardDelegate(); }

    // Sets only these three fields and leaves the rest at their defaults. Tests that need secure,
    // alert or autocorrection change the returned copy.
    static KeyboardSettings Settings(int32_t type, bool multiline, std::string placeholder = std::string())
    {
        KeyboardSettings settings;
        settings.type = type;
        settings.multiline = multiline;
        settings.placeholder = std::move(placeholder);
        return settings;
    }
};

TEST_F(KeyboardTest, DoneKeyOnlyForOneLineKeyboardsOfSomeTypesInHideInputMode)
{
    struct Case
    {
        int32_t type;
        bool multiline;
        bool hideInput;
        bool doneKey;
        int32_t systemType;
    };
    // Columns follow Case. With hidden input and one line, types 0 and 7 get the Done key, while
    // 4, 8 and 9 do not. The system type is not always the script's number: 8 becomes 6 and 9
    // becomes 3. Types outside the known range, 12 and -1, fall back to 0 and get no Done key.
    const Case cases[] = {
        {0, false, true, true, 0},   {4, false, true, false, 4},  {7, false, true, true, 7},
        {8, false, true, false, 6},  {9, false, true, false, 3},  {0, true, true, false, 0},
        {0, false, false, false, 0}, {12, false, true, false, 0}, {-1, false, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " multiline " << c.multiline << " hide "
                                        << c.hideInput);
        OnScreenKeyboard::SetInputHidden(c.hideInput);
        OnScreenKeyboard keyboard("", Settings(c.type, c.multiline));
        // The visible flag checked below is set when the system keyboard reports in, so the run
        // loop has to turn first.
        RunLoopUntilIdle();

        EXPECT_EQ(IsKeyboardDoneKeyShown(), c.doneKey);
        const KeyboardDelegate& delegate = Delegate();
        ASSERT_NE(delegate.inputView, nullptr);
        EXPECT_EQ(delegate.inputView->keyboardType, c.systemType);
        // The return key type is checked on the text field alone, because a multi-line keyboard
        // edits in the text view instead.
        if (!c.multiline)
        {
            EXPECT_EQ(delegate.textField.returnKeyType, c.doneKey ? kReturnKeyDone : kReturnKeyDefault);
        }
        // With the Done key only the system keyboard shows; otherwise the toolbar does.
        EXPECT_TRUE(delegate.visible);
        EXPECT_EQ(delegate.toolbar->hidden, c.doneKey);
        // Ends this row's keyboard before the object leaves scope, so the next row does not start
        // with one still active.
        keyboard.SetActive(false);
    }
}

TEST_F(KeyboardTest, ASecondKeyboardHidesTheFirstAndEveryObjectReportsTheDelegate)
{
    // A placeholder is given on purpose: the text view must come out without one.
    KeyboardSettings multiline = Settings(1, true, "ignored");
    multiline.secure = true;
    OnScreenKeyboard first("first", multiline);
    RunLoopUntilIdle();
    // Both keyboards share one delegate, so this reference stays good for the checks after the
    // second keyboard is made.
    const KeyboardDelegate& delegate = Delegate();
    EXPECT_TRUE(delegate.textView.inSuperview);
    EXPECT_TRUE(delegate.textView.firstResponder);
    EXPECT_FALSE(delegate.textView.hidden);
    EXPECT_EQ(delegate.textView.text, "first");
    EXPECT_TRUE(delegate.textView.placeholder.empty());
    EXPECT_TRUE(delegate.textView.secureTextEntry);
    // Laid out above the portrait keyboard (216 points high).
    EXPECT_EQ(delegate.viewToolbar.frame, Rectf(0.0f, 216.0f, 320.0f, 48.0f));
    // Positions count down from the top of the view: 480 - 216 for the keyboard - 48 for the
    // toolbar puts the toolbar at 216, and the 100-point text view above it starts at 116.
    EXPECT_EQ(delegate.textView.frame, Rectf(0.0f, 116.0f, 320.0f, 100.0f));

    KeyboardSettings oneLine = Settings(2, false, "name");
    oneLine.autocorrection = false;
    oneLine.alert = true;
    OnScreenKeyboard second("second", oneLine);
    // The run loop has not turned since the second constructor, so the switch of views and first
    // responder must happen inside it.
    EXPECT_FALSE(delegate.textView.inSuperview);
    EXPECT_FALSE(delegate.viewToolbar.inSuperview);
    EXPECT_FALSE(delegate.textView.firstResponder);
    EXPECT_TRUE(delegate.textField.firstResponder);
    EXPECT_TRUE(delegate.fieldToolbar.inSuperview);
    EXPECT_EQ(delegate.inputView, &delegate.textField);
    EXPECT_EQ(delegate.textField.placeholder, "name");
    EXPECT_EQ(delegate.textField.keyboardType, 2);
    // Autocorrection switched off is stored as 1 here, and the alert flag as appearance 1.
    EXPECT_EQ(delegate.textField.autocorrectionType, 1);
    EXPECT_EQ(delegate.textField.keyboardAppearance, 1);
    // The first keyboard was secure. Its setting must not carry over to the second.
    EXPECT_FALSE(delegate.textField.secureTextEntry);
    EXPECT_TRUE(delegate.active);
    EXPECT_FALSE(delegate.multiline);

    RunLoopUntilIdle();
    EXPECT_TRUE(delegate.visible);
    EXPECT_EQ(delegate.fieldToolbar.frame, Rectf(0.0f, 216.0f, 320.0f, 48.0f));
    // The one-line field gives up 86 points of the toolbar's width, which leaves 234 of 320.
    EXPECT_EQ(delegate.textField.frame.width, 320.0f - 86.0f);

    // The first object reports the second keyboard's state.
    EXPECT_FALSE(first.IsDone());
    // Return ends the one-line keyboard that is now up. Both objects turn done together because
    // IsDone reads the shared delegate, not the object.
    KeyboardInputReturn();
    EXPECT_TRUE(first.IsDone());
    EXPECT_TRUE(second.IsDone());
}

TEST_F(KeyboardTest, TextIsLiveWhileTypingAndKeptAfterDone)
{
    OnScreenKeyboard keyboard("ab", Settings(0, false));
    // Input is taken as soon as the keyboard is constructed, before the run loop has reported it
    // visible.
    EXPECT_TRUE(IsKeyboardTakingInput());
    EXPECT_TRUE(ApplyScriptedKeyboardInput(kKeyboardScriptedText, "c\xC3\xA9"));
    EXPECT_EQ(keyboard.GetText(), "abc\xC3\xA9");
    // Backspace removes a whole character.
    EXPECT_TRUE(ApplyScriptedKeyboardInput(kKeyboardScriptedBackspace));
    // The accented letter is two bytes in UTF-8, C3 A9. Removing one byte would leave a broken
    // sequence, so the expected text is exactly "abc".
    EXPECT_EQ(keyboard.GetText(), "abc");
    EXPECT_FALSE(keyboard.IsDone());

    // Return ends a one-line field; the text stays readable, typing goes nowhere.
    EXPECT_TRUE(ApplyScriptedKeyboardInput(kKeyboardScriptedReturn));
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_FALSE(IsKeyboardTakingInput());
    // False tells the caller that the input was not taken; the kept text must not change either.
    EXPECT_FALSE(ApplyScriptedKeyboardInput(kKeyboardScriptedText, "x"));
    EXPECT_EQ(keyboard.GetText(), "abc");
    EXPECT_EQ(Delegate().text, "abc");

    // A cleared field reads empty; a script's text reaches the live field.
    keyboard.SetActive(true);
    // One more than the text holds.
    for (int i = 0; i < 4; ++i)
        KeyboardInputBackspace();
    // Three backspaces empty "abc" and the fourth finds nothing to remove. The result must be the
    // empty live text, not the "abc" kept from the earlier Done.
    EXPECT_EQ(keyboard.GetText(), "");
    keyboard.SetText("set");
    EXPECT_EQ(Delegate().textField.text, "set");
    // Typing goes on after the text the script set, so "set" becomes "set!".
    KeyboardInputText("!");
    EXPECT_EQ(keyboard.GetText(), "set!");
}

TEST_F(KeyboardTest, MultiLineReturnBreaksTheLineAndTheDoneButtonEnds)
{
    OnScreenKeyboard keyboard("one", Settings(0, true));
    // The same call that ends a one-line keyboard adds a line break here and leaves the keyboard
    // active.
    KeyboardInputReturn();
    KeyboardInputText("two");
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_EQ(keyboard.GetText(), "one\ntwo");
    EXPECT_TRUE(ApplyScriptedKeyboardInput(kKeyboardScriptedDone));
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_EQ(keyboard.GetText(), "one\ntwo");
    EXPECT_FALSE(Delegate().textView.inSuperview);
}

TEST_F(KeyboardTest, AScriptDeactivatingTheKeyboardCountsAsDone)
{
    OnScreenKeyboard keyboard("", Settings(3, false, "hint"));
    RunLoopUntilIdle();
    ASSERT_TRUE(Delegate().visible);
    // Deactivating takes effect at once: the checks up to the next run loop turn see the flags
    // cleared and the toolbar removed.
    keyboard.SetActive(false);
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_FALSE(Delegate().active);
    EXPECT_FALSE(Delegate().visible);
    EXPECT_FALSE(Delegate().fieldToolbar.inSuperview);
    // The system then takes its keyboard away: nothing changes.
    RunLoopUntilIdle();
    EXPECT_TRUE(keyboard.IsDone());

    // Activating again shows it with the object's own settings.
    keyboard.SetActive(true);
    EXPECT_FALSE(keyboard.IsDone());
    EXPECT_TRUE(Delegate().active);
    EXPECT_EQ(Delegate().textField.keyboardType, 3);
    EXPECT_EQ(Delegate().textField.placeholder, "hint");
}

TEST_F(KeyboardTest, RotationHidesTheViewsAndLaysThemOutAnew)
{
    OnScreenKeyboard keyboard("", Settings(0, true));
    const KeyboardDelegate& delegate = Delegate();
    RunLoopUntilIdle();
    ASSERT_TRUE(delegate.visible);
    EXPECT_FALSE(delegate.textView.hidden);

    // The order matters: hide the views, change the host size, then restore. The layout checked at
    // the end has to use the new size.
    HideKeyboardViewsForRotation();
    EXPECT_TRUE(delegate.textView.hidden);
    EXPECT_TRUE(delegate.viewToolbar.hidden);
    SetKeyboardHostViewSize(480.0f, 320.0f);
    RestoreKeyboardViewsAfterRotation();
    EXPECT_FALSE(delegate.textView.hidden);
    EXPECT_FALSE(delegate.viewToolbar.hidden);
    EXPECT_TRUE(delegate.textView.firstResponder);

    // The system reports the landscape keyboard (162 points high).
    RunLoopUntilIdle();
    EXPECT_TRUE(delegate.visible);
    // In landscape, 320 - 162 - 48 puts the toolbar at 110, and the text view above it starts at
    // 110 - 100 = 10. Both take the new width of 480.
    EXPECT_EQ(delegate.viewToolbar.frame, Rectf(0.0f, 110.0f, 480.0f, 48.0f));
    EXPECT_EQ(delegate.textView.frame, Rectf(0.0f, 10.0f, 480.0f, 100.0f));
}

TEST_F(KeyboardTest, AReplacingLevelLoadHidesTheKeyboard)
{
    // Without a delegate nothing is created.
    GetLevelSwitchingServices().HideKeyboardIfOpen();
    EXPECT_EQ(GetKeyboardDelegate(), nullptr);

    OnScreenKeyboard keyboard("kept", Settings(0, false));
    KeyboardInputText("!");
    // Hiding ends editing as Done does: the typed "!" is part of the kept text, and further input
    // is refused.
    GetLevelSwitchingServices().HideKeyboardIfOpen();
    EXPECT_TRUE(keyboard.IsDone());
    EXPECT_FALSE(IsKeyboardTakingInput());
    EXPECT_EQ(keyboard.GetText(), "kept!");
}
} // namespace
