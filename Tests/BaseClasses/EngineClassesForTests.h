#pragma once
// Start-up of the class registry for a test program: the engine's class list,
// then whatever the test program declares itself, then the class initialisers.
// Runs once per process, on the first call.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"

inline void InitializeEngineClassesForTests(void (*declareTestClasses)() = nullptr)
{
    static const bool initialized = [declareTestClasses] {
        RegisterAllEngineClasses();
        if (declareTestClasses)
            declareTestClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)initialized;
}
