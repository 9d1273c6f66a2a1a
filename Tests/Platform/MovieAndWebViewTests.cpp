// Full-screen movies, the web view and OpenURL: the player pauses while a
// movie or page is up and resumes when it ends, is cancelled, fails or is
// closed; links reach the launcher only when allowed and http(s). Time is a
// stepped engine clock; the movie's end is served through the run loop.
#include "PlatformDependent/Linux/RunLoop.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Stands in for the part that opens movies. Every request gets a copy of the preset source, so a
// test chooses length, success or error text by changing it before playing.
class FixedMovieHost final : public MovieHost
{
public:
    MovieSource OpenMovie(const std::string& url) override
    {
        opened.push_back(url);
        return source;
    }
    MovieSource source;
    std::vector<std::string> opened;
};

// The pause needs the build settings in their slot.
class PausingPlayerTest : public testing::Test
{
protected:
    // The object model must be running with the player classes registered before the build
    // settings can be created by class ID. The relayout flag is cleared so that a test can tell
    // that its movie raised it.
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterPlayerClasses);
        m_BuildSettings =
            static_cast<GameManager*>(Object::CreateByClassID(CLASS_BuildSettings, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kBuildSettings, m_BuildSettings);
        SetMovieHost(&m_Host);
        SetShellRelayoutRequested(false);
    }
    // The movie and the web view go first, then the player is set running, and the build settings
    // are destroyed last, because pausing and resuming need them in their slot.
    void TearDown() override
    {
        ReleaseFullScreenMovie();
        ReleaseWebView();
        SetMovieHost(nullptr);
        SetPlayerPause(kPlayerRunning);
        Object::Destroy(m_BuildSettings);
    }

    // Sets the length on the host before the movie is opened. The 2 and 1 are read back in the
    // first test as control style and scaling mode. The caller owns the returned context, which
    // lets a test question it after the movie has ended.
    std::unique_ptr<MoviePlayerContext_OS_3_2> Play(bool cancelOnTouch, double duration)
    {
        m_Host.source.duration = duration;
        return MoviePlayerContext_OS_3_2::InitAndPlay("file:///movie.mp4", ColorRGBAf(0.0f, 0.5f, 1.0f, 1.0f), 2, 1,
                                                      cancelOnTouch);
    }

    // Declared before the scoped source that refers to it. Members are destroyed in reverse order,
    // so the scope ends while this clock still exists.
    SteppedClockSource m_Clock{0.1};
    ScopedClockSource m_ScopedClock{m_Clock};
    FixedMovieHost m_Host;
    GameManager* m_BuildSettings = nullptr;
};

