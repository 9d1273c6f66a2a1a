#pragma once
// Full-screen movies. While a movie plays the player is paused (state 2); it
// resumes (state 0) when the movie finishes, is cancelled by a touch or fails
// to load.
//
// No video is decoded here: a movie is a stand-in that "plays" for the
// duration the host's MovieHost gives (by default it ends at once) on the
// engine clock, and reports its end through the run loop (RunLoop.h) as the
// phone's player reports it through a notification. This is the path of
// systems 3.2 and later (the shell reports 4.3): the movie is presented at
// once, with no gap after the previous one. Main thread only.

#include "PlatformDependent/Linux/RunLoop.h"
#include "Runtime/Math/Color.h"

#include <cstdint>
#include <memory>
#include <string>

// ---- The host's part

struct MovieSource
{
    // False: the movie cannot be played; `error` describes why.
    bool loaded = true;
    // Seconds on the engine clock until the movie ends by itself.
    double duration = 0.0;
    std::string error;
};

class MovieHost
{
public:
    virtual ~MovieHost() = default;
    // The default plays every movie as one that ends at once.
    virtual MovieSource OpenMovie(const std::string& /*url*/) { return MovieSource(); }
};

// Null restores the default.
void SetMovieHost(MovieHost* host);
MovieHost& GetMovieHost();

// ---- The shell's relayout request

// Set when a movie is presented: the shell rebuilds its surface after the
// next rotation check and then clears it.
void SetShellRelayoutRequested(bool requested);
bool IsShellRelayoutRequested();

// ---- Movies

// The movie player inside the presented movie view: what it was given and
// when it started.
struct MoviePlayerStandIn
{
    std::string url;
    ColorRGBAf backgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t controlStyle = 0;
    int32_t scalingMode = 0;
    MovieSource source;
    double startTime = 0.0;
    bool playing = false;
};

class MoviePlayerContext;

// Covers the window while a movie that the user may cancel is shown.
class CancelMovieView
{
public:
    CancelMovieView(MoviePlayerContext& context, float startTime)
        : moviePlayerContext(&context), movieStartTime(startTime)
    {
    }

    // A touch ended on the view: touches within 0.5 s of the start are
    // ignored; a later one removes the view and stops the movie.
    void TouchesEnded();

    MoviePlayerContext* moviePlayerContext;
    float movieStartTime;
    bool inSuperview = true;
};

class MoviePlayerContext
{
public:
    virtual ~MoviePlayerContext() = default;
    // Stops the movie; the context finishes.
    virtual void Stop() = 0;
    // Whether a movie is playing (from its start until it finishes).
    static bool IsPlaying();

    const std::string& GetURL() const { return m_URL; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackgroundColor; }
    int32_t GetMovieControlMode() const { return m_MovieControlMode; }
    int32_t GetScalingMode() const { return m_ScalingMode; }
    bool GetCancelOnTouch() const { return m_CancelOnTouch; }

protected:
    MoviePlayerContext(const std::string& url, const ColorRGBAf& backgroundColor, int32_t movieControlMode,
                       int32_t scalingMode, bool cancelOnTouch);

    std::string m_URL;
    int32_t m_MovieControlMode;
    ColorRGBAf m_BackgroundColor;
    int32_t m_ScalingMode;
    bool m_CancelOnTouch;
};

class MoviePlayerContext_OS_3_2 final : public MoviePlayerContext, private RunLoopSource
{
public:
    // Pauses the player and presents the movie at once. A movie the host
    // cannot open logs its error and finishes (the player resumes) right away.
    static std::unique_ptr<MoviePlayerContext_OS_3_2> InitAndPlay(const std::string& url,
                                                                  const ColorRGBAf& backgroundColor,
                                                                  int32_t movieControlMode, int32_t scalingMode,
                                                                  bool cancelOnTouch);
    // A context still showing its movie finishes it first.
    ~MoviePlayerContext_OS_3_2() override;

    void Stop() override { Finish(); }
    // Removes the cancel view and the movie, resumes the player and records
    // the end time. Nothing happens once finished.
    void Finish();

    // The presented movie, or null once finished.
    const MoviePlayerStandIn* GetMoviePlayer() const { return m_MovieController.get(); }
    // The cancel view while shown, else null.
    CancelMovieView* GetAuxView() const { return m_AuxView.get(); }

private:
    using MoviePlayerContext::MoviePlayerContext;
    void ActuallyStartTheMovie();
    // The movie ended, or failed (logged).
    void MoviePlayBackDidFinish();
    // The player's end notification.
    bool RunPending() override;

    std::unique_ptr<MoviePlayerStandIn> m_MovieController;
    std::unique_ptr<CancelMovieView> m_AuxView;
};

// The engine-clock time the last movie finished (0 before the first).
double GetLastMovieEndTime();

// A movie covers the screen: touches belong to it, not to the game.
bool IsMovieShown();
// Touches while a movie is shown belong to the movie, not the game: the shell
// passes the end of each touch here. True when a movie is shown (the touch is
// taken); with cancel-on-touch a touch 0.5 s or more after the start stops it.
bool MovieTouchesEnded();

// One process-wide movie for callers that do not keep the context themselves
// (a script's full-screen movie): a movie still shown is finished first.
void PlayFullScreenMovie(const std::string& url, const ColorRGBAf& backgroundColor, int32_t movieControlMode,
                         int32_t scalingMode, bool cancelOnTouch);
// Finishes and releases that movie (shutdown, tests).
void ReleaseFullScreenMovie();

// Whether the movie view turns to a system interface orientation: with
// automatic rotation requested (5), when its permission bit is in the mask;
// else when it is the requested orientation. Orientations other than 2, 3
// and 4 count as portrait (1).
bool MovieShouldAutorotate(int32_t interfaceOrientation, int32_t requestedOrientation, int32_t allowedMask);
