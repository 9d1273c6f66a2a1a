// The test-only internal calls of VeltoTesting.AnimationTestCalls
// (Tests/Managed/Support/AnimationTestCalls.cs): the count of live script
// curves and the record field of curves and events.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>

namespace
{
int32_t LiveCurveCount()
{
    return GetLiveScriptCurveCount();
}

// The record field (the first) of a managed AnimationCurve or AnimationEvent, as an address.
intptr_t HandleRecordField(MonoObject* handle)
{
    return handle ? reinterpret_cast<intptr_t>(*reinterpret_cast<void**>(handle + 1)) : 0;
}

struct AnimationTestCall
{
    const char* name;
    const void* body;
};
#define VELTO_TEST_CALL(NAME, FUNCTION)                                                                                \
    {                                                                                                                  \
        "VeltoTesting.AnimationTestCalls::" NAME, reinterpret_cast<const void*>(&FUNCTION)                             \
    }
const AnimationTestCall kAnimationTestCalls[] = {
    VELTO_TEST_CALL("LiveCurveCount", LiveCurveCount),
    VELTO_TEST_CALL("CurveRecord", HandleRecordField),
    VELTO_TEST_CALL("EventRecord", HandleRecordField),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterAnimationTestCalls()
{
    for (const AnimationTestCall& call : kAnimationTestCalls)
        mono_add_internal_call(call.name, call.body);
}
