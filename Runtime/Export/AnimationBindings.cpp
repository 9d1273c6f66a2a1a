// Bodies of VeltoEngine.Animation, AnimationState, AnimationCurve and
// AnimationEvent, and of GameObject.SampleAnimation. They live with the
// animation classes (the animation library).
//
// Curves and events are handle classes: the managed object's first field
// holds the native record it owns. Their release calls (Cleanup, Destroy) run
// on the runtime's finalizer thread, so they free memory and touch nothing
// else.

#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
typedef AnimationCurve<float> ScriptCurve;
typedef Keyframe<float> ScriptKey;
static_assert(sizeof(ScriptKey) == 16, "a managed Keyframe is four floats");

std::atomic<int> gLiveScriptCurves{0};

// A handle object: the header, then the record it holds.
struct HandleObject
{
    MonoObject header;
    void* record;
};

void*& HandleRecord(MonoObject* self)
{
    return reinterpret_cast<HandleObject*>(self)->record;
}

// Owns no engine string, vector or lock: these may raise themselves.
Animation& ResolvedAnimation(MonoObject* self)
{
    Animation* animation = ManagedObjectToNative<Animation>(self);
    if (!animation)
        RaiseNullExceptionObject();
    return *animation;
}

AnimationState& ResolvedState(MonoObject* self)
{
    auto* state = self ? static_cast<AnimationState*>(HandleRecord(self)) : nullptr;
    if (!state)
        RaiseNullReferenceException("%s", "");
    return *state;
}

// A curve freed by its finalizer, or a handle made without its constructor,
// holds no curve: such an object is refused rather than used.
ScriptCurve& ResolvedCurve(MonoObject* self)
{
    auto* curve = self ? static_cast<ScriptCurve*>(HandleRecord(self)) : nullptr;
    if (!curve)
        RaiseNullReferenceException("%s", "");
    return *curve;
}

ScriptCurve& CheckedCurve(MonoObject* self, int32_t index)
{
    ScriptCurve& curve = ResolvedCurve(self);
    if (index < 0 || index >= curve.GetKeyCount())
        RaiseIndexOutOfRangeException("%s", "");
    return curve;
}

MonoObject* StateToScriptingObject(AnimationState* state)
{
    if (!state)
        return nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager)
        return nullptr;
    return TrackedReferenceToScriptingObject(state, state->GetManagedHandleSlot(),
                                             manager->GetCommonClasses().animationState);
}

// Replaces the keys by the array's (raw copy), then sorts them by time.
void SetCurveKeys(ScriptCurve& curve, MonoArray* keys)
{
    const uintptr_t count = keys ? mono_array_length(keys) : 0;
    const auto* first =
        count != 0 ? reinterpret_cast<const ScriptKey*>(mono_array_addr_with_size(keys, 16, 0)) : nullptr;
    curve.Assign(first, first + count);
    curve.InvalidateCache();
    curve.Sort();
    curve.InvalidateCache();
}

// A script field's curve. The handle is read without raising (the walk runs
// outside any internal call): a curve whose constructor failed holds none,
// then the empty curve is written and what is read is dropped. Reading goes
// through a local so that a damaged stream never reaches the field's curve.
class CurveFieldTransfer final : public ScriptCurveFieldTransfer
{
public:
    void Transfer(MonoObject* /*curve*/, const char* name, TypeTreeBuilder& transfer) override
    {
        ScriptCurve layout;
        transfer.Transfer(layout, name, kScriptFieldMetaFlags);
    }
    void Transfer(MonoObject* curve, const char* name, BinaryWriter& transfer) override
    {
        ScriptCurve empty;
        ScriptCurve* native = NativeCurveOf(curve);
        transfer.Transfer(native ? *native : empty, name, kScriptFieldMetaFlags);
    }
    void Transfer(MonoObject* curve, const char* name, BinaryReader& transfer) override
    {
        ScriptCurve read;
        transfer.Transfer(read, name, kScriptFieldMetaFlags);
        ScriptCurve* native = NativeCurveOf(curve);
        // The copy owns its keys, also when the read borrowed them from a resource image.
        if (native && !transfer.HasFailed())
            *native = read;
    }

private:
    static ScriptCurve* NativeCurveOf(MonoObject* curve)
    {
        return curve ? static_cast<ScriptCurve*>(HandleRecord(curve)) : nullptr;
    }
};

