#pragma once
// One frame of the engine, and the player state around it.
//
// The frame driver calls EngineFrame once per display tick; it runs PlayerLoop
// while the player runs and then honours a quit a script asked for. PlayerLoop
// waits for the frame's time slot, advances time, runs the fixed steps time
// calls for, the scripts' passes and every subsystem's per-frame hook in a
// fixed order, renders, and ends the frame. Subsystems outside the player
// layer are reached through their manager slots (PlayerLoopHooks.h); an empty
// slot skips its hook. Main thread only.

#include <cstdint>

enum PlayerState : int32_t
{
    kPlayerRunning = 0,
    kPlayerPaused = 2,
};

// PlayerLoop unless the player is paused, then a pending quit: engine cleanup
// and the end of the process with the exit status scripts gave the runtime
// (System.Environment.ExitCode: 0 unless a script set another), so a game
// that cannot go on tells whoever started it.
void EngineFrame();

// One frame. A call from inside a frame is refused with a message.
void PlayerLoop();

// The frame rate the frame waits for: the target frame rate, or the screen's
// refresh rate divided by the quality level's vSyncCount when that is above 0;
// below 0 or above 1000 becomes 1000.
int32_t GetTargetFrameRateLimit();
// -1 (the default): no limit of its own. Stored as given.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t frameRate);

// 0 running, 2 paused. No frame runs while it is not 0.
int32_t GetPlayerState();
// Stores the state without the pause side effects (shutdown's quitting state).
void SetPlayerState(int32_t state);
// Changes the state (nothing before the build settings exist): sounds paused
// or resumed, the next frame's delta back to the first-frame step, and
// "OnApplicationPause" with the new pause state sent to every game object.
void SetPlayerPause(int32_t state);
// The app shell's and plug-ins' pause: SetPlayerPause, then the player
// preferences are saved.
void PausePlayer(bool pause);

// The player settings' runInBackground (false while they are not loaded).
// Turning it on resumes a paused player.
bool GetRunInBackground();
void SetRunInBackground(bool run);

// Frames completed since the program started.
int32_t GetGlobalFrameCount();
