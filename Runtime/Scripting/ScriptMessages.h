#pragma once
// Sending a message by name to the scripts of a game object, of it and its
// ancestors, or of it and everything below it. Each script component with a
// managed instance whose class (or a base up to MonoBehaviour) has a method
// of that name gets it called with the argument through
// MonoBehaviour::CallMethodWithArgument, so an argument is converted as Start
// and StartCoroutine convert it, and a method returning an enumerator starts
// a coroutine. Inactive game objects receive nothing. The script API's
// require-receiver option never reaches this side: a message nobody receives
// is no error. Main thread only.

#include "Runtime/Mono/MonoIncludes.h"

class Transform;
namespace Velto
{
class GameObject;
} // namespace Velto

// True when at least one method was called.
bool SendScriptMessage(Velto::GameObject& gameObject, const char* methodName, MonoObject* argument);
// The game object, then each ancestor's up to the root; the results ORed.
bool SendScriptMessageUpwards(Velto::GameObject& gameObject, const char* methodName, MonoObject* argument);
// The game object, then every game object below it, depth first in child
// order; an inactive one receives nothing but its children are still visited.
bool BroadcastScriptMessage(Velto::GameObject& gameObject, const char* methodName, MonoObject* argument);

// The script API's entries: the name as a managed string.
bool SendScriptMessageFromManaged(Velto::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
bool SendScriptMessageUpwardsFromManaged(Velto::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
bool BroadcastScriptMessageFromManaged(Velto::GameObject& gameObject, MonoString* methodName, MonoObject* argument);
// The same from the game object's transform at hand (a broadcast sent
// through the Transform component), which saves finding it again.
bool BroadcastScriptMessageFromManaged(Velto::GameObject& gameObject, const Transform& transform,
                                       MonoString* methodName, MonoObject* argument);
