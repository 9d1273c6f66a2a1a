#include "Runtime/Network/StateSerializers.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/StatePacker.h"

#include <cmath>
#include <cstddef>
#include <vector>

#if VELTO_WITH_MONO
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptMethodTable.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#endif

namespace
{
// Single-precision, as the receiver compares them.
constexpr float kPositionEpsilon = 0.00001f;
constexpr float kRotationEpsilon = 0.0001f;
constexpr float kVelocityEpsilon = 0.00001f;
constexpr float kAnimationEpsilon = 0.01f;

bool AllFinite(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool AllFinite(const Vector3f& v)
{
    return AllFinite(v.GetPtr(), 3);
}

bool AllFinite(const Quaternionf& q)
{
    return AllFinite(q.GetPtr(), 4);
}
} // namespace

bool SerializeRigidbodyState(Rigidbody& body, StatePacker& packer)
{
    Vector3f position = body.GetPosition();
    Quaternionf rotation = body.GetRotation();
    Vector3f velocity = body.GetVelocity();
    Vector3f angularVelocity = body.GetAngularVelocity();
    packer.SerializeVector3(position, kPositionEpsilon);
    packer.SerializeQuaternion(rotation, kRotationEpsilon);
    packer.SerializeVector3(velocity, kVelocityEpsilon);
    packer.SerializeVector3(angularVelocity, kVelocityEpsilon);
    if (packer.IsReading())
    {
        // A state cut short is not applied (the caller counts it malformed).
        if (!packer.IsOk())
            return packer.HasChanged();
        // A peer's NaN or infinity would leave the body half-placed; refuse it whole.
        if (!AllFinite(position) || !AllFinite(rotation) || !AllFinite(velocity) || !AllFinite(angularVelocity))
        {
            packer.MarkRefused();
            return packer.HasChanged();
        }
        body.SetPosition(position);
        body.SetRotation(rotation);
        body.SetVelocity(velocity);
        body.SetAngularVelocity(angularVelocity);
    }
    return packer.HasChanged();
}

bool SerializeTransformState(Transform& transform, StatePacker& packer)
{
    Vector3f position = transform.GetLocalPosition();
    Quaternionf rotation = transform.GetLocalRotation();
    Vector3f scale = transform.GetLocalScale();
    packer.SerializeVector3(position, kPositionEpsilon);
    packer.SerializeQuaternion(rotation, kRotationEpsilon);
    packer.SerializeVector3(scale, kPositionEpsilon);
    if (packer.IsReading())
    {
        if (!packer.IsOk())
            return packer.HasChanged();
        if (!AllFinite(position) || !AllFinite(rotation) || !AllFinite(scale))
        {
            packer.MarkRefused();
            return packer.HasChanged();
        }
        transform.SetLocalTRS(position, rotation, scale);
    }
    return packer.HasChanged();
}

bool SerializeAnimationState(Animation& animation, StatePacker& packer)
{
    animation.BuildAnimationStates();
    struct StateValues
    {
        bool enabled;
        float weight;
        float time;
    };
    // Read whole before any is applied: a state cut short changes no state.
    // The values wait in a list kept from call to call.
    thread_local std::vector<StateValues> values;
    values.clear();
    for (const auto& state : animation.GetStates())
    {
        StateValues value{state->GetEnabled(), state->GetWeight(), static_cast<float>(state->GetTime())};
        packer.SerializeBool(value.enabled);
        packer.SerializeFloat(value.weight, kAnimationEpsilon);
        packer.SerializeFloat(value.time, kAnimationEpsilon);
        if (packer.IsReading())
            values.push_back(value);
    }
    if (packer.IsReading() && packer.IsOk())
    {
        size_t i = 0;
        for (const auto& state : animation.GetStates())
        {
            const StateValues& value = values[i++];
            state->SetEnabled(value.enabled);
            state->SetWeight(value.weight);
            state->SetTime(value.time);
        }
    }
    return packer.HasChanged();
}

#if VELTO_WITH_MONO
namespace
{
// The NetworkMessageInfo goes to the script as a value: its layout must be the managed struct's.
static_assert(sizeof(NetworkMessageInfo) == 24);
static_assert(offsetof(NetworkMessageInfo, sender) == 8);
static_assert(offsetof(NetworkMessageInfo, viewID) == 12);
static_assert(sizeof(NetworkViewID) == 12);

// The managed stream's native field holds the packer only while the script
// runs: whatever ends the call, the object may outlive the packer.
class ManagedStreamLink
{
public:
    ManagedStreamLink(MonoObject* stream, StatePacker* packer)
        : m_Stream(stream), m_Field(mono_class_get_field_from_name(mono_object_get_class(stream), "m_Ptr"))
    {
        Set(packer);
    }
    ~ManagedStreamLink() { Set(nullptr); }
    ManagedStreamLink(const ManagedStreamLink&) = delete;
    ManagedStreamLink& operator=(const ManagedStreamLink&) = delete;
    bool IsLinked() const { return m_Field != nullptr; }

private:
    void Set(StatePacker* packer)
    {
        if (m_Field)
            mono_field_set_value(m_Stream, m_Field, static_cast<void*>(&packer));
    }
    MonoObject* m_Stream;
    MonoClassField* m_Field;
};
} // namespace

bool SerializeScriptState(MonoBehaviour& behaviour, StatePacker& packer, const NetworkMessageInfo& info)
{
    if (!behaviour.IsActive())
        return false;
    MonoObject* instance = behaviour.GetInstance();
    ScriptMethod* entry = behaviour.GetMethodAt(kScriptOnSerializeNetworkView);
    MonoClass* streamClass = GetMonoManager().GetCommonClasses().bitStream;
    if (!instance || !entry || !*entry || !streamClass)
        return false;
    MonoObject* stream = NewManagedObject(streamClass);
    if (!stream)
        return false;
    const int32_t instanceID = behaviour.GetInstanceID();
    {
        ManagedStreamLink link(stream, &packer);
        if (!link.IsLinked())
            return false;
        // The info is a value type: passed by address, and only to a method that takes it.
        // A sent state carries no time stamp and no sender; only the view's ID.
        NetworkMessageInfo passedInfo = info;
        if (!packer.IsReading())
        {
            passedInfo.timestamp = -1.0;
            passedInfo.sender = kNoPlayer;
        }
        const uint32_t parameterCount = mono_signature_get_param_count(mono_method_signature(entry->method));
        void* arguments[2] = {stream, parameterCount == 2 ? &passedInfo : nullptr};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(entry->method, instance, arguments, &exception);
        if (exception)
            LogManagedException(exception, instanceID);
    }
    return packer.HasChanged();
}
#endif
