#pragma once
// The host layer's folders: the player home (Documents, Caches and the
// preferences live under it) and the application bundle (the folder holding Data/).

#include <string>

// The home given on the command line (--home DIR). A relative folder is taken
// from the current working directory now; an empty one goes back to the default.
void SetPlayerHomeFolder(const std::string& folder);
// --home DIR, else $XDG_DATA_HOME/velto (when it is an absolute path), else
// $HOME/.local/share/velto (the password database's home when $HOME is unset);
// empty when none of these can be found.
std::string GetPlayerHomeFolder();

// Home + "/Documents" and home + "/Caches"; empty when there is no home. The
// folders are not created here.
std::string GetDocumentsPath();
std::string GetCachesPath();

// The folder holding Data/ (--data DIR); relative folders as for the home.
void SetApplicationBundlePath(const std::string& folder);
std::string GetApplicationBundlePath();
