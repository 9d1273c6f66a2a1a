#pragma once
// What the animation bindings share with tests.

// Native curves made for scripts (AnimationCurve.Init) and not yet freed by
// their finalizer (Cleanup). Any thread.
int GetLiveScriptCurveCount();
