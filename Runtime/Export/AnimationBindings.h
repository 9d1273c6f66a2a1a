#pragma once
// What the animation bindings share with the animation library's registration
// and with tests.

// Native curves made for scripts (AnimationCurve.Init) and not yet freed by
// their finalizer (Cleanup). Any thread.
int GetLiveScriptCurveCount();

// Script fields of type AnimationCurve transfer the native curve their managed
// curve holds, in the curve's stored form (installed by RegisterAnimationClasses).
void InstallScriptCurveFieldTransfer();