TEST_F(PausingPlayerTest, AMoviePausesThePlayerUntilItEnds)
{
    // Time passes before the movie starts, so its 2 seconds must count from its own start. Counted
    // from here, it would already be over after the 1.9 seconds below.
    m_Clock.Advance(1.0);
    std::unique_ptr<MoviePlayerContext_OS_3_2> movie = Play(false, 2.0);
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    EXPECT_TRUE(MoviePlayerContext::IsPlaying());
    EXPECT_TRUE(IsMovieShown());
    EXPECT_TRUE(IsShellRelayoutRequested());
    ASSERT_NE(movie->GetMoviePlayer(), nullptr);
    EXPECT_EQ(movie->GetMoviePlayer()->url, "file:///movie.mp4");
    EXPECT_EQ(movie->GetMoviePlayer()->controlStyle, 2);
    EXPECT_EQ(movie->GetMoviePlayer()->scalingMode, 1);
    EXPECT_EQ(movie->GetMoviePlayer()->backgroundColor, ColorRGBAf(0.0f, 0.5f, 1.0f, 1.0f));
    // The extra view exists only for movies that a touch may cancel; compare the next test.
    EXPECT_EQ(movie->GetAuxView(), nullptr);

    // 1.9 of 2.0 seconds have passed, so turning the run loop must not end the movie yet.
    m_Clock.Advance(1.9);
    RunLoopUntilIdle();
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    // Without cancel-on-touch a touch goes to the movie and does nothing.
    EXPECT_TRUE(MovieTouchesEnded());
    EXPECT_TRUE(MoviePlayerContext::IsPlaying());

    // 1.9 + 0.1 reaches the length exactly, which is enough to end it. The end is noticed when the
    // run loop turns.
    m_Clock.Advance(0.1);
    RunLoopUntilIdle();
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    // The context outlives its player: the pointer held here is still valid, but the player inside
    // it is gone.
    EXPECT_EQ(movie->GetMoviePlayer(), nullptr);
    EXPECT_DOUBLE_EQ(GetLastMovieEndTime(), GetTimeSinceStartup());
    EXPECT_FALSE(IsMovieShown());
    // With no movie up, the touch is not taken and the call returns false.
    EXPECT_FALSE(MovieTouchesEnded());

    // A movie of no length ends as soon as the run loop turns; so does a
    // context released while its movie shows.
    m_Host.source.duration = 0.0;
    PlayFullScreenMovie("a.mp4", ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 0, 0, false);
    // Even a movie of zero length pauses the player first; it resumes on the run loop turn, not
    // inside the call.
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    RunLoopUntilIdle();
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    movie = Play(false, 10.0);
    // Destroying the context resumes the player directly, with no run loop turn and most of the 10
    // seconds left.
    movie.reset();
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
}

TEST_F(PausingPlayerTest, ATouchCancelsTheMovieOnlyHalfASecondAfterItsStart)
{
    // 100 seconds is far longer than the test runs, so only a touch can end this movie.
    std::unique_ptr<MoviePlayerContext_OS_3_2> movie = Play(true, 100.0);
    ASSERT_NE(movie->GetAuxView(), nullptr);
    m_Clock.Advance(0.4);
    // At 0.4 seconds the touch is taken, hence true, but it is too early to cancel.
    EXPECT_TRUE(MovieTouchesEnded());
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    ASSERT_NE(movie->GetAuxView(), nullptr);

    m_Clock.Advance(0.1);
    // 0.4 + 0.1 reaches the half second, and the limit itself already counts. The cancel takes
    // effect inside the call, without the run loop.
    EXPECT_TRUE(MovieTouchesEnded());
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_EQ(movie->GetAuxView(), nullptr);
    EXPECT_EQ(movie->GetMoviePlayer(), nullptr);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
}

TEST_F(PausingPlayerTest, AMovieThatFailsToLoadLogsAndResumes)
{
    LogCapture log;
    m_Host.source.loaded = false;
    m_Host.source.error = "The file could not be found.";
    std::unique_ptr<MoviePlayerContext_OS_3_2> movie = Play(true, 0.0);
    // The failure is handled before Play returns. The caller still gets a context, but one without
    // a player, and the game is running again.
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_FALSE(MoviePlayerContext::IsPlaying());
    EXPECT_EQ(movie->GetMoviePlayer(), nullptr);
    EXPECT_FALSE(MovieTouchesEnded());
    const std::vector<LogCapture::Entry> entries = log.Entries();
    // Exactly one entry is allowed, so the failure is reported once and as an error.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].message.find("The file could not be found."), std::string::npos);
    EXPECT_EQ(entries[0].type, kLogTypeError);
}

