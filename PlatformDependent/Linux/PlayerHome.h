#pragma once
// The host's folders: the player home (Documents, Caches and the preferences
// live under it) and the application bundle (the folder holding Data/). The
// engine asks for them through ApplicationFolders; InstallPlayerHome makes
// these the answers.

#include <string>

// The home given on the command line (--home DIR). A relative folder is taken
// from the current working directory now; an empty one goes back to the default.
void SetPlayerHomeFolder(const std::string& folder);

// The folder holding Data/ (--data DIR); relative folders as for the home.
void SetApplicationBundlePath(const std::string& folder);

// Installs the host's answers with SetApplicationFolders (the shell at
// start-up; tests that need real folders). The player home is --home DIR, else
// $XDG_DATA_HOME/velto (when it is an absolute path), else
// $HOME/.local/share/velto (the password database's home when $HOME is unset);
// empty when none of these can be found. The bundle is the folder set above.
void InstallPlayerHome();
