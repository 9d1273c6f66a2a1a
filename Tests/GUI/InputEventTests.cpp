// The GUI's input record owns its command name: copies and assignments
// leave independent names, and a record without one copies as none.
#include "Runtime/GUI/InputEvent.h"

#include <gtest/gtest.h>

#include <string>

// Checks the record's starting values, then its copy constructor and assignment. The second test
// runs as one chain on shared records, so each step depends on the state the last one left.
TEST(InputEvent, DefaultIsIgnoredWithEveryFieldZero)
{
    const InputEvent event;
    EXPECT_EQ(InputEvent::kIgnore, event.type);
    EXPECT_EQ(Vector2f(0.0f, 0.0f), event.mousePosition);
    EXPECT_EQ(Vector2f(0.0f, 0.0f), event.delta);
    EXPECT_EQ(0, event.button + event.modifiers + event.clickCount + event.character + event.keyCode);
    EXPECT_EQ(0.0f, event.pressure);
    EXPECT_EQ(nullptr, event.commandName);
}

TEST(InputEvent, CopiesOwnTheirCommandNames)
{
    InputEvent source;
    source.type = InputEvent::kKeyDown;
    source.keyCode = 0xFFFF;
    source.SetCommandName("Copy");

    InputEvent copy(source);
    ASSERT_NE(nullptr, copy.commandName);
    EXPECT_NE(source.commandName, copy.commandName);
    EXPECT_EQ(0xFFFF, copy.keyCode);

    InputEvent target;
    target.SetCommandName("Paste");
    target = source;
    ASSERT_NE(nullptr, target.commandName);
    EXPECT_NE(source.commandName, target.commandName);
    // Writing into the source's buffer exposes sharing: a copy that held the same pointer would
    // now read "Xopy".
    source.commandName[0] = 'X';
    EXPECT_EQ(std::string("Copy"), copy.commandName);
    EXPECT_EQ(std::string("Copy"), target.commandName);
    EXPECT_EQ(InputEvent::kKeyDown, target.type);

    const InputEvent& self = target;
    // Self-assignment must keep the name; freeing the old buffer before copying from it would lose
    // the text.
    target = self;
    EXPECT_EQ(std::string("Copy"), target.commandName);

    // Assigning a nameless record must also clear the "Copy" held until now.
    target = InputEvent();
    EXPECT_EQ(nullptr, target.commandName);
}
