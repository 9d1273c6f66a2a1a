/*
 * Keeps the state of an in-app page without drawing it, and passes web links to a launcher.
 * OpenWebView pauses the player and reuses the one controller in gWebView; its Action, called by
 * CloseWebView, takes the views out of the window and resumes the player, but the controller stays
 * allocated until ReleaseWebView. The inWindow flag therefore tells whether a page is up. OpenURL
 * works apart from this and hands on a link once its scheme and the permission switch pass.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"

#include "PlatformDependent/Linux/URLLauncher.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <memory>

namespace
{
// The phone's rounded-rectangle button type.
constexpr int32_t kRoundedRectButton = 1;

bool gStatusBarShown = false;
std::unique_ptr<WebViewController> gWebView;

std::atomic<bool> gOpenURLAllowed{false};
std::string gLastOpenedURL;
URLLauncher gURLLauncher;

char ToLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

// ---- WebViewController

WebViewController::WebViewController()
{
    // The page spans y 16 to 448 (16 + 432) and the button 448 to 480 (448 + 32), so changing one
    // height means moving the other view.
    m_webView.frame = Rectf(0.0f, 16.0f, 320.0f, 432.0f);
    m_webView.backgroundColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_webView.scalesPageToFit = true;
    m_closeButton.frame = Rectf(0.0f, 448.0f, 320.0f, 32.0f);
    m_closeButton.buttonType = kRoundedRectButton;
    m_closeButton.title = "Close";
}

WebViewController::~WebViewController()
{
    m_webView.inWindow = false;
    m_closeButton.inWindow = false;
}

void WebViewController::Load(const std::string& url)
{
    m_webView.inWindow = true;
    m_closeButton.inWindow = true;
    gStatusBarShown = true;
    m_webView.requestedURL = url;
    // The controller is reused, so markup from an earlier failed load must not stay beside the new
    // request.
    m_webView.loadedHTML.clear();
    LogString(FormatString("Web view: loading %s", url.c_str()));
}

void WebViewController::DidFailLoadWithError(const std::string& description)
{
    m_webView.loadedHTML = FormatString(
        "<html><center><font size=+5 color='red'>An error occurred:<br>%s</font></center></html>", description.c_str());
}

void WebViewController::Action()
{
    m_webView.inWindow = false;
    m_closeButton.inWindow = false;
    gStatusBarShown = false;
    SetPlayerPause(kPlayerRunning);
}

bool IsStatusBarShown()
{
    return gStatusBarShown;
}

void OpenWebView(const std::string& url)
{
    SetPlayerPause(kPlayerPaused);
    if (!gWebView)
        gWebView = std::make_unique<WebViewController>();
    gWebView->Load(url);
}

bool CloseWebView()
{
    if (!gWebView || !gWebView->GetWebView().inWindow)
        return false;
    gWebView->Action();
    return true;
}

WebViewController* GetOpenWebView()
{
    return gWebView && gWebView->GetWebView().inWindow ? gWebView.get() : nullptr;
}

void ReleaseWebView()
{
    gWebView.reset();
}

// ---- Opening links

bool IsHttpURL(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i)
        scheme += ToLowerAscii(url[i]);
    return scheme == "http" || scheme == "https";
}

void OpenURL(const std::string& url)
{
    // Recorded ahead of the checks, so GetLastOpenedURL also returns links that are refused below.
    gLastOpenedURL = url;
    LogString(FormatString("OpenURL: %s", url.c_str()));
    WarningReturnIf(!IsHttpURL(url), FormatString("OpenURL: only http and https links are opened: %s", url.c_str()));
    WarningReturnIf(!gOpenURLAllowed.load(),
                    FormatString("OpenURL: opening links in the desktop's browser is not allowed: %s", url.c_str()));
    const bool launched = gURLLauncher ? gURLLauncher(url) : LaunchDesktopURLOpener(url);
    if (!launched)
        ErrorString(FormatString("OpenURL: could not start the desktop's opener for %s", url.c_str()));
}

void SetOpenURLAllowed(bool allowed)
{
    gOpenURLAllowed.store(allowed);
}

bool IsOpenURLAllowed()
{
    return gOpenURLAllowed.load();
}

std::string GetLastOpenedURL()
{
    return gLastOpenedURL;
}

void SetURLLauncher(URLLauncher launcher)
{
    gURLLauncher = std::move(launcher);
}
