#include "Tools/DataBuilder/DataBuilderEngine.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"

void InitializeDataBuilderEngine(void (*registerLibraryClasses)())
{
    // A player or test that started the engine itself has its classes already.
    if (Object::GetRegisteredClassCount() != 0)
        return;
    registerLibraryClasses();
    RegisterAllEngineClasses();
    Object::RunClassInitializers();
}
