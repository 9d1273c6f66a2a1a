#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

// Tests run on the thread that records itself as the engine's main thread, with
// the console open (tests open it themselves; the player opens it when the
// player settings exist).
int main(int argc, char** argv)
{
    SetMainThreadID();
    SetConsoleOpen(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
