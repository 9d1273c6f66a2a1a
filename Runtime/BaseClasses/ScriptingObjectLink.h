#pragma once
// The link between an engine object and its managed twin needs the managed
// runtime (handles of its collector, the twin's cached native pointer), so the
// scripting bridge supplies it. Without a runtime there are no twins and the
// default does nothing.

#include "Runtime/BaseClasses/BaseObject.h"

class ScriptingObjectLink
{
public:
    virtual ~ScriptingObjectLink() = default;

    // With a managed object: take a pinned strong handle on it and store handle
    // and object. With null: when a managed object is stored, clear its cached
    // native pointer, free the handle and clear both fields.
    virtual void SetScriptingObject(Object& /*object*/, ScriptingObjectPtr /*managed*/) {}
    // Replace the strong handle with a weak one (tracking resurrection), detaching the twin.
    virtual void WeakenScriptingHandle(Object& /*object*/) {}
    // Free the weak handle and attach its target again when it still exists; whether it did.
    virtual bool StrengthenScriptingHandle(Object& /*object*/) { return false; }
};

// Null restores the default. Main thread.
void SetScriptingObjectLink(ScriptingObjectLink* link);
ScriptingObjectLink& GetScriptingObjectLink();
