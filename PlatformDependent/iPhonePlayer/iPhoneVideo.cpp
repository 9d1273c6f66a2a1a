#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"

#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/InstalledInterface.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>

namespace
{
// A touch sooner than this after the start is the one that started the movie.
constexpr double kCancelTouchDelay = 0.5;

InstalledInterface<MovieHost> gMovieHost;
std::atomic<bool> gRelayoutRequested{false};

bool gMoviePlaying = false;
double gLastMovieEndTime = 0.0;
// The context whose movie is on screen.
MoviePlayerContext_OS_3_2* gShownMovie = nullptr;
std::unique_ptr<MoviePlayerContext_OS_3_2> gFullScreenMovie;

// The orientation must be at least 1, or the shift count turns negative. Orientations 1, 2, 3 and
// 4 give the bits 1, 2, 4 and 8.
int32_t MovieOrientationBit(int32_t orientation)
{
    return 1 << (orientation - 1);
}
} // namespace

void SetMovieHost(MovieHost* host)
{
    gMovieHost.Install(host);
}

MovieHost& GetMovieHost()
{
    return gMovieHost.Get();
}

void SetShellRelayoutRequested(bool requested)
{
    gRelayoutRequested.store(requested);
}

bool IsShellRelayoutRequested()
{
    return gRelayoutRequested.load();
}

double GetLastMovieEndTime()
{
    return gLastMovieEndTime;
}

// ---- CancelMovieView

void CancelMovieView::TouchesEnded()
{
    if (GetTimeSinceStartup() - movieStartTime < kCancelTouchDelay)
        return;
    inSuperview = false;
    // Stopping may delete this view: nothing after it.
    moviePlayerContext->Stop();
}

// ---- MoviePlayerContext

MoviePlayerContext::MoviePlayerContext(const std::string& url, const ColorRGBAf& backgroundColor,
                                       int32_t movieControlMode, int32_t scalingMode, bool cancelOnTouch)
    : m_URL(url), m_MovieControlMode(movieControlMode), m_BackgroundColor(backgroundColor), m_ScalingMode(scalingMode),
      m_CancelOnTouch(cancelOnTouch)
{
}

bool MoviePlayerContext::IsPlaying()
{
    return gMoviePlaying;
}

std::unique_ptr<MoviePlayerContext_OS_3_2>
MoviePlayerContext_OS_3_2::InitAndPlay(const std::string& url, const ColorRGBAf& backgroundColor,
                                       int32_t movieControlMode, int32_t scalingMode, bool cancelOnTouch)
{
    std::unique_ptr<MoviePlayerContext_OS_3_2> context(
        new MoviePlayerContext_OS_3_2(url, backgroundColor, movieControlMode, scalingMode, cancelOnTouch));
    // Both are set before the start, because a movie that fails to load clears them again inside
    // ActuallyStartTheMovie. The caller then still gets a context, only without a movie player.
    gMoviePlaying = true;
    SetPlayerPause(kPlayerPaused);
    context->ActuallyStartTheMovie();
    return context;
}

// The run loop and gShownMovie hold plain pointers to this object, so they must be cleared before
// it goes.
MoviePlayerContext_OS_3_2::~MoviePlayerContext_OS_3_2()
{
    Finish();
}

void MoviePlayerContext_OS_3_2::ActuallyStartTheMovie()
{
    const MovieSource source = GetMovieHost().OpenMovie(m_URL);
    if (!source.loaded)
    {
        // Nothing is presented, so nothing else would end the pause.
        ErrorString(source.error.empty() ? std::string("The movie could not be loaded.") : source.error);
        gMoviePlaying = false;
        SetPlayerPause(kPlayerRunning);
        gLastMovieEndTime = GetTimeSinceStartup();
        return;
    }

    m_MovieController = std::make_unique<MoviePlayerStandIn>();
    MoviePlayerStandIn& player = *m_MovieController;
    player.url = m_URL;
    player.source = source;
    player.backgroundColor = m_BackgroundColor;
    player.controlStyle = m_MovieControlMode;
    player.scalingMode = m_ScalingMode;
    player.startTime = GetTimeSinceStartup();
    player.playing = true;
    AddRunLoopSource(this);
    gShownMovie = this;

    if (m_CancelOnTouch)
        m_AuxView = std::make_unique<CancelMovieView>(*this, static_cast<float>(GetTimeSinceStartup()));
    SetShellRelayoutRequested(true);
}

// Polled by the run loop. A movie started at 10 s with a duration of 2 s ends at the first poll at
// 12 s or later; a duration of 0 ends at the first poll, not inside InitAndPlay.
bool MoviePlayerContext_OS_3_2::RunPending()
{
    if (!m_MovieController)
        return false;
    const MoviePlayerStandIn& player = *m_MovieController;
    if (GetTimeSinceStartup() - player.startTime < player.source.duration)
        return false;
    MoviePlayBackDidFinish();
    return true;
}

void MoviePlayerContext_OS_3_2::MoviePlayBackDidFinish()
{
    Finish();
}

void MoviePlayerContext_OS_3_2::Finish()
{
    // The movie player doubles as the "not finished yet" mark, so a second call, such as the
    // destructor's after Stop, does not resume the player or move the end time again.
    if (!m_MovieController)
        return;
    m_AuxView.reset();
    m_MovieController->playing = false;
    RemoveRunLoopSource(this);
    m_MovieController.reset();
    if (gShownMovie == this)
        gShownMovie = nullptr;
    SetPlayerPause(kPlayerRunning);
    gLastMovieEndTime = GetTimeSinceStartup();
    gMoviePlaying = false;
}

bool IsMovieShown()
{
    return gShownMovie != nullptr;
}

bool MovieTouchesEnded()
{
    MoviePlayerContext_OS_3_2* shown = gShownMovie;
    if (!shown)
        return false;
    if (CancelMovieView* view = shown->GetAuxView())
        view->TouchesEnded();
    return true;
}

void PlayFullScreenMovie(const std::string& url, const ColorRGBAf& backgroundColor, int32_t movieControlMode,
                         int32_t scalingMode, bool cancelOnTouch)
{
    // The old movie must finish before the new one starts. Left to the assignment below, its
    // Finish would run after the new start and resume the player under the new movie.
    ReleaseFullScreenMovie();
    gFullScreenMovie =
        MoviePlayerContext_OS_3_2::InitAndPlay(url, backgroundColor, movieControlMode, scalingMode, cancelOnTouch);
}

void ReleaseFullScreenMovie()
{
    gFullScreenMovie.reset();
}

bool MovieShouldAutorotate(int32_t interfaceOrientation, int32_t requestedOrientation, int32_t allowedMask)
{
    int32_t orientation = interfaceOrientation;
    // Keeps the shift in MovieOrientationBit within 0 to 3.
    if (orientation < 2 || orientation > 4)
        orientation = 1;
    // For example, orientation 3 has the bit 4, so the view turns with a mask of 12 but not with a
    // mask of 3.
    if (requestedOrientation == 5)
        return (allowedMask & MovieOrientationBit(orientation)) != 0;
    return orientation == requestedOrientation;
}
