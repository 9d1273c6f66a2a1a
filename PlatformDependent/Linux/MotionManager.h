#pragma once
// Motion sensors of the host. This machine has no gyroscope and no device
// motion: the motion manager is tried once and never exists, the gravity
// sample stays (0, 0, 0) and no gyroscope is reported. Main thread only.

// Start-up, when the build wants the gyroscope: tries to make the motion
// manager (once).
void StartMotionManager();
bool WasMotionManagerTried();
// Each frame before the engine frame: the gravity sample from device motion,
// or zero without it.
void SampleMotion();
bool IsGyroAvailable();
// The last gravity sample.
void GetGyroGravity(float& x, float& y, float& z);
int GetMainGyroIndex();
