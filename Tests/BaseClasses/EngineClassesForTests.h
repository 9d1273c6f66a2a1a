#pragma once
// Start-up of the class registry for a test program: the engine's class list,
// then whatever the test program declares itself, then the class initialisers.
// Runs once per process, on the first call.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"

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

// The object model's whole start-up for a test program: the classes above,
// message numbering, manager slots' classes, post-initialisers (which make the
// behaviour managers) and the message tables. Runs once per process.
inline void StartObjectModelForTests(void (*declareTestClasses)() = nullptr)
{
    static const bool started = [declareTestClasses] {
        InitializeEngineClassesForTests(declareTestClasses);
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return true;
    }();
    (void)started;
}