TEST_F(PausingPlayerTest, TheWebViewLogsItsPageAndItsCloseButtonResumes)
{
    LogCapture log;
    // Closing with no page open does nothing and returns false; the last line of the test checks
    // the same after a close.
    EXPECT_FALSE(CloseWebView());
    OpenWebView("https://example.org/help");
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    ASSERT_NE(GetOpenWebView(), nullptr);
    // This reference points into the open page, so it may be used only until CloseWebView below.
    const WebViewController& page = *GetOpenWebView();
    EXPECT_EQ(page.GetWebView().requestedURL, "https://example.org/help");
    EXPECT_TRUE(page.GetWebView().inWindow);
    EXPECT_EQ(page.GetCloseButton().title, "Close");
    EXPECT_TRUE(IsStatusBarShown());
    EXPECT_EQ(log.Count("https://example.org/help"), 1);

    // A load error replaces the page with HTML that carries the message between the line break and
    // the closing font tag.
    GetOpenWebView()->DidFailLoadWithError("No network");
    EXPECT_EQ(page.GetWebView().loadedHTML,
              "<html><center><font size=+5 color='red'>An error occurred:<br>No network</font></center></html>");

    EXPECT_TRUE(CloseWebView());
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_FALSE(IsStatusBarShown());
    EXPECT_EQ(GetOpenWebView(), nullptr);
    EXPECT_FALSE(CloseWebView());
}

TEST(MovieRotation, FollowsTheRequestedOrientationOrThePermissions)
{
    // The arguments are the orientation to turn to, the requested one and the permission bits. A
    // fixed request decides alone: 3 matches 3 with no bits set, and 4 is refused although all
    // four bits are.
    EXPECT_TRUE(MovieShouldAutorotate(3, 3, 0));
    EXPECT_FALSE(MovieShouldAutorotate(4, 3, 15));
    // Unknown system orientations count as portrait.
    EXPECT_TRUE(MovieShouldAutorotate(0, 1, 0));
    // A request of 5 leaves the choice to the bits. Bit 8 permits orientation 4 but not 3, and the
    // unknown 7 counts as portrait, which bit 1 permits.
    EXPECT_TRUE(MovieShouldAutorotate(4, 5, 8));
    EXPECT_FALSE(MovieShouldAutorotate(3, 5, 8));
    EXPECT_TRUE(MovieShouldAutorotate(7, 5, 1));
}

class OpenURLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The launcher captures this fixture, so TearDown must take it out before the fixture is
        // destroyed.
        SetURLLauncher([this](const std::string& url) {
            launched.push_back(url);
            return launchSucceeds;
        });
    }
    void TearDown() override
    {
        SetURLLauncher(nullptr);
        SetOpenURLAllowed(false);
    }

    std::vector<std::string> launched;
    bool launchSucceeds = true;
};

TEST_F(OpenURLTest, OnlyAllowedHttpLinksReachTheLauncher)
{
    struct Case
    {
        const char* url;
        bool http;
    };
    const Case cases[] = {
        {"http://example.org/", true},  {"HTTPS://example.org/a?b=c", true},
        {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
        {"ftp://example.org/", false},  {"-h", false},
        {"example.org/http://", false}, {"", false},
        {"httpx://example.org", false},
    };
    EXPECT_FALSE(IsOpenURLAllowed());
    for (bool allowed : {false, true})
    {
        SetOpenURLAllowed(allowed);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.url << " allowed " << allowed);
            launched.clear();
            LogCapture log;
            OpenURL(c.url);
            // The link is remembered even when it is refused, and whether it counts as http does
            // not depend on the permission.
            EXPECT_EQ(GetLastOpenedURL(), c.url);
            EXPECT_EQ(IsHttpURL(c.url), c.http);
            EXPECT_EQ(launched, (allowed && c.http ? std::vector<std::string>{c.url} : std::vector<std::string>{}));
            // The link is logged, and a refusal warned about.
            const std::vector<LogCapture::Entry> entries = log.Entries();
            // A launched link leaves one entry. A refused one leaves two, the second being the
            // warning.
            ASSERT_EQ(entries.size(), allowed && c.http ? 1u : 2u);
            if (entries.size() == 2)
            {
                EXPECT_EQ(entries[1].type, kLogTypeWarning);
            }
        }
    }

    // An opener that cannot be started is reported.
    launchSucceeds = false;
    LogCapture log;
    // The loop's last round left links allowed, so this one gets as far as the launcher, which now
    // reports failure.
    OpenURL("http://example.org/");
    EXPECT_EQ(log.Count("could not start"), 1);
}
} // namespace
