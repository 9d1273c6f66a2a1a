#pragma once
// What the physics internal calls give the rest of the engine.

#include "Runtime/Mono/MonoIncludes.h"

struct CollisionRecord;

// A new managed Collision of the record as its receiving side sees it (the
// record's flipped byte names that side), with one ContactPoint per contact
// in list order; null when the engine module has no Collision class.
MonoObject* CollisionToScriptingObject(const CollisionRecord& record);
