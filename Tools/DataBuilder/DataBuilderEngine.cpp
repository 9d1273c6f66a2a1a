#include "Tools/DataBuilder/DataBuilderEngine.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"

void InitializeDataBuilderEngine()
{
    static const bool initialized = [] {
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)initialized;
}
