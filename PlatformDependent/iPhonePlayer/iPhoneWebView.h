#pragma once
// The in-app web page with a Close button, and handing a link to the system.
//
// No page is rendered here: the web view records and logs what it is asked
// to load and what it would show. Closing it resumes the player. OpenURL
// records and logs the link and hands http and https links to the desktop's
// opener only when the shell allows it (--allow-open-url). Main thread only.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

#include <functional>
#include <string>

// ---- The web view

struct WebViewStandIn
{
    Rectf frame;
    ColorRGBAf backgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool scalesPageToFit = false;
    bool inWindow = false;
    // The last request.
    std::string requestedURL;
    // Markup loaded in place of a page (the error page).
    std::string loadedHTML;
};

struct WebViewButtonStandIn
{
    Rectf frame;
    int32_t buttonType = 0;
    std::string title;
    bool inWindow = false;
};

class WebViewController
{
public:
    // Builds the web view and the Close button.
    WebViewController();
    // Removes its views.
    ~WebViewController();

    // Adds the views to the window, shows the status bar and requests the page.
    void Load(const std::string& url);
    // The page failed: an error page with the description is shown instead.
    void DidFailLoadWithError(const std::string& description);
    // The Close button: removes the views, hides the status bar, resumes the player.
    void Action();

    const WebViewStandIn& GetWebView() const { return m_webView; }
    const WebViewButtonStandIn& GetCloseButton() const { return m_closeButton; }

private:
    WebViewStandIn m_webView;
    WebViewButtonStandIn m_closeButton;
};

// Whether the status bar shows (hidden at start; shown while a page is up).
bool IsStatusBarShown();

// One process-wide web page for callers that do not keep the controller:
// pauses the player, then loads the page.
void OpenWebView(const std::string& url);
// The Close button of that page (the shell's Escape key, scripted input).
// False when no page is shown.
bool CloseWebView();
// The page shown, or null.
WebViewController* GetOpenWebView();
// Deletes that controller (shutdown, tests).
void ReleaseWebView();

// ---- Opening links

// Records and logs the link. An http or https link is then handed to the
// launcher when opening links is allowed; anything else is refused with a
// warning.
void OpenURL(const std::string& url);
// Off at start; the shell's --allow-open-url turns it on.
void SetOpenURLAllowed(bool allowed);
bool IsOpenURLAllowed();
// The last link OpenURL was given (empty before the first).
std::string GetLastOpenedURL();
// The scheme, compared case-insensitively, is http or https.
bool IsHttpURL(const std::string& url);

// Starts the program that shows a link; false when it could not be started.
using URLLauncher = std::function<bool(const std::string& url)>;
// Null restores the desktop's opener (LaunchDesktopURLOpener).
void SetURLLauncher(URLLauncher launcher);
