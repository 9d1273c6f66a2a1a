// The test-only internal calls of VeltoTesting.AnimationTestCalls
// (Tests/Managed/Support/AnimationTestCalls.cs): clips made in code, an
// Animation holding them, and the count of live script curves.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>

namespace
{
// A clip over (0, end) moving its game object from x = 0 to x = end
// (slopes 1), with that wrap mode.
MonoObject* MakeClip(MonoString* name, float end, int32_t wrapMode)
{
    auto* clip = static_cast<AnimationClip*>(Object::CreateByClassID(CLASS_AnimationClip, 0, nullptr, 0));
    clip->SetName(ScriptingStringToStdString(name).c_str());
    Vector3Curve position;
    Keyframe<Vector3f> keys[2] = {Keyframe<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)),
                                  Keyframe<Vector3f>(end, Vector3f(end, 0.0f, 0.0f))};
    for (Keyframe<Vector3f>& key : keys)
        key.inSlope = key.outSlope = Vector3f(1.0f, 0.0f, 0.0f);
    position.curve.Assign(keys, keys + 2);
    clip->GetPositionCurves().push_back(position);
    clip->SetWrapMode(wrapMode);
    clip->AfterLoad(kAfterLoadCreatedAtRuntime);
    return ObjectToScriptingObject(clip);
}

// A new Animation on the game object holding the clips in order; nothing plays.
MonoObject* AddAnimation(MonoObject* gameObject, MonoArray* clips)
{
    auto* go = ManagedObjectToNative<Velto::GameObject>(gameObject);
    if (!go)
        return nullptr;
    auto* animation = static_cast<Animation*>(Object::CreateByClassID(CLASS_Animation, 0, nullptr, 0));
    animation->SetPlayAutomatically(false);
    const uintptr_t count = clips ? mono_array_length(clips) : 0;
    for (uintptr_t i = 0; i < count; ++i)
        if (auto* clip = ManagedObjectToNative<AnimationClip>(mono_array_get(clips, MonoObject*, i)))
            animation->GetClipsInternal().push_back(PPtr<AnimationClip>(clip));
    go->AddComponentInternal(animation);
    return ObjectToScriptingObject(animation);
}

int32_t LiveCurveCount()
{
    return GetLiveScriptCurveCount();
}

// The record field of a managed AnimationCurve, as an address.
intptr_t CurveRecord(MonoObject* curve)
{
    return curve ? reinterpret_cast<intptr_t>(*reinterpret_cast<void**>(curve + 1)) : 0;
}

struct TestCall
{
    const char* name;
    const void* body;
};
#define VELTO_TEST_CALL(NAME, FUNCTION)                                                                                \
    {                                                                                                                  \
        "VeltoTesting.AnimationTestCalls::" NAME, reinterpret_cast<const void*>(&FUNCTION)                             \
    }
const TestCall kTestCalls[] = {
    VELTO_TEST_CALL("MakeClip", MakeClip),
    VELTO_TEST_CALL("AddAnimation", AddAnimation),
    VELTO_TEST_CALL("LiveCurveCount", LiveCurveCount),
    VELTO_TEST_CALL("CurveRecord", CurveRecord),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterAnimationTestCalls()
{
    for (const TestCall& call : kTestCalls)
        mono_add_internal_call(call.name, call.body);
}