CurveFieldTransfer gCurveFieldTransfer;
} // namespace

void InstallScriptCurveFieldTransfer()
{
    SetScriptCurveFieldTransfer(&gCurveFieldTransfer);
}

int GetLiveScriptCurveCount()
{
    return gLiveScriptCurves.load();
}

// ---- Animation

extern "C" ScriptingBool Animation_CUSTOM_Play(MonoObject* self, MonoString* animation, int32_t mode)
{
    Animation& component = ResolvedAnimation(self);
    // Whatever happens: a missing name is logged, not raised.
    (void)component.PlayByName(ScriptingStringToStdString(animation), mode);
    return 1;
}

extern "C" void Animation_CUSTOM_CrossFade(MonoObject* self, MonoString* animation, float fadeLength, int32_t mode)
{
    Animation& component = ResolvedAnimation(self);
    component.CrossFade(ScriptingStringToStdString(animation), fadeLength, mode);
}

extern "C" void Animation_CUSTOM_Blend(MonoObject* self, MonoString* animation, float targetWeight, float fadeLength)
{
    Animation& component = ResolvedAnimation(self);
    component.Blend(ScriptingStringToStdString(animation), targetWeight, fadeLength);
}

extern "C" MonoObject* Animation_CUSTOM_CrossFadeQueued(MonoObject* self, MonoString* animation, float fadeLength,
                                                        int32_t queue, int32_t mode)
{
    Animation& component = ResolvedAnimation(self);
    AnimationState* state = component.CrossFadeQueued(ScriptingStringToStdString(animation), fadeLength, queue, mode);
    return StateToScriptingObject(state);
}

extern "C" ScriptingBool Animation_CUSTOM_IsPlaying(MonoObject* self, MonoString* animation)
{
    Animation& component = ResolvedAnimation(self);
    return component.IsPlaying(ScriptingStringToStdString(animation)) ? 1 : 0;
}

extern "C" int32_t Animation_CUSTOM_GetStateCount(MonoObject* self)
{
    return ResolvedAnimation(self).GetStateCount();
}

extern "C" MonoObject* Animation_CUSTOM_GetStateAtIndex(MonoObject* self, int32_t index)
{
    Animation& component = ResolvedAnimation(self);
    if (index < 0 || index >= component.GetStateCount())
        RaiseVeltoException("%s", "Animation State out of bounds!");
    return StateToScriptingObject(component.GetStateAtIndex(index));
}

// ---- AnimationState

extern "C" MonoString* AnimationState_CUSTOM_get_name(MonoObject* self)
{
    return CreateScriptingStringFromStdString(ResolvedState(self).GetName());
}

extern "C" float AnimationState_CUSTOM_get_length(MonoObject* self)
{
    return ResolvedState(self).GetRangeEnd();
}

extern "C" ScriptingBool AnimationState_CUSTOM_get_enabled(MonoObject* self)
{
    return ResolvedState(self).GetEnabled() ? 1 : 0;
}

// ---- AnimationCurve

extern "C" void AnimationCurve_CUSTOM_Init(MonoObject* self, MonoArray* keys)
{
    if (!self)
        RaiseNullExceptionObject();
    auto* curve = new ScriptCurve();
    curve->SetPreInfinityInternal(kInternalWrapClamp);
    curve->SetPostInfinityInternal(kInternalWrapClamp);
    curve->InvalidateCache();
    gLiveScriptCurves.fetch_add(1);
    HandleRecord(self) = curve;
    if (keys)
        SetCurveKeys(*curve, keys);
}

extern "C" void AnimationCurve_CUSTOM_Cleanup(MonoObject* self)
{
    // The finalizer thread: memory only. The handle forgets the curve, so a
    // curve reached again after its finalizer raises instead of using it.
    if (!self)
        return;
    auto* curve = static_cast<ScriptCurve*>(HandleRecord(self));
    if (!curve)
        return;
    HandleRecord(self) = nullptr;
    delete curve;
    gLiveScriptCurves.fetch_sub(1);
}

