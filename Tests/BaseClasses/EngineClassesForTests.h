#pragma once
// Start-up of the class registry for a test program: the registration of the
// highest engine library the program links (RegisterCoreClasses,
// RegisterPlayerClasses, RegisterScriptingClasses, RegisterEngineModules),
// the engine's class list, then whatever the test program declares itself,
// then the class initialisers. Runs once per process, on the first call;
// every call in a process must name the same registration.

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
    static const EngineRegistration first = [registerLibraryClasses, declareTestClasses] {
        registerLibraryClasses();
        RegisterAllEngineClasses();
        if (declareTestClasses)
            declareTestClasses();
        Object::RunClassInitializers();
        return registerLibraryClasses;
    }();
    // A second registration would find the rows declared already: the classes
    // it brings would silently stay placeholders.
    if (first != registerLibraryClasses)
    {
        std::fprintf(stderr, "InitializeEngineClassesForTests: two registrations in one test program\n");
        std::abort();
    }
}

// The object model's whole start-up for a test program: the classes above,
// message numbering, manager slots' classes, post-initialisers (which make the
// behaviour managers) and the message tables. Runs once per process.
inline void StartObjectModelForTests(EngineRegistration registerLibraryClasses,
                                     void (*declareTestClasses)() = nullptr)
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
