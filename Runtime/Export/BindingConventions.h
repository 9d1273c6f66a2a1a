#pragma once
// What every internal-call body shares.
//
// A body is a thin extern "C" function with the platform's C convention; the
// runtime calls it with the managed arguments (self first for instance
// methods). Its work is done by an implementation that returns a result or a
// pending exception, and the thin body raises only after that implementation
// has returned: the runtime unwinds into the script without running the
// destructors of native frames, so no engine string, vector or lock may be
// alive at a raise. A thin body that owns no such local may raise itself.
//
// Arguments:
// - engine objects: resolved with the resolver of their class (below);
// - strings: ScriptingStringToStdString, results through CreateScriptingString;
// - bool: ScriptingBool, one byte;
// - value types: a pointer to the managed value's fields (Vector3f for
//   Vector3, Quaternionf for Quaternion, ...). A value-type result is never
//   returned: the body writes it through a last (out) parameter and returns
//   void. The runtime's reflection path (MethodInfo.Invoke) calls the
//   internal call's wrapper as if it were the native function, handing a
//   12- or 16-byte result back in registers, while the wrapper itself expects
//   a hidden result pointer: a returned Vector3 or Quaternion comes back as
//   garbage or a NullReferenceException there. An out parameter is a plain
//   pointer on both paths;
// - handle classes: the native record is the first field after the header;
// - arrays of twins: CreateScriptingArrayOfTwins (ScriptingObjects.h).
//
// Resolvers, one per engine class whose calls take its objects: the class
// identifier they check when the reference is not linked. Each is
// ManagedObjectToNative<T> for the native class T (ScriptingObjects.h); a
// class whose native side comes with a later subsystem resolves with
// ManagedObjectToNative(reference, identifier) until then.
//
//   Object 0 (untyped)   GameObject 1       Component 2        Transform 4
//   Behaviour 8          Camera 20          TextAsset 49       Rigidbody 54
//   Collider 56          Joint 57           HingeJoint 59      MeshCollider 64
//   BoxCollider 65       AnimationClip 74   MonoBehaviour 114  SphereCollider 135
//   CapsuleCollider 136  CharacterJoint 144

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjects.h"

#include <cstdint>

// A managed bool argument. The runtime passes one byte and leaves the rest of
// the register as it was, so only the low byte may be read.
typedef uint8_t ScriptingBool;

inline bool IsTrue(ScriptingBool value)
{
    return value != 0;
}

// The exception a body raises once its implementation has returned.
struct PendingException
{
    enum Kind : uint8_t
    {
        kNone,
        // System.NullReferenceException with an empty message.
        kNullReference,
        // VeltoEngine.VeltoException with the message.
        kVeltoException,
    };
    Kind kind = kNone;
    // Static text: it outlives the implementation's frame.
    const char* message = nullptr;

    explicit operator bool() const { return kind != kNone; }
};

inline PendingException NullReferencePending()
{
    return {PendingException::kNullReference, nullptr};
}

inline PendingException VeltoExceptionPending(const char* staticMessage)
{
    return {PendingException::kVeltoException, staticMessage};
}

// An implementation's outcome: the result, or the exception to raise instead.
template <class T>
struct BindingResult
{
    BindingResult(T result) : value(result) {}
    BindingResult(PendingException pending) : exception(pending) {}

    T value{};
    PendingException exception;
};

// Raises the pending exception; never returns.
[[noreturn]] void RaisePendingException(PendingException pending);

// The thin body's last step.
template <class T>
inline T ReturnOrRaise(const BindingResult<T>& outcome)
{
    if (outcome.exception)
        RaisePendingException(outcome.exception);
    return outcome.value;
}

inline void RaiseIfPending(PendingException pending)
{
    if (pending)
        RaisePendingException(pending);
}
