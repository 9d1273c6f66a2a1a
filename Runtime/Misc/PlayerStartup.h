#pragma once
// Engine start-up and shutdown. The shell calls StartEngine once with the
// folder holding "Data"; when it returns the first scene is loaded and awake
// and the shell starts its frame driver. PlayerCleanup is the terminate path
// (and, through the installed PlayerShutdownHooks, a script's quit at the end
// of a frame). Every start-up failure prints its line (PrintStartupFailure:
// the console may not be open yet) and ends the process with status 1.
// Main thread only.

#include <functional>
#include <string>

// Start-up flag set by the generated module registration before the engine
// starts: the shell starts the motion manager.
void SetGyroscopeWanted(bool wanted);
bool IsGyroscopeWanted();
// The shell's motion manager start (none until the shell installs one).
void SetMotionManagerStarter(std::function<void()> start);

// Set as the last step of StartEngine.
bool IsEngineRunning();

// Exits with status 1 on failure.
void StartEngine(const std::string& bundlePath);
// StartEngine without the exit: false after printing the failure line.
[[nodiscard]] bool TryStartEngine(const std::string& bundlePath);

[[nodiscard]] bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& bundlePath);
void InitializeEngine();
// The five settings managers read before all others (slots 0, 1, 11, 6, 13);
// the error text is empty on success.
std::string PreloadGlobalManagers(const std::string& path);
[[nodiscard]] bool PlayerInitEngineGraphics();
// A second call does nothing.
void InitializeEngineGraphics();
bool IsEngineGraphicsInitialized();
// Loads "mainData" as the first scene and waits for it; false when its files
// could not be read (logged, naming the file).
[[nodiscard]] bool PlayerLoadFirstLevel();

// Orientation requested at start-up for a "defaultScreenOrientation" value.
int ScreenOrientationForPlayerSetting(int defaultScreenOrientation);
// Copies the player settings' orientation fields to the screen manager.
void ApplyOrientationSettings();

// False when a script cancelled the quit (the player runs on with state 0).
bool PlayerCleanup(bool cleanupEverything, bool forceQuit);
bool NotifyPlayerQuit(bool forceQuit);
void CleanupEngine();

// Installs PlayerCleanup as the player loop's shutdown hooks.
void InstallPlayerShutdownHooks();
