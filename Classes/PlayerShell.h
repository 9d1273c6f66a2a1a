#pragma once
// velto-player's shell: makes the window (SDL) or the headless context, the
// render surface and the graphics device for the engine, starts the engine
// through the app controller and drives frames until the player is ended
// (window closed, SIGINT or SIGTERM, --frames reached, or a script's quit).

#include <string>
#include <vector>

// A presented frame to write as PNG (--dump-frame K:FILE.png; the option can
// be given once per frame).
struct FrameDump
{
    long frame = 0; // > 0
    std::string path;
};

struct PlayerShellOptions
{
    std::string data; // the folder holding Data/
    std::string home;
    bool headless = false;
    int gles = 0; // 0: OpenGL ES 2.0, else 1.1; 1 or 2: only that API
    long frames = -1; // frames to run (at least the two start-up frames); -1: until ended
    double clockStep = 0.0; // > 0: stepped clock, no pacing
    std::string input; // scripted input file
    std::vector<FrameDump> dumps;
    int screenWidth = 320; // portrait points
    int screenHeight = 480;
    // Prints the touches each frame sees (finger, phase, position, delta, taps).
    bool traceTouches = false;
    bool allowOpenURL = false; // scripts may open http/https links in the desktop's browser
    std::string audioOut; // the no-sound output's mix goes to this WAV file
    // The model SystemInfo.deviceModel reports; empty: the host machine. The
    // game turns its key navigation on for its keyboard models.
    std::string deviceModel;
};

// Runs the player; the process's exit status (1 when a requested frame dump
// was not written; start-up failures end the process with status 1 themselves).
// The caller has installed the shell's signal handlers (ShellSignals.h)
// before anything else, and they stay until the process ends.
int RunPlayerShell(const PlayerShellOptions& options);