extern "C" void AnimationCurve_CUSTOM_SetKeys(MonoObject* self, MonoArray* keys)
{
    SetCurveKeys(ResolvedCurve(self), keys);
}

extern "C" MonoArray* AnimationCurve_CUSTOM_GetKeys(MonoObject* self)
{
    const ScriptCurve& curve = ResolvedCurve(self);
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* keyClass = manager ? manager->GetCommonClasses().keyframe : nullptr;
    if (!keyClass)
        RaiseNullExceptionObject();
    const int count = curve.GetKeyCount();
    MonoArray* array = mono_array_new(mono_domain_get(), keyClass, static_cast<uintptr_t>(count));
    if (count > 0)
        std::memcpy(mono_array_addr_with_size(array, 16, 0), curve.GetKeys(), size_t(count) * sizeof(ScriptKey));
    return array;
}

extern "C" void AnimationCurve_CUSTOM_GetKey_Internal(MonoObject* self, int32_t index, ScriptKey* result)
{
    *result = CheckedCurve(self, index).GetKey(index);
}

extern "C" int32_t AnimationCurve_CUSTOM_get_length(MonoObject* self)
{
    return ResolvedCurve(self).GetKeyCount();
}

extern "C" int32_t AnimationCurve_CUSTOM_INTERNAL_CALL_AddKey_Internal(MonoObject* self, const ScriptKey* key)
{
    return ResolvedCurve(self).AddKey(*key);
}

extern "C" int32_t AnimationCurve_CUSTOM_AddKey(MonoObject* self, float time, float value)
{
    return ResolvedCurve(self).AddKeySmooth(time, value);
}

extern "C" int32_t AnimationCurve_CUSTOM_INTERNAL_CALL_MoveKey(MonoObject* self, int32_t index, const ScriptKey* key)
{
    return CheckedCurve(self, index).MoveKey(index, *key);
}

extern "C" void AnimationCurve_CUSTOM_RemoveKey(MonoObject* self, int32_t index)
{
    CheckedCurve(self, index).RemoveKey(index);
}

extern "C" void AnimationCurve_CUSTOM_SmoothTangents(MonoObject* self, int32_t index, float weight)
{
    CheckedCurve(self, index).SmoothTangents(index, weight);
}

extern "C" float AnimationCurve_CUSTOM_Evaluate(MonoObject* self, float time)
{
    return ResolvedCurve(self).Evaluate(time);
}

extern "C" void AnimationCurve_CUSTOM_set_preWrapMode(MonoObject* self, int32_t value)
{
    ResolvedCurve(self).SetPreInfinity(value);
}

extern "C" int32_t AnimationCurve_CUSTOM_get_preWrapMode(MonoObject* self)
{
    return ResolvedCurve(self).GetPreInfinity();
}

extern "C" void AnimationCurve_CUSTOM_set_postWrapMode(MonoObject* self, int32_t value)
{
    ResolvedCurve(self).SetPostInfinity(value);
}

extern "C" int32_t AnimationCurve_CUSTOM_get_postWrapMode(MonoObject* self)
{
    return ResolvedCurve(self).GetPostInfinity();
}

// ---- AnimationEvent

extern "C" void AnimationEvent_CUSTOM_Destroy(MonoObject* self)
{
    // The finalizer thread: memory only; the managed side calls this only
    // for a record it owns.
    if (!self)
        return;
    auto* record = static_cast<AnimationEvent*>(HandleRecord(self));
    HandleRecord(self) = nullptr;
    delete record;
}

// ---- GameObject

extern "C" void GameObject_CUSTOM_SampleAnimation(MonoObject* self, MonoObject* clip, float time)
{
    Velto::GameObject* gameObject = ManagedObjectToNative<Velto::GameObject>(self);
    AnimationClip* nativeClip = ManagedObjectToNative<AnimationClip>(clip);
    if (!gameObject || !nativeClip)
        RaiseNullExceptionObject();
    SampleAnimation(*gameObject, *nativeClip, time, nativeClip->GetWrapMode());
}
