#pragma once
// Start-up of the class registry for a test program: the registration of the
// highest engine library the program links (RegisterCoreClasses,
// RegisterPlayerClasses, RegisterScriptingClasses, RegisterEngineModules),
// the engine's class list, then whatever the test program declares itself,
// then the class initialisers. Runs once per process, on the first call;
// every call in a process must name the same registration and test classes.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"

#include <cstdio>
#include <cstdlib>

typedef void (*EngineRegistration)();

inline void InitializeEngineClassesForTests(EngineRegistration registerLibraryClasses,
                                            void (*declareTestClasses)() = nullptr)
{
    struct Start
    {
        EngineRegistration registration;
        void (*declareTestClasses)();
    };
    static const Start first = [registerLibraryClasses, declareTestClasses] {
        registerLibraryClasses();
        RegisterAllEngineClasses();
        if (declareTestClasses)
            declareTestClasses();
        Object::RunClassInitializers();
        return Start{registerLibraryClasses, declareTestClasses};
    }();
    // The registry is built once: a second registration or another fixture's
    // test classes would silently stay placeholders or unregistered. ctest
    // runs every case in a process of its own; run a program's cases one
    // fixture at a time when running it by hand.
    if (first.registration != registerLibraryClasses || first.declareTestClasses != declareTestClasses)
    {
        std::fprintf(stderr, "InitializeEngineClassesForTests: classes of another fixture in this process "
                             "(ctest runs each case alone; use --gtest_filter by hand)\n");
        std::abort();
    }
}

// The object model's whole start-up for a test program: the classes above,
// message numbering, manager slots' classes, post-initialisers (which make the
// behaviour managers) and the message tables. Runs once per process.
inline void StartObjectModelForTests(EngineRegistration registerLibraryClasses, void (*declareTestClasses)() = nullptr)
{
    static const bool started = [registerLibraryClasses, declareTestClasses] {
        InitializeEngineClassesForTests(registerLibraryClasses, declareTestClasses);
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return true;
    }();
    (void)started;
    InitializeEngineClassesForTests(registerLibraryClasses, declareTestClasses);
}
